#include "evaluation/selection_report.h"

#include "core/atomic_file.h"
#include "core/csv_reader.h"
#include "core/install_layout.h"
#include "evaluation/report_assets.h"
#include "evaluation/selection_list_handoff.h"
#include "evaluation/selection_report_data.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

// Resources of a static library are registered by hand, outside any namespace.
static void init_report_resources() { Q_INIT_RESOURCE(selection_report); }

namespace quellin {

namespace {
constexpr char DATA_MARK[] = "@DATA@";
constexpr char ROWS_MARK[] = "@ROWS@";
const QString TEMPLATE_PATH = QStringLiteral(":/evaluation/report_template.html");
} // namespace

namespace {
// The template cut at its data mark and its rows mark (splices at the template's own
// marks, so data text can never be taken for one).
struct TemplateParts {
    QByteArray head, middle, tail;
};
TemplateParts template_parts()
{
    init_report_resources();
    QFile file(TEMPLATE_PATH);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError("report template missing from the program");
    const QByteArray page = file.readAll();
    const int data = page.indexOf(DATA_MARK);
    const int rows = page.indexOf(ROWS_MARK, data);
    if (data < 0 || rows < 0)
        throw FileError("report template has no data mark");
    const int after_data = data + static_cast<int>(sizeof(DATA_MARK) - 1);
    return {page.left(data), page.mid(after_data, rows - after_data),
            page.mid(rows + static_cast<int>(sizeof(ROWS_MARK) - 1))};
}
} // namespace

QByteArray selection_report_page(const std::string &data_json)
{
    const TemplateParts parts = template_parts();
    return parts.head + QByteArray(data_json.data(), static_cast<int>(data_json.size())) + parts.middle + parts.tail;
}

void write_selection_report_page(const QString &path, const Table &list, const QDateTime &generated)
{
    // The main table travels column by column in blocks after the page's own script: the
    // browser draws the Overview before they arrive, and the page hands each to its worker
    // as soon as it has been read.
    const TemplateParts parts = template_parts();
    AtomicWriter writer(path);
    writer.write(parts.head);
    bool middle_written = false;
    write_selection_page_data(
        list, generated, [&](std::string_view piece) { writer.write(piece); },
        [&](std::string_view block) {
            if (!middle_written) {
                writer.write(parts.middle);
                middle_written = true;
            }
            writer.write(std::string_view("<script type=\"application/json\" class=\"col\">"));
            writer.write(block);
            writer.write(std::string_view("</script><script>takeColumns()</script>\n"));
        });
    if (!middle_written)
        writer.write(parts.middle);
    writer.write(parts.tail);
    writer.commit();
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
        // The merge of this run hands its list over (one fit to be taken as it is);
        // otherwise the file is read.
        std::shared_ptr<const Table> list = take_selection_list(list_path);
        if (!list) {
            CsvOptions options;
            options.delimiter = '\t';
            list = std::make_shared<const Table>(read_csv_file(list_path, options));
        }
        write_report_chart_library(result_dir, install_layout().data_dir, log);
        write_selection_report_page(page_path, *list, QDateTime::currentDateTime());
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

} // namespace quellin
