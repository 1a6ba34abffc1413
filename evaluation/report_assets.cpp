/*
 * Copies the installed chart library into the result folder unless an identical copy is there, and
 * turns a missing source or a FileError while saving into a logged warning, so the caller can
 * carry on.
 */
#include "evaluation/report_assets.h"

#include "core/atomic_file.h"
#include "core/install_layout.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace quellin {

namespace {
QByteArray read_all(const QString &path, QString &error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return {};
    }
    return file.readAll();
}
} // namespace

void write_report_chart_library(const QString &result_dir, const QString &data_dir, const LogFn &log)
{
    const QString name = QString::fromLatin1(PLOTLY_FILE_NAME);
    const QString source = QDir(data_dir).filePath(name);
    const QString target = QDir(result_dir).filePath(name);
    const QString offline = QStringLiteral("; the report's charts need an internet connection");
    QString error;
    const QByteArray library = read_all(source, error);
    // An empty source is treated like a missing one, so from here on `library` holds at least one
    // byte.
    if (!error.isEmpty() || library.isEmpty()) {
        log(QStringLiteral("WARNING: chart library not found at %1").arg(QDir::toNativeSeparators(source)) + offline);
        return;
    }
    QString ignored;
    // A missing target has size 0 and so cannot match the non-empty library. The size test spares
    // reading a copy of another length.
    if (QFileInfo(target).size() == library.size() && read_all(target, ignored) == library)
        return;
    try {
        save_file_atomic(target, library);
    } catch (const FileError &e) {
        log(QStringLiteral("WARNING: could not write %1: %2").arg(QDir::toNativeSeparators(target), QString::fromUtf8(e.what()))
            + offline);
    }
}

} // namespace quellin
