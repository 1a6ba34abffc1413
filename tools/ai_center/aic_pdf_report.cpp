#include "tools/ai_center/aic_pdf_report.h"

#include "core/atomic_file.h"
#include "core/column_convert.h"
#include "core/number_format.h"
#include "tools/ai_center/aic_data.h"
#include "tools/ai_center/aic_html_report.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFontMetricsF>
#include <QPdfWriter>
#include <QTextDocument>
#include <QTextOption>
#include <QUrl>
#include <cmath>

namespace quellin {

QString aic_pdf_column_name(const std::string &name)
{
    if (name == "Pedigree_Number")
        return QStringLiteral("Pedi_No");
    if (name == "Ear_Notch")
        return QStringLiteral("Ear_No");
    if (name == "AI_Center")
        return QStringLiteral("AI_Ctr");
    if (name == "AgeMonths")
        return QStringLiteral("Age(M)");
    if (name == "Birth_Date")
        return QStringLiteral("Birth");
    return QString::fromStdString(name);
}

static QString pdf_cell_text(const Column &col, std::size_t row)
{
    const CellView c = col.cell(row);
    std::string text;
    if (c.type == CellType::Number)
        text = std::isnan(c.number) ? "" : format_shortest(c.number, true);
    else if (c.type == CellType::Text)
        text = std::string(c.text);
    else if (c.type == CellType::Date)
        text = format_date(c.date);
    if (!aic_is_identifier_column(col.name()) && !text.empty())
        if (const auto v = parse_number(text); v && std::isfinite(*v)) {
            const double rounded = round_half_even(*v, 3);
            // A value that rounds to zero shows as "0.0", never "-0.0".
            text = format_shortest(rounded == 0.0 ? 0.0 : rounded, true);
        }
    return QString::fromStdString(text);
}

namespace {

// Usable width of the landscape A4 page between the side margins, in points.
constexpr double PAGE_TEXT_WIDTH_PT = (297.0 - 24.0) / 25.4 * 72.0;

double text_width_pt(const QString &text, const QFont &font)
{
    const QFontMetricsF metrics(font);
    // Metrics are in pixels of the default device; convert to points.
    return metrics.horizontalAdvance(text) * 72.0 / metrics.fontDpi();
}

} // namespace

QString aic_pdf_header_markup(const QString &name, const QString &font, double pt, int ncols)
{
    QFont f(font);
    f.setPointSizeF(pt);
    // Cell padding (2 pt each side) and the grid line leave this much for the text.
    const double room = PAGE_TEXT_WIDTH_PT / std::max(1, ncols) - 5.0;
    if (text_width_pt(name, f) <= room || !name.contains(QLatin1Char('_')))
        return aic_html_escape(name);
    // Too wide: break after underscores ("D90_bv_" / "score") rather than inside a word.
    QStringList lines;
    QString line;
    const QStringList parts = name.split(QLatin1Char('_'));
    for (int i = 0; i < parts.size(); ++i) {
        const QString piece = parts[i] + (i + 1 < parts.size() ? QStringLiteral("_") : QString());
        if (!line.isEmpty() && text_width_pt(line + piece, f) > room) {
            lines << line;
            line.clear();
        }
        line += piece;
    }
    lines << line;
    for (QString &l : lines)
        l = aic_html_escape(l);
    return lines.join(QStringLiteral("<br>"));
}

QString aic_pdf_table_from_table(const Table &input, const QString &font, bool small)
{
    const Table table = aic_format_dates(input);
    const double pt = small ? 7.5 : 8.5;
    const QString cell_style = QStringLiteral("font-family:'%1'; font-size:%2pt; padding-left:2pt; padding-right:2pt; "
                                              "padding-top:3pt; padding-bottom:3pt; border:0.4pt solid #d0d6df;")
                                   .arg(aic_html_escape(font))
                                   .arg(pt);
    const int ncols = std::max<int>(1, static_cast<int>(table.column_count()));
    const QString width = QString::number(100.0 / ncols, 'f', 3) + QLatin1Char('%');
    QString h = QStringLiteral("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"2\" border=\"0.4\" "
                               "style=\"border-collapse:collapse; border-color:#d0d6df; border-style:solid;\"><thead><tr>");
    for (const Column &col : table.columns())
        h += QStringLiteral("<th width=\"%1\" align=\"center\" valign=\"middle\" bgcolor=\"#eef3fb\" style=\"%2 color:#1f2d3d; "
                            "font-weight:normal;\">%3</th>")
                 .arg(width, cell_style, aic_pdf_header_markup(aic_pdf_column_name(col.name()), font, pt, ncols));
    h += QStringLiteral("</tr></thead><tbody>");
    for (std::size_t r = 0; r < table.row_count(); ++r) {
        const QString bg = r % 2 == 0 ? QStringLiteral("#ffffff") : QStringLiteral("#fafcff");
        h += QStringLiteral("<tr>");
        for (const Column &col : table.columns())
            h += QStringLiteral("<td width=\"%1\" align=\"center\" valign=\"middle\" bgcolor=\"%2\" style=\"%3\">%4</td>")
                     .arg(width, bg, cell_style, aic_html_escape(pdf_cell_text(col, r)));
        h += QStringLiteral("</tr>");
    }
    return h + QStringLiteral("</tbody></table>");
}

QString aic_radar_png_path(const std::string &center)
{
    const QByteArray md5 = QCryptographicHash::hash(QByteArray::fromStdString(center), QCryptographicHash::Md5).toHex();
    return QDir(QDir::tempPath()).filePath(QStringLiteral("radar_%1.png").arg(QString::fromLatin1(md5.left(8))));
}

namespace {

// One center's page group: title, radar (its size times `scale`), result and ranking table.
QString center_markup(const AicPdfInput &in, const AicCenterSummary &summary, const std::string &center, bool first,
                      double scale)
{
    const double px_per_cm = 96.0 / 2.54; // sizes in 96-dpi pixels; the layout scales them
    QString html = QStringLiteral("<p align=\"center\" style=\"%1font-family:'%2'; font-size:20pt; font-weight:bold; "
                                  "line-height:24pt; margin-top:0; margin-bottom:10pt;\">%3</p>")
                       .arg(first ? QString() : QStringLiteral("page-break-before:always; "), aic_html_escape(in.font),
                            aic_html_escape(QStringLiteral("AI Center Report - ") + QString::fromStdString(center)));
    html += QStringLiteral("<p align=\"center\" style=\"margin-top:6pt; margin-bottom:8pt;\"><img src=\"%1\" width=\"%2\" "
                           "height=\"%3\"></p>")
                .arg(aic_html_escape(QUrl::fromLocalFile(aic_radar_png_path(center)).toString()))
                .arg(std::lround(13.6 * scale * px_per_cm))
                .arg(std::lround(9.2 * scale * px_per_cm));
    html += aic_pdf_table_from_table(aic_make_result_table(*in.merged, summary, center), in.font, false);
    html += QStringLiteral("<p style=\"margin:0; font-size:10pt;\">&nbsp;</p>");
    html += aic_pdf_table_from_table(aic_make_ranking_table(*in.merged, center, in.traits, in.extras), in.font, true);
    return html;
}

void set_up_document(QTextDocument &doc, QPdfWriter &writer, const QString &font)
{
    doc.documentLayout()->setPaintDevice(&writer);
    doc.setDocumentMargin(0);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    doc.setDefaultTextOption(option);
    doc.setDefaultFont(QFont(font, 9));
    doc.setPageSize(writer.pageLayout().paintRectPixels(writer.resolution()).size());
}

} // namespace

void aic_write_pdf_report(const QString &path, const AicPdfInput &in)
{
    const std::vector<std::string> centers = aic_report_centers(in.centers, in.center);
    const AicCenterSummary summary = aic_compute_center_summary(*in.merged, in.traits);
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setResolution(300);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageOrientation(QPageLayout::Landscape);
        writer.setPageMargins(QMarginsF(12, 10, 12, 10), QPageLayout::Millimeter);
        writer.setTitle(QStringLiteral("AI Center Report - ") + QString::fromStdString(in.center));

        QString html = QStringLiteral("<html><body style=\"font-family:'%1';\">").arg(aic_html_escape(in.font));
        for (std::size_t i = 0; i < centers.size(); ++i) {
            const std::string &c = centers[i];
            if (in.write_radar)
                in.write_radar(c, aic_radar_png_path(c));
            // A ranking that overflows its page by a few rows would leave them alone on a
            // page of their own; a smaller radar keeps them with the rest when that helps.
            auto pages = [&](double scale) {
                QTextDocument probe;
                set_up_document(probe, writer, in.font);
                probe.setHtml(QStringLiteral("<html><body>") + center_markup(in, summary, c, true, scale)
                              + QStringLiteral("</body></html>"));
                return probe.pageCount();
            };
            double scale = 1.0;
            const int full = pages(1.0);
            if (full > 1) {
                for (const double smaller : {0.85, 0.7}) {
                    if (pages(smaller) < full) {
                        scale = smaller;
                        break;
                    }
                }
            }
            html += center_markup(in, summary, c, i == 0, scale);
        }
        html += QStringLiteral("</body></html>");

        QTextDocument doc;
        set_up_document(doc, writer, in.font);
        doc.setHtml(html);
        doc.print(&writer);
    }
    if (bytes.isEmpty())
        throw FileError("cannot write " + path.toStdString() + ": the PDF is empty");
    save_file_atomic(path, bytes);
}

} // namespace quellin
