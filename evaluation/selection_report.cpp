#include "evaluation/selection_report.h"

#include "core/atomic_file.h"
#include "core/csv_reader.h"
#include "core/install_layout.h"
#include "evaluation/report_assets.h"
#include "evaluation/selection_report_data.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>

// Resources of a static library are registered by hand, outside any namespace.
static void init_report_resources() { Q_INIT_RESOURCE(selection_report); }

namespace quellin {

namespace {
constexpr char DATA_MARK[] = "@DATA@";
const QString TEMPLATE_PATH = QStringLiteral(":/evaluation/report_template.html");
} // namespace

PageOpener default_page_opener()
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return {};
    return [](const QUrl &page) { return QDesktopServices::openUrl(page); };
}

QByteArray selection_report_page(const std::string &data_json)
{
    init_report_resources();
    QFile file(TEMPLATE_PATH);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError("report template missing from the program");
    QByteArray page = file.readAll();
    const int at = page.indexOf(DATA_MARK);
    if (at < 0)
        throw FileError("report template has no data mark");
    // One splice at the template's own mark, so data text can never be taken for it.
    page.replace(at, static_cast<int>(sizeof(DATA_MARK) - 1),
                 QByteArray(data_json.data(), static_cast<int>(data_json.size())));
    return page;
}

std::optional<QString> generate_selection_html(const QString &base_path, const LogFn &log, const PageOpener &open)
{
    const QString result_dir = QDir(base_path).filePath(QStringLiteral("result"));
    const QString list_path = QDir::toNativeSeparators(QDir(result_dir).filePath(QStringLiteral("selection_list.dat")));
    if (!QFileInfo(list_path).isFile()) {
        log(QStringLiteral("ERROR: selection_list.dat not found at %1").arg(list_path));
        return std::nullopt;
    }
    log(QStringLiteral("Generating HTML dashboard..."));
    const QString page_path =
        QDir::toNativeSeparators(QDir(result_dir).filePath(QStringLiteral("selection_report.html")));
    try {
        CsvOptions options;
        options.delimiter = '\t';
        const Table list = read_csv_file(list_path, options);
        const auto document = build_selection_document(list, QDateTime::currentDateTime());
        write_report_chart_library(result_dir, install_layout().data_dir, log);
        save_file_atomic(page_path, selection_report_page(script_safe_json(document)));
        log(QStringLiteral("HTML dashboard saved: %1").arg(page_path));
        if (open) {
            if (!open(QUrl::fromLocalFile(QFileInfo(page_path).absoluteFilePath())))
                throw FileError("the system web browser could not be started");
            log(QStringLiteral("Dashboard opened in browser."));
        }
    } catch (const std::exception &e) {
        log(QStringLiteral("ERROR writing HTML: %1").arg(QString::fromUtf8(e.what())));
        return std::nullopt;
    }
    return page_path;
}

std::optional<QString> generate_selection_html(const QString &base_path, const LogFn &log)
{
    return generate_selection_html(base_path, log, default_page_opener());
}

} // namespace quellin
