/*
 * Turns table cells, numbers and scores into the text and colours of the reports, and saves the
 * finished web page. For a table, aic_table_to_html formats the dates, takes each cell through
 * aic_report_cell_text, adds thousands separators outside the identifier columns and escapes the
 * result last. The PDF report draws on the same cell text, identifier test and center list, so a
 * change to those shows in both reports. The functions hold no state that one call could pass to
 * the next.
 */
#include "tools/ai_center/aic_html_report.h"

#include "core/html_text.h"

#include "core/atomic_file.h"
#include "core/column_convert.h"
#include "core/number_format.h"
#include "tools/ai_center/aic_data.h"
#include "tools/ai_center/aic_html_page.h"

#include <QRegularExpression>
#include <cmath>
#include <stdexcept>

namespace quellin {

QString aic_score_color(std::optional<double> s)
{
    // NaN fails every comparison below, so without this test it would get the colour of the lowest
    // band. Lower bounds are inclusive: 6.0 falls in the second band, 5.99 in the third.
    if (!s || std::isnan(*s))
        return QStringLiteral("#f5f5f5");
    if (*s >= 7.0)
        return QStringLiteral("#27ae60");
    if (*s >= 6.0)
        return QStringLiteral("#6dbe85");
    if (*s >= 5.0)
        return QStringLiteral("#a8d8a0");
    if (*s >= 4.0)
        return QStringLiteral("#f0c55e");
    if (*s >= 3.0)
        return QStringLiteral("#e8985e");
    return QStringLiteral("#d45d5d");
}

QString aic_text_color(std::optional<double> s)
{
    if (!s || std::isnan(*s))
        return QStringLiteral("#999");
    // White goes on the two strongest greens and on the red below 3; the paler bands between, 3.0
    // included, take dark text. These bounds have to move together with those of aic_score_color.
    if (*s >= 6.0 || *s < 3.0)
        return QStringLiteral("white");
    return QStringLiteral("#1f2d3d");
}

QString aic_html_escape(const QString &text) { return html_escape(text); }

QString aic_html_escape(const std::string &text) { return aic_html_escape(QString::fromStdString(text)); }

// Commas into the integer digits of a plain decimal text ("-1234.5" -> "-1,234.5").
static QString with_commas(const QString &plain)
{
    const int sign = plain.startsWith(QLatin1Char('-')) ? 1 : 0;
    int end = plain.indexOf(QLatin1Char('.'));
    if (end < 0)
        end = plain.size();
    QString out = plain;
    // Commas go in from right to left, so the positions still to come stay valid. In "-1234.5" end
    // is 5 and the one comma lands at 2; stopping at sign keeps "-123" from turning into "-,123".
    for (int pos = end - 3; pos > sign; pos -= 3)
        out.insert(pos, QLatin1Char(','));
    return out;
}

QString aic_thousands_fixed(double value, int decimals)
{
    return with_commas(QString::fromStdString(format_fixed(value, decimals)));
}

QString aic_html_number_text(const QString &text)
{
    if (text.isEmpty() || text == QStringLiteral("\u2014"))
        return text;
    const auto v = parse_number(text.toStdString());
    if (!v || !std::isfinite(*v))
        return text;
    static const QRegularExpression whole(QStringLiteral("^\\s*[+-]?\\d+\\s*$"));
    if (whole.match(text).hasMatch() && std::fabs(*v) < 9e15)
        return with_commas(QString::fromStdString(format_fixed(*v, 0)));
    QString s = with_commas(QString::fromStdString(format_fixed(*v, 3)));
    // Three decimals were just written, so the point stops this loop before it can reach integer
    // zeros: "1,200.000" becomes "1,200." and then "1,200".
    while (s.endsWith(QLatin1Char('0')))
        s.chop(1);
    if (s.endsWith(QLatin1Char('.')))
        s.chop(1);
    // A tiny negative such as -0.0001 rounds to "-0.000" and is stripped down to "-0".
    if (s == QLatin1String("-0"))
        s = QStringLiteral("0");
    return s;
}

bool aic_is_identifier_column(const std::string &name)
{
    return name == "Rank" || name == "Group" || name == "AI_Center" || name == "Ear_Notch" || name == "Birth_Date"
           || name == "Pedigree_Number";
}

// Negative zero compares equal to 0.0, so it is replaced by the positive one here.
std::string aic_number_text(double value) { return format_shortest(value == 0.0 ? 0.0 : value, true); }

QString aic_report_cell_text(const Column &col, std::size_t row)
{
    const CellView c = col.cell(row);
    std::string text;
    if (c.type == CellType::Number)
        text = std::isnan(c.number) ? "" : aic_number_text(c.number);
    else if (c.type == CellType::Text)
        text = std::string(c.text);
    else if (c.type == CellType::Date)
        text = format_date(c.date);
    if (text == "nan")
        text.clear();
    if (!aic_is_identifier_column(col.name()) && !text.empty()) {
        // Works on the text, so a text cell that holds a number is rounded as well: "1.23456"
        // becomes 1.235.
        const auto v = parse_number(text);
        if (v && std::isfinite(*v))
            text = aic_number_text(round_half_even(*v, 3));
    }
    return QString::fromStdString(text);
}

QString aic_table_to_html(const Table &input, const std::optional<QString> &table_id, bool highlight_first)
{
    const Table table = aic_format_dates(input);
    QString h = table_id ? QStringLiteral("<table id=\"%1\">").arg(aic_html_escape(*table_id)) : QStringLiteral("<table>");
    h += QLatin1String("<thead><tr>");
    for (const Column &col : table.columns())
        h += QLatin1String("<th>") + aic_html_escape(col.name()) + QLatin1String("</th>");
    h += QLatin1String("</tr></thead><tbody>");
    for (std::size_t r = 0; r < table.row_count(); ++r) {
        // The two row styles exclude each other: with a highlighted first row no other row is
        // shaded, otherwise every second row is.
        if (highlight_first && r == 0)
            h += QLatin1String("<tr class=\"highlight-row\">");
        else if (!highlight_first && r % 2 == 1)
            h += QLatin1String("<tr class=\"alt-row\">");
        else
            h += QLatin1String("<tr>");
        for (const Column &col : table.columns()) {
            QString text = aic_report_cell_text(col, r);
            if (!aic_is_identifier_column(col.name()))
                text = aic_html_number_text(text);
            h += QLatin1String("<td>") + aic_html_escape(text) + QLatin1String("</td>");
        }
        h += QLatin1String("</tr>");
    }
    h += QLatin1String("</tbody></table>");
    return h;
}

std::vector<std::string> aic_report_centers(const std::vector<std::string> &centers, const std::string &choice)
{
    // A single center is passed on without being looked up in the list.
    if (choice != AIC_ALL)
        return {choice};
    if (centers.empty())
        throw std::runtime_error("No centers found.");
    return centers;
}

void aic_write_html_report(const QString &path, const AicReportInput &input)
{
    // The page is built completely before the save starts, so an exception while building leaves
    // the target file untouched.
    save_file_atomic(path, aic_build_html_report(input).toUtf8());
}

} // namespace quellin
