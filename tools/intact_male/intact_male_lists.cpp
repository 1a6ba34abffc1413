/*
 * Reads .xlsx and .csv lists and turns them, by a mapping of roles to headings, into a due list
 * with fixed columns or into a map from animal ID to selection index. read_list_file cleans the
 * raw table first; build_due_list and build_selection_map then look up their columns with
 * assigned() and convert cells one by one. Unusable cells become empty text, NaN or a missing date
 * instead of stopping the import, while missing required data throws std::runtime_error.
 */
#include "tools/intact_male/intact_male_lists.h"

#include "core/column_convert.h"
#include "core/csv_reader.h"
#include "core/text_codec.h"
#include "core/xlsx_reader.h"
#include "core/xlsx_table.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <stdexcept>

namespace quellin {

// build_due_list addresses these headings by position, so reordering them means changing the
// indexes there too, including the due date check on position 6.
const std::array<const char *, 8> DUE_TEMPLATE_COLS{"Sow Pedigree ID",   "Sow Ear Notch",  "Parity",
                                                     "Semen Pedigree ID", "Semen Ear Notch", "Mating Date",
                                                     DUE_DATE_COL,        "Breed"};

// The size is part of the type. Removing a heading without lowering 29 would leave a null pointer
// in the last place.
const std::array<const char *, 29> SEL_TEMPLATE_COLS{
    "animal_renum", "ani_notch", "animal", "sire_notch", "sire",    "dam_notch", "dam",    "brd",
    "sex",          "birth_date", "end_date", "test_week", "icoef", "test_age",  "bf_bv",  "D90_bv",
    "loin_bv",      "nba_bv",    "std_bv", "birth_wt",   "end_wt", "adg",       "a_bf",   "loin",
    "age90",        "Index",     "type_A", "type_B",     "type_C"};

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Empty texts and missing-value markers become missing cells.
Table blank_markers(Table table)
{
    for (std::size_t c = 0; c < table.column_count(); ++c) {
        Column &column = table.column(c);
        for (std::size_t r = 0; r < column.size(); ++r) {
            if (column.type_at(r) != CellType::Text)
                continue;
            // `text` is only a view, so it is tested before the cell is overwritten and not used
            // afterwards.
            const std::string_view text = column.text(r);
            if (text.empty() || is_missing_marker(text))
                column.set(r, CellView{});
        }
    }
    return table;
}

// Keeps two cases apart: a role that was left unassigned gives nullptr, which the column builders
// accept, while an assigned heading that the table lacks throws. The pointer refers into `source`
// and is valid only as long as that table is.
const Column *assigned(const Table &source, const ColumnMapping &mapping, const char *key)
{
    const QString name = mapping.value(QString::fromUtf8(key));
    if (name.isEmpty())
        return nullptr;
    const auto index = source.find_column(name.toStdString());
    if (!index)
        throw std::runtime_error("Column not found: " + name.toStdString());
    return &source.column(*index);
}

// Builds a column of exactly `rows` cells even without a source, so that the columns of the
// finished table have equal length.
Column text_column(const char *name, const Column *source, std::size_t rows)
{
    Column out(name, ColumnKind::Text);
    out.reserve(rows);
    for (std::size_t r = 0; r < rows; ++r)
        out.append_text(source ? cell_trimmed_text(source->cell(r)) : std::string());
    return out;
}

Column number_column(const char *name, const Column *source, std::size_t rows)
{
    Column out(name, ColumnKind::Number);
    out.reserve(rows);
    for (std::size_t r = 0; r < rows; ++r)
        out.append_number(source ? cell_number(source->cell(r)) : NaN);
    return out;
}

// Dates that can't be read are appended as missing and not skipped, which keeps the rows aligned
// and lets the caller count them.
Column date_column(const char *name, const Column *source, std::size_t rows)
{
    Column out(name, ColumnKind::Date);
    out.reserve(rows);
    for (std::size_t r = 0; r < rows; ++r) {
        const auto date = source ? read_date_cell(source->cell(r)) : std::nullopt;
        if (date)
            out.append_date(*date);
        else
            out.append_missing();
    }
    return out;
}

// One input row reduced to what the choice of the latest needs. `index` may be NaN, and within one
// run the keys are all dates or all weeks.
struct SelectionRow {
    std::string animal;
    double index;
    std::optional<double> order_key; // end date in seconds or test week
};

// Keeps the last row of each animal; with `by_key`, rows are first ordered by animal and
// key ascending, rows without a key after the keyed ones (stable).
SelectionMap keep_latest(std::vector<SelectionRow> rows, bool by_key)
{
    if (by_key) {
        // The sort is stable so that equal keys keep their order in the file and the later row
        // wins. Weeks 12, 14, 14 with indexes 90, 95, 97 leave 97.
        std::stable_sort(rows.begin(), rows.end(), [](const SelectionRow &a, const SelectionRow &b) {
            if (a.animal != b.animal)
                return a.animal < b.animal;
            if (!a.order_key || !b.order_key)
                return a.order_key.has_value() && !b.order_key.has_value();
            return *a.order_key < *b.order_key;
        });
    }
    std::unordered_map<std::string, std::size_t> last;
    for (std::size_t i = 0; i < rows.size(); ++i)
        last[rows[i].animal] = i;
    SelectionMap map;
    // Survivors are added in the order of their last rows: without keys, animals A, B, A give B
    // and then A.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (last[rows[i].animal] == i)
            map.add(rows[i].animal, rows[i].index);
    }
    return map;
}

} // namespace

// Gives an ID or label as text. Missing cells and blank text both come out empty, which callers
// treat as no value; dates show a time only if they carry one.
std::string cell_trimmed_text(const CellView &cell)
{
    switch (cell.type) {
    case CellType::Missing:
        return {};
    case CellType::Text:
        return std::string(trim_view(cell.text));
    case CellType::Date:
        return cell_text(cell, cell.date.has_time());
    case CellType::Number:
        break;
    }
    return cell_text(cell);
}

// NaN stands for everything that is not a number: missing cells, dates and text that can't be
// parsed. Callers test for it with std::isnan.
double cell_number(const CellView &cell)
{
    if (cell.type == CellType::Number)
        return cell.number;
    if (cell.type == CellType::Text) {
        if (const auto value = parse_number(cell.text))
            return *value;
    }
    return NaN;
}

// Chooses the reader by the lower-cased suffix, so "LIST.XLSX" works, and throws for other types,
// .xls included. Headings are made unique because columns are later looked up by heading.
Table read_list_file(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    Table table;
    if (suffix == QLatin1String("xlsx")) {
        table = xlsx_sheet_to_table(read_excel_sheet(path, XlsxSheetChoice::First), XlsxTableCells::AsRead);
    } else if (suffix == QLatin1String("csv")) {
        CsvOptions options;
        options.cp949_fallback = true;
        table = read_csv_file(path, options);
    } else {
        throw std::runtime_error("Unsupported file type. Please use .xlsx or .csv");
    }
    return make_headings_unique(blank_markers(std::move(table)));
}

Table build_due_list(const Table &source, const ColumnMapping &mapping)
{
    const std::size_t rows = source.row_count();
    std::vector<Column> columns;
    columns.push_back(text_column(DUE_TEMPLATE_COLS[0], assigned(source, mapping, "sow_ped"), rows));
    columns.push_back(text_column(DUE_TEMPLATE_COLS[1], assigned(source, mapping, "sow_notch"), rows));
    columns.push_back(number_column(DUE_TEMPLATE_COLS[2], assigned(source, mapping, "parity"), rows));
    columns.push_back(text_column(DUE_TEMPLATE_COLS[3], assigned(source, mapping, "semen_ped"), rows));
    columns.push_back(text_column(DUE_TEMPLATE_COLS[4], assigned(source, mapping, "semen_notch"), rows));
    columns.push_back(date_column(DUE_TEMPLATE_COLS[5], assigned(source, mapping, "mating_date"), rows));
    columns.push_back(date_column(DUE_TEMPLATE_COLS[6], assigned(source, mapping, "due_date"), rows));
    columns.push_back(text_column(DUE_TEMPLATE_COLS[7], assigned(source, mapping, "breed"), rows));
    // Single unreadable dates are accepted, but one readable date is the minimum. An unassigned
    // due date column and a source without rows also end here, the latter because 0 missing equals
    // 0 rows.
    if (columns[6].missing_count() == rows)
        throw std::runtime_error("Could not parse any Due Dates. Use YYYY-MM-DD format.");
    return Table(std::move(columns));
}

// The set removes duplicates and sorts, so " Y", "L", "Y" give All, L, Y. The comparison is
// case-sensitive. The table must have a Breed column, as build_due_list produces.
QStringList due_breed_choices(const Table &due_list)
{
    std::set<std::string> breeds;
    const Column &breed = due_list.column("Breed");
    for (std::size_t r = 0; r < breed.size(); ++r) {
        const std::string text(trim_view(breed.text(r)));
        if (!text.empty())
            breeds.insert(text);
    }
    QStringList out{QStringLiteral("All")};
    for (const std::string &b : breeds)
        out << QString::fromStdString(b);
    return out;
}

// An unknown animal and one whose stored index is NaN give the same answer, so a caller never
// receives NaN. IDs must match exactly, in the trimmed form used when the map was built.
std::optional<double> SelectionMap::index_of(const std::string &animal) const
{
    const auto it = position_.find(animal);
    if (it == position_.end() || std::isnan(indexes[it->second]))
        return std::nullopt;
    return indexes[it->second];
}

void SelectionMap::add(std::string animal, double index)
{
    // position_ holds the place of an animal in the parallel lists `animals` and `indexes`; size()
    // is the place about to be filled. A repeated animal keeps its place and takes the new index:
    // A 90, B 80, A 95 leaves A 95, B 80.
    const auto [it, fresh] = position_.emplace(animal, animals.size());
    if (!fresh) {
        indexes[it->second] = index;
        return;
    }
    animals.push_back(std::move(animal));
    indexes.push_back(index);
}

SelectionMap build_selection_map(const Table &source, const ColumnMapping &mapping)
{
    const Column *animal = assigned(source, mapping, "animal");
    const Column *index = assigned(source, mapping, "index");
    const Column *end_date = assigned(source, mapping, "end_date");
    const Column *test_week = assigned(source, mapping, "test_week");
    if (!animal || !index)
        throw std::runtime_error("Animal ID and Index columns must be assigned.");

    // These three lists run in parallel. Rows without an ID are skipped before anything is pushed,
    // so position i means the same row in each.
    std::vector<SelectionRow> rows;
    std::vector<std::optional<double>> ends;
    std::vector<std::optional<double>> weeks;
    for (std::size_t r = 0; r < source.row_count(); ++r) {
        std::string id = cell_trimmed_text(animal->cell(r));
        if (id.empty())
            continue;
        rows.push_back({std::move(id), cell_number(index->cell(r)), std::nullopt});
        std::optional<double> end;
        if (end_date) {
            if (const auto date = read_date_cell(end_date->cell(r)))
                end = static_cast<double>(date->seconds);
        }
        ends.push_back(end);
        std::optional<double> week;
        if (test_week) {
            const double w = cell_number(test_week->cell(r));
            if (!std::isnan(w))
                week = w;
        }
        weeks.push_back(week);
    }
    auto any = [](const std::vector<std::optional<double>> &keys) {
        return std::any_of(keys.begin(), keys.end(), [](const auto &k) { return k.has_value(); });
    };
    // One kind of key is chosen for the whole list, because seconds and week numbers can't be
    // compared. A single readable end date is enough to use dates, even if all rows have a week.
    const std::vector<std::optional<double>> *keys = nullptr;
    if (end_date && any(ends))
        keys = &ends;
    else if (test_week && any(weeks))
        keys = &weeks;
    if (keys) {
        for (std::size_t i = 0; i < rows.size(); ++i)
            rows[i].order_key = (*keys)[i];
    }
    // Without any key the file order decides, and the last row of an animal is kept.
    return keep_latest(std::move(rows), keys != nullptr);
}

// Shows the first entries in map order. A limit above the map's size is cut to that size, so an
// empty map gives two empty columns.
Table selection_preview(const SelectionMap &map, std::size_t limit)
{
    const std::size_t n = std::min(limit, map.size());
    Column animal("animal", ColumnKind::Text);
    Column index("Index", ColumnKind::Number);
    for (std::size_t i = 0; i < n; ++i) {
        animal.append_text(map.animals[i]);
        index.append_number(map.indexes[i]);
    }
    return Table({std::move(animal), std::move(index)});
}

} // namespace quellin
