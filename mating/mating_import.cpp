/*
 * Turns spreadsheet data into the text table of matings (date, boar, sow, breed) and derives dates
 * and ISO week batches from it. A sheet is read as text with its missing markers removed, headings
 * are translated or made unique, and the user's mapping then picks and renames the columns. Date
 * conversion is a separate step that yields a date column, from which the year and batch columns
 * are made. The functions return new values and share only constant tables, and the column
 * conversions keep one output cell per input row so that rows stay aligned.
 */
#include "mating/mating_import.h"

#include "core/atomic_file.h"
#include "core/column_convert.h"
#include "core/weeks.h"
#include "core/xlsx_reader.h"
#include "core/xlsx_table.h"

#include <cmath>
#include <map>

namespace quellin {

// Headings are compared whole, so the spellings with and without the sex sign need their own
// entries. Several sources share a canonical name.
const std::array<AltName, 9> ALT_NAME_MAP{{
    {"\uAD50\uBC30\uC77C", "Mating Date"},                                      // 교배일
    {"\uAD50\uBC30\uC6C5\uB3C8 \uBC88\uD638", "Boar ID"},                       // 교배웅돈 번호
    {"\uAD50\uBC30\uBAA8\uB3C8 \uBC88\uD638", "Sow ID"},                        // 교배모돈 번호
    {"\uD488\uC885", "Breed"},                                                  // 품종
    {"\uAD50\uBC30\uC6C5\uB3C8 \uC774\uAC01(\u2642)", "Boar ID"},               // 교배웅돈 이각(♂)
    {"\uAD50\uBC30\uC6C5\uB3C8 \uC774\uAC01", "Boar ID"},                       // 교배웅돈 이각
    {"\uAD50\uBC30\uBAA8\uB3C8 \uC774\uAC01(\u2640)", "Sow ID"},                // 교배모돈 이각(♀)
    {"\uAD50\uBC30\uBAA8\uB3C8 \uC774\uAC01", "Sow ID"},                        // 교배모돈 이각
    {"\uBD84\uB9CC \uC608\uC815\uC77C", "Due Date (ignored)"},                  // 분만 예정일
}};

// A sheet with both a boar number and a boar ear notch column ends up with two columns named "Boar
// ID", since uniqueness is not checked here. Headings that match no entry are kept.
Table normalize_headers(Table table)
{
    for (std::size_t i = 0; i < table.column_count(); ++i) {
        Column &column = table.column(i);
        for (const AltName &alt : ALT_NAME_MAP) {
            if (column.name() == alt.source) {
                column.set_name(alt.canonical);
                break;
            }
        }
    }
    return table;
}

// The index counts from 0 and the shown number from 1, so a blank first heading reads "(column
// 1)".
QString column_display_name(const QString &heading, int index)
{
    if (!heading.trimmed().isEmpty())
        return heading;
    return QStringLiteral("(column %1)").arg(index + 1);
}

// Blank headings are named first so that the generated names take part in the duplicate count. The
// first holder of a name keeps it and later ones get a number.
Table make_headings_unique(Table table)
{
    for (std::size_t i = 0; i < table.column_count(); ++i) {
        Column &column = table.column(i);
        const QString heading = QString::fromStdString(column.name());
        if (heading.trimmed().isEmpty())
            column.set_name(column_display_name(heading, static_cast<int>(i)).toStdString());
    }
    // All names are gathered before any renaming, so a new name cannot collide with a column
    // further right. "ID", "ID", "ID (2)" becomes "ID", "ID (3)", "ID (2)".
    std::map<std::string, int> seen;
    for (std::size_t i = 0; i < table.column_count(); ++i)
        ++seen[table.column(i).name()];
    std::map<std::string, int> used;
    for (std::size_t i = 0; i < table.column_count(); ++i) {
        Column &column = table.column(i);
        const int n = ++used[column.name()];
        if (n == 1)
            continue;
        std::string name;
        for (int k = n;; ++k) {
            name = column.name() + " (" + std::to_string(k) + ")";
            if (!seen.count(name))
                break;
        }
        // The new name is recorded too, so the next duplicate cannot take it.
        ++seen[name];
        column.set_name(name);
    }
    return table;
}

std::optional<DateTime> read_date_text(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    // Date formats come first, so digits that parse as a date are never taken for a day count.
    if (auto date = parse_date_any(text))
        return date;
    const auto serial = parse_number(text);
    // The range test is written as a negated "inside", which also rejects NaN.
    if (!serial || !(*serial >= 1.0 && *serial <= 110000.0))
        return std::nullopt;
    // Excel's day count in the form data frames use: 1899-12-30 plus the serial.
    static const std::int64_t origin = days_from_civil(1899, 12, 30) * 86400;
    // The fraction is the time of day: 45000.5 is noon on 2023-03-15. Rounding to whole seconds
    // keeps binary fractions from losing a second. With this origin serial 61 is 1900-03-01, while
    // serials below 60 fall one day before the date Excel shows.
    return DateTime{origin + static_cast<std::int64_t>(std::nearbyint(*serial * 86400.0))};
}

std::optional<DateTime> read_date_cell(const CellView &cell)
{
    switch (cell.type) {
    case CellType::Date:
        return cell.date;
    case CellType::Text:
        return read_date_text(cell.text);
    // Going through text gives a numeric cell the same reading as typed digits, date formats
    // before serial.
    case CellType::Number:
        return read_date_text(cell_text(cell));
    case CellType::Missing:
        break;
    }
    return std::nullopt;
}

// Unreadable cells become missing instead of failing the whole column, so a caller that must
// report bad dates has to compare with the source.
Column safe_to_datetime(const Column &column)
{
    Column out(column.name(), ColumnKind::Date);
    out.reserve(column.size());
    for (std::size_t r = 0; r < column.size(); ++r) {
        if (const auto date = read_date_cell(column.cell(r)))
            out.append_date(*date);
        else
            out.append_missing();
    }
    return out;
}

QString iso_batch_label(DateTime date)
{
    const IsoWeek week = iso_week(date);
    // The year is the ISO week's, not the calendar's: 2021-01-01 lies in week 53 of 2020 and gives
    // "20-53". The second modulo keeps the result within 0 to 99 for negative years.
    const int yy = ((week.year % 100) + 100) % 100;
    return QStringLiteral("%1-%2").arg(yy, 2, 10, QLatin1Char('0')).arg(week.week, 2, 10, QLatin1Char('0'));
}

// Year is the ISO year as well, so it agrees with the batch label around New Year. A missing date
// leaves both cells missing.
IsoParts to_iso_parts(const Column &dates)
{
    IsoParts parts{Column("Year", ColumnKind::Number), Column("Batch", ColumnKind::Text)};
    parts.year.reserve(dates.size());
    parts.batch.reserve(dates.size());
    for (std::size_t r = 0; r < dates.size(); ++r) {
        const auto date = dates.date(r);
        if (!date) {
            parts.year.append_missing();
            parts.batch.append_missing();
            continue;
        }
        parts.year.append_number(iso_week(*date).year);
        parts.batch.append_text(iso_batch_label(*date).toStdString());
    }
    return parts;
}

// The match is exact in case and blanks: "NaN" and "nan" count, "NAN" does not. An animal whose ID
// is literally "NA" is therefore read as missing.
bool is_missing_marker(std::string_view text)
{
    static const char *const markers[] = {"#N/A", "#N/A N/A", "#NA", "-1.#IND", "-1.#QNAN", "-NaN", "-nan",
                                          "1.#IND", "1.#QNAN", "<NA>", "N/A", "NA", "NULL", "NaN",
                                          "None", "n/a", "nan", "null"};
    for (const char *marker : markers) {
        if (text == marker)
            return true;
    }
    return false;
}

Table read_first_sheet_as_text(const QString &path)
{
    const XlsxSheet sheet = read_excel_sheet(path, XlsxSheetChoice::First);
    const Table raw = xlsx_sheet_to_table(sheet, XlsxTableCells::AsText);
    std::vector<Column> columns;
    columns.reserve(raw.column_count());
    for (const Column &source : raw.columns()) {
        Column column(source.name(), ColumnKind::Text);
        column.reserve(source.size());
        for (std::size_t r = 0; r < source.size(); ++r) {
            const std::string_view text = source.text(r);
            // Empty text is tested separately because it is not in the marker list.
            if (source.is_missing(r) || text.empty() || is_missing_marker(text))
                column.append_missing();
            else
                column.append_text(text);
        }
        columns.push_back(std::move(column));
    }
    return Table(std::move(columns));
}

namespace {

const char *const MATING_COLUMNS[] = {COL_MATING, COL_BOAR, COL_SOW, COL_BREED};

// The column as text cells under a new name.
Column as_text_column(const Column &source, const std::string &name)
{
    Column column(name, ColumnKind::Text);
    column.reserve(source.size());
    for (std::size_t r = 0; r < source.size(); ++r) {
        const CellView cell = source.cell(r);
        if (cell.is_missing())
            column.append_missing();
        else if (cell.type == CellType::Text)
            column.append_text(cell.text);
        else
            column.append_text(cell_text(cell, cell.type == CellType::Date && cell.date.has_time()));
    }
    return column;
}

} // namespace

// Gives a table with no rows but the full set of columns, so code that looks up columns by name
// works before any data is loaded.
Table empty_mating_table()
{
    std::vector<Column> columns;
    for (const char *name : MATING_COLUMNS)
        columns.emplace_back(name, ColumnKind::Text);
    return Table(std::move(columns));
}

// Columns come out in the fixed mating order whatever their order in the source; absent ones are
// skipped, not created.
Table limit_to_mating_columns(const Table &table)
{
    std::vector<std::string> names;
    for (const char *name : MATING_COLUMNS) {
        if (table.has_column(name))
            names.emplace_back(name);
    }
    return table.select(names);
}

// Assigned names are looked up in the source by heading, so they must be spelled as they are
// there, and headings should be unique for the choice to be unambiguous.
Table build_mating_table(const Table &source, const ColumnMapping &mapping)
{
    static const std::pair<const char *, const char *> roles[] = {
        {"mating", COL_MATING}, {"boar", COL_BOAR}, {"sow", COL_SOW}, {"breed", COL_BREED}};
    std::vector<Column> columns;
    for (const auto &[key, canonical] : roles) {
        const QString assigned = mapping.value(QString::fromLatin1(key));
        if (!assigned.isEmpty()) {
            columns.push_back(as_text_column(source.column(assigned.toStdString()), canonical));
            continue;
        }
        // Only the breed is optional: it becomes the empty text, not missing.
        Column column(canonical, ColumnKind::Text);
        // One blank per source row keeps this column as long as the others. The branch does not
        // look at which role is unassigned, so required roles must be checked before the call.
        for (std::size_t r = 0; r < source.row_count(); ++r)
            column.append_text("");
        columns.push_back(std::move(column));
    }
    return Table(std::move(columns));
}

// A missing column and a missing cell both give nullopt, whereas an empty text cell gives an empty
// string; callers that treat blanks as absent must test for both.
std::optional<std::string> mating_key_text(const Table &table, const char *column, std::size_t row)
{
    const auto index = table.find_column(column);
    if (!index)
        return std::nullopt;
    const CellView cell = table.cell(row, *index);
    if (cell.is_missing())
        return std::nullopt;
    return cell.type == CellType::Text ? std::string(cell.text) : cell_text(cell);
}

} // namespace quellin
