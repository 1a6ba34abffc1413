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
        if (const auto v = parse_number(text); v && std::isfinite(*v))
            text = format_shortest(round_half_even(*v, 3), true);
    return QString::fromStdString(text);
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
                 .arg(width, cell_style, aic_html_escape(aic_pdf_column_name(col.name())));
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

void aic_write_pdf_report(const QString &path, const AicPdfInput &in)
{
    const std::vector<std::string> centers = aic_report_centers(in.centers, in.center);
    const AicCenterSummary summary = aic_compute_center_summary(*in.merged, in.traits);
    // Sizes in 96-dpi pixels; the layout scales them to the writer.
    const double px_per_cm = 96.0 / 2.54;
    QString html = QStringLiteral("<html><body style=\"font-family:'%1';\">").arg(aic_html_escape(in.font));
    for (std::size_t i = 0; i < centers.size(); ++i) {
        const std::string &c = centers[i];
        const QString png = aic_radar_png_path(c);
        if (in.write_radar)
            in.write_radar(c, png);
        html += QStringLiteral("<p align=\"center\" style=\"%1font-family:'%2'; font-size:20pt; font-weight:bold; "
                               "line-height:24pt; margin-top:0; margin-bottom:10pt;\">%3</p>")
                    .arg(i > 0 ? QStringLiteral("page-break-before:always; ") : QString(), aic_html_escape(in.font),
                         aic_html_escape(QStringLiteral("AI Center Report - ") + QString::fromStdString(c)));
        html += QStringLiteral("<p align=\"center\" style=\"margin-top:6pt; margin-bottom:8pt;\"><img src=\"%1\" width=\"%2\" "
                               "height=\"%3\"></p>")
                    .arg(aic_html_escape(QUrl::fromLocalFile(png).toString()))
                    .arg(std::lround(13.6 * px_per_cm))
                    .arg(std::lround(9.2 * px_per_cm));
        html += aic_pdf_table_from_table(aic_make_result_table(*in.merged, summary, c), in.font, false);
        html += QStringLiteral("<p style=\"margin:0; font-size:10pt;\">&nbsp;</p>");
        html += aic_pdf_table_from_table(aic_make_ranking_table(*in.merged, c, in.traits, in.extras), in.font, true);
    }
    html += QStringLiteral("</body></html>");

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
        QTextDocument doc;
        doc.documentLayout()->setPaintDevice(&writer);
        doc.setDocumentMargin(0);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        doc.setDefaultTextOption(option);
        doc.setDefaultFont(QFont(in.font, 9));
        doc.setPageSize(writer.pageLayout().paintRectPixels(writer.resolution()).size());
        doc.setHtml(html);
        doc.print(&writer);
    }
    if (bytes.isEmpty())
        throw FileError("cannot write " + path.toStdString() + ": the PDF is empty");
    save_file_atomic(path, bytes);
}

} // namespace quellin
