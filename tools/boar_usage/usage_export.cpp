/*
 * Turns a result table into an HTML report, prints such HTML to a PDF file, and decides whether an
 * export answer means PDF or Excel. The steps are separate: the caller gets the form and path from
 * export_target, and for a PDF passes the text of usage_report_html on to write_pdf_report.
 * Nothing is kept between calls.
 */
#include "tools/boar_usage/usage_export.h"

#include "common/table_view_model.h"
#include "common/theme.h"
#include "core/atomic_file.h"

#include <QBuffer>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>

namespace quellin {

QString usage_report_html(const QString &heading, const Table &table, const std::optional<ReportHighlight> &highlight)
{
    static const QString plain = QStringLiteral("border:1px solid #999");
    static const QString flagged = QStringLiteral("border:1px solid #999;color:#c00;font-weight:600");
    QString html = QStringLiteral(
        "<html><head><meta charset=\"utf-8\"><style>"
        "body { font-family: Arial; font-size: 10pt; }"
        "table { border-collapse: collapse; width: 100%; }"
        "th, td { border: 1px solid #999; padding: 6px 8px; text-align: center; }"
        "th { background: #f2f2f2; }"
        "h1 { margin: 0; }"
        "</style></head><body>");
    html += QStringLiteral("<p align=\"right\" style=\"margin:0; color:#c9c9c9; font-size:9pt;\">%1</p>")
                .arg(QString::fromUtf8(WATERMARK_TEXT).toHtmlEscaped());
    html += QStringLiteral("<h1>%1</h1><p>&nbsp;</p><p>&nbsp;</p>").arg(heading.toHtmlEscaped());
    html += QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"6\" width=\"100%\"><thead><tr>");
    for (const Column &column : table.columns())
        html += QStringLiteral("<th>%1</th>").arg(column.qname().toHtmlEscaped());
    html += QStringLiteral("</tr></thead><tbody>");

    // Stays empty without a highlight or when the table lacks the named column; the report then
    // comes out with no marks.
    std::optional<std::size_t> flag_column;
    if (highlight)
        flag_column = table.find_column(highlight->column.toStdString());
    std::vector<bool> fractional;
    for (const Column &column : table.columns())
        fractional.push_back(is_fractional_column(column));
    for (std::size_t r = 0; r < table.row_count(); ++r) {
        html += QStringLiteral("<tr>");
        bool row_flagged = false;
        if (flag_column) {
            // A cell that yields no integer is never marked. The limit is inclusive: a threshold
            // of 5 marks 5 but not 4.
            const auto value = cell_as_integer(table.cell(r, *flag_column));
            row_flagged = value && *value >= highlight->threshold;
        }
        for (std::size_t c = 0; c < table.column_count(); ++c) {
            // Only the cell in the threshold column is coloured, not the whole row. row_flagged is
            // tested first, so flag_column is dereferenced only when it holds a value.
            const QString &style = row_flagged && c == *flag_column ? flagged : plain;
            html += QStringLiteral("<td style=\"%1\">%2</td>")
                        .arg(style, display_cell_text(table.column(c), r, fractional[c]).toHtmlEscaped());
        }
        html += QStringLiteral("</tr>");
    }
    html += QStringLiteral("</tbody></table></body></html>");
    return html;
}

void write_pdf_report(const QString &html, const QString &path)
{
    QByteArray bytes;
    {
        // The inner block destroys the writer before the buffer it writes to, and both before
        // bytes is read.
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setResolution(1200);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setTitle(QStringLiteral("Sowtrel"));
        QTextDocument document;
        document.setHtml(html);
        document.print(&writer);
    }
    // Thrown before the save, so a file already at the path stays as it was.
    if (bytes.isEmpty())
        throw FileError("cannot write " + path.toStdString() + ": the PDF could not be produced");
    save_file_atomic(path, bytes);
}

ExportTarget export_target(const FileDialogAnswer &answer)
{
    // The name's ending outranks the filter: "usage.xlsx" with the PDF filter stays Excel, while
    // plain "usage" with that filter becomes PDF. The filter is recognised by its first letters,
    // so the PDF entry of EXPORT_FILTERS must keep starting with them.
    ExportTarget target;
    // A typed ".xlsx" or ".pdf" has already won over the filter (resolve_save_type).
    target.pdf = answer.path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive)
                 || (!answer.path.endsWith(QStringLiteral(".xlsx"), Qt::CaseInsensitive)
                     && answer.selected_filter.startsWith(QStringLiteral("PDF")));
    target.path = with_suffix(answer.path, target.pdf ? QStringLiteral(".pdf") : QStringLiteral(".xlsx"));
    return target;
}

} // namespace quellin
