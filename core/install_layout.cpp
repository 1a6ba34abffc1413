/*
 * Derives the installed directories from the executable's directory by joining paths as text,
 * without checking that they exist.
 */
#include "core/install_layout.h"

#include <QCoreApplication>
#include <QDir>

namespace quellin {

QString InstallLayout::program(const QString &name) const
{
#ifdef Q_OS_WIN
    return QDir(program_dir).filePath(name + QStringLiteral(".exe"));
#else
    return QDir(program_dir).filePath(name);
#endif
}

QString InstallLayout::data_file(const QString &name) const { return QDir(data_dir).filePath(name); }

InstallLayout install_layout(const QString &exe_dir)
{
    const QString programs = QDir(exe_dir).absolutePath();
    // The values follow the member order of InstallLayout. cleanPath folds the "..", so /opt/q/bin
    // leads to /opt/q/share/quellin.
    return {programs, QDir::cleanPath(programs + QStringLiteral("/../share/quellin")),
            QDir::cleanPath(programs + QStringLiteral("/../" QUELLIN_PLUGIN_SUBDIR)),
            QDir::cleanPath(programs + QStringLiteral("/../share/doc/quellin"))};
}

InstallLayout install_layout() { return install_layout(QCoreApplication::applicationDirPath()); }

} // namespace quellin
