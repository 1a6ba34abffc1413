#pragma once
#include "core/table.h"

#include <QMap>
#include <QString>
#include <array>
#include <optional>
#include <string_view>

namespace quellin {

// The canonical mating-record columns.
inline constexpr const char *COL_MATING = "Mating Date";
inline constexpr const char *COL_BOAR = "Boar ID";
inline constexpr const char *COL_SOW = "Sow ID";
inline constexpr const char *COL_BREED = "Breed";

// Role key -> source column name, as the column-assignment dialog returns it. An
// optional role left unassigned has no entry.
using ColumnMapping = QMap<QString, QString>;

// Farm headings (often Korean) that name a canonical mating-record column.
struct AltName {
    const char *source;
    const char *canonical;
};
extern const std::array<AltName, 9> ALT_NAME_MAP;

// Headings that are keys of ALT_NAME_MAP (matched exactly) become their canonical name;
// everything else stays.
Table normalize_headers(Table table);

// The name a column is listed under: its heading, or "(column N)" (N counted from 1) when
// the heading is blank, so that it can be chosen and told apart.
QString column_display_name(const QString &heading, int index);

// Names a blank heading "(column N)" (N counted from 1), then gives later repeats of a
// heading a " (2)", " (3)" ... suffix, so every column can be chosen and told apart by
// name; the first keeps its name.
Table make_headings_unique(Table table);

// One cell as a date: a written date (ISO forms with or without time of day, and the
// other common layouts), else an Excel serial day number from 1 to 110000 counted from
// 1899-12-30, else nothing. Date cells stay as they are.
std::optional<DateTime> read_date_cell(const CellView &cell);
std::optional<DateTime> read_date_text(std::string_view text);

// The date reader over a column: a Date column of the same length and name; what cannot
// be read is missing. Never throws.
Column safe_to_datetime(const Column &column);

// ISO 8601 week-numbering year and the batch label "YY-WW".
QString iso_batch_label(DateTime date);
struct IsoParts {
    Column year;  // Number column "Year"
    Column batch; // Text column "Batch"
};
// For a column of dates without missing values (a missing date gives missing parts).
IsoParts to_iso_parts(const Column &dates);

// Texts that spreadsheet readers take as "no value" ("NA", "N/A", "NULL", "nan", ...).
bool is_missing_marker(std::string_view text);

// The first worksheet of an Excel workbook (.xlsx or .xls), headings from its first row,
// every cell as text, empty cells and missing-value markers missing. Throws FileError.
Table read_first_sheet_as_text(const QString &path);

// The four canonical mating-record columns, all text, without rows.
Table empty_mating_table();
// The canonical columns the table has, in canonical order.
Table limit_to_mating_columns(const Table &table);

// A record's cell as a key text: nullopt for a missing cell or absent column, so two
// missing cells compare equal.
std::optional<std::string> mating_key_text(const Table &table, const char *column, std::size_t row);
// A mating-record table from a source table and the "boar_usage" assignment: the
// assigned columns in canonical order; "Breed" the empty text in every row when no
// breed column was assigned. Throws std::out_of_range when an assigned column is absent.
Table build_mating_table(const Table &source, const ColumnMapping &mapping);

} // namespace quellin
