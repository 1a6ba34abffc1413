/*
 * Implements the in-memory workbook shared by readers and writers: cell construction and
 * comparison, access to the ragged grid, the style list of a sheet, and conversions to text, dates
 * and cell references. Lookups outside the grid or the style list fall back to shared defaults
 * instead of failing.
 */
#include "core/xlsx_workbook.h"

#include "core/number_format.h"

#include <algorithm>
#include <cmath>

namespace quellin {

XlsxCell XlsxCell::text_cell(const QString &value, int style)
{
    XlsxCell c;
    c.type = XlsxCellType::Text;
    c.text = value;
    c.style = style;
    return c;
}

XlsxCell XlsxCell::number_cell(double value, int style)
{
    XlsxCell c;
    c.type = XlsxCellType::Number;
    c.number = value;
    c.style = style;
    return c;
}

XlsxCell XlsxCell::bool_cell(bool value, int style)
{
    XlsxCell c;
    c.type = XlsxCellType::Bool;
    c.number = value ? 1.0 : 0.0;
    c.style = style;
    return c;
}

XlsxCell XlsxCell::date_cell(const QDateTime &value, int style)
{
    XlsxCell c;
    c.type = XlsxCellType::DateTime;
    // Keep the wall-clock reading whatever zone the caller used.
    c.date_time = QDateTime(value.date(), value.time(), Qt::UTC);
    c.style = style;
    return c;
}

XlsxCell XlsxCell::date_cell(const QDate &value, int style)
{
    return date_cell(QDateTime(value, QTime(0, 0), Qt::UTC), style);
}

XlsxCell XlsxCell::empty_cell(int style)
{
    XlsxCell c;
    c.style = style;
    return c;
}

// Compares just the member that the type uses, so leftovers in the others do not matter. Styles
// are compared by index, not by look, and two NaN numbers are unequal.
bool XlsxCell::operator==(const XlsxCell &o) const
{
    if (type != o.type || style != o.style)
        return false;
    switch (type) {
    case XlsxCellType::Empty:
        return true;
    case XlsxCellType::Text:
        return text == o.text;
    case XlsxCellType::Number:
    case XlsxCellType::Bool:
        return number == o.number;
    case XlsxCellType::DateTime:
        return date_time == o.date_time;
    }
    return false;
}

int XlsxSheet::column_count() const
{
    size_t n = 0;
    for (const auto &r : rows)
        n = std::max(n, r.size());
    return static_cast<int>(n);
}

// Returns a reference into the grid, which later growth of the rows can invalidate; outside the
// grid it refers to one shared static cell.
const XlsxCell &XlsxSheet::cell(int row, int column) const
{
    static const XlsxCell empty;
    if (row < 0 || column < 0 || row >= row_count())
        return empty;
    const auto &r = rows[static_cast<size_t>(row)];
    return static_cast<size_t>(column) < r.size() ? r[static_cast<size_t>(column)] : empty;
}

// Negative positions are ignored. Growth lengthens the one row that is addressed, so the others
// keep their own lengths.
void XlsxSheet::set(int row, int column, const XlsxCell &cell)
{
    if (row < 0 || column < 0)
        return;
    if (static_cast<size_t>(row) >= rows.size())
        rows.resize(static_cast<size_t>(row) + 1);
    auto &r = rows[static_cast<size_t>(row)];
    if (static_cast<size_t>(column) >= r.size())
        r.resize(static_cast<size_t>(column) + 1);
    r[static_cast<size_t>(column)] = cell;
}

// On a new sheet the default style gives 0, a first bold style is added as 1, and asking for it
// again gives 1.
int XlsxSheet::add_style(const XlsxStyle &style)
{
    auto it = std::find(styles.begin(), styles.end(), style);
    if (it != styles.end())
        return static_cast<int>(it - styles.begin());
    styles.push_back(style);
    return static_cast<int>(styles.size()) - 1;
}

const XlsxStyle &XlsxSheet::style_of(const XlsxCell &cell) const
{
    static const XlsxStyle plain;
    if (cell.style >= 0 && static_cast<size_t>(cell.style) < styles.size())
        return styles[static_cast<size_t>(cell.style)];
    return plain;
}

QStringList XlsxWorkbook::sheet_names() const
{
    QStringList names;
    for (const auto &s : sheets)
        names << s.name;
    return names;
}

QString xlsx_cell_text(const XlsxCell &cell)
{
    switch (cell.type) {
    case XlsxCellType::Empty:
        return QString();
    case XlsxCellType::Text:
        return cell.text;
    case XlsxCellType::Number:
        return QString::fromStdString(format_shortest(cell.number));
    case XlsxCellType::Bool:
        return cell.number != 0.0 ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case XlsxCellType::DateTime:
        return cell.date_time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    return QString();
}

QDateTime excel_serial_to_date_time(double serial, bool date1904)
{
    constexpr double MAX_SERIAL = 2958466.0; // 10000-01-01 in the 1900 system
    if (!std::isfinite(serial) || serial < 0.0 || serial >= MAX_SERIAL)
        return QDateTime();
    double days = std::floor(serial);
    auto ms = static_cast<qint64>(std::llround((serial - days) * 86400000.0));
    // Rounding can reach a full day, as with a fraction of 0.9999999999. The excess must move to
    // the next day, since QTime would wrap to 00:00 and leave the date a day early.
    if (ms >= 86400000) {
        days += 1.0;
        ms -= 86400000;
    }
    // Serial 1 is 1900-01-01 and 59 is 1900-02-28, both counted from 12-31. From 60 on the base is
    // a day earlier, so 60 repeats 1900-02-28 and 61 is 1900-03-01. Serials below 1, which are
    // bare times, fall on 1899-12-30.
    QDate base;
    if (date1904)
        base = QDate(1904, 1, 1);
    else if (days >= 1.0 && days < 60.0)
        base = QDate(1899, 12, 31); // before Excel's phantom 1900-02-29
    else
        base = QDate(1899, 12, 30);
    const QDate date = base.addDays(static_cast<qint64>(days));
    return QDateTime(date, QTime(0, 0).addMSecs(static_cast<int>(ms)), Qt::UTC);
}

QString xlsx_cell_ref(int row, int column)
{
    QString letters;
    // Column letters have no zero digit, hence the c - 1 in both places. Column 25 gives "Z";
    // column 27 starts with c = 28, yields B, continues with c = 1, yields A, and ends as "AB".
    for (int c = column + 1; c > 0; c = (c - 1) / 26)
        letters.prepend(QChar(u'A' + (c - 1) % 26));
    return letters + QString::number(row + 1);
}

} // namespace quellin
