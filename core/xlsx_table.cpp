/*
 * Converts between worksheet grids and typed tables. Reading goes column by column: the cells
 * below the heading become values, and the kind of the column is then derived from the value types
 * found. Writing goes row by row and places a cell for each column, so positions stay aligned even
 * where a value is missing.
 */
#include "core/xlsx_table.h"

namespace quellin {

namespace {

Value value_of(const XlsxCell &cell, XlsxTableCells mode)
{
    if (cell.is_empty())
        return Value::missing();
    if (mode == XlsxTableCells::AsText)
        return Value::of_text(xlsx_cell_text(cell).toStdString());
    switch (cell.type) {
    case XlsxCellType::Number:
        return Value::of_number(cell.number);
    case XlsxCellType::DateTime: {
        // The table date is built from whole seconds, so the milliseconds of the cell are dropped.
        const QDate d = cell.date_time.date();
        const QTime t = cell.date_time.time();
        return Value::of_date(DateTime::from_ymd(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second()));
    }
    default:
        return Value::of_text(xlsx_cell_text(cell).toStdString());
    }
}

// Missing values have no say in the kind: 1, missing, 2 gives Number, while 1, missing, "x" gives
// Mixed. A column with nothing but missing values becomes Text.
Column make_column(std::string name, const std::vector<Value> &values)
{
    CellType only = CellType::Missing;
    bool mixed = false;
    for (const Value &v : values) {
        if (v.is_missing())
            continue;
        if (only == CellType::Missing)
            only = v.type;
        else if (v.type != only)
            mixed = true;
    }
    ColumnKind kind = ColumnKind::Text;
    if (mixed)
        kind = ColumnKind::Mixed;
    else if (only == CellType::Number)
        kind = ColumnKind::Number;
    else if (only == CellType::Date)
        kind = ColumnKind::Date;
    Column column(std::move(name), kind);
    column.reserve(values.size());
    for (const Value &v : values)
        column.append(v);
    return column;
}

} // namespace

Table xlsx_sheet_to_table(const XlsxSheet &sheet, XlsxTableCells cells)
{
    const int columns = sheet.column_count();
    std::vector<Column> out;
    out.reserve(static_cast<size_t>(columns));
    for (int c = 0; c < columns; ++c) {
        std::vector<Value> values;
        values.reserve(static_cast<size_t>(std::max(0, sheet.row_count() - 1)));
        // Rows shorter than the longest one are padded here, because cell() returns an empty cell
        // past their end and value_of turns that into missing.
        for (int r = 1; r < sheet.row_count(); ++r)
            values.push_back(value_of(sheet.cell(r, c), cells));
        out.push_back(make_column(xlsx_cell_text(sheet.cell(0, c)).toStdString(), values));
    }
    return Table(std::move(out));
}

XlsxSheet table_to_xlsx_sheet(const Table &table, const QString &name, const XlsxStyle &heading_style)
{
    XlsxSheet sheet;
    sheet.name = name;
    // A default heading_style matches the sheet's first style and yields index 0, so no second
    // entry is added.
    const int head = sheet.add_style(heading_style);
    std::vector<XlsxCell> headings;
    for (const Column &c : table.columns())
        headings.push_back(XlsxCell::text_cell(c.qname(), head));
    sheet.append_row(std::move(headings));
    for (size_t r = 0; r < table.row_count(); ++r) {
        std::vector<XlsxCell> row;
        row.reserve(table.column_count());
        for (const Column &c : table.columns()) {
            const CellView v = c.cell(r);
            switch (v.type) {
            case CellType::Missing:
                row.emplace_back();
                break;
            case CellType::Text:
                row.push_back(XlsxCell::text_cell(QString::fromUtf8(v.text.data(), static_cast<int>(v.text.size()))));
                break;
            case CellType::Number:
                // Infinities are left empty as well as NaN.
                row.push_back(std::isfinite(v.number) ? XlsxCell::number_cell(v.number) : XlsxCell{});
                break;
            case CellType::Date:
                // Starts from midnight and adds the seconds of the day: 52200 gives 14:30:00.
                row.push_back(XlsxCell::date_cell(QDateTime(v.date.to_qdate(), QTime(0, 0).addSecs(v.date.seconds_of_day()), Qt::UTC)));
                break;
            }
        }
        sheet.append_row(std::move(row));
    }
    return sheet;
}

} // namespace quellin
