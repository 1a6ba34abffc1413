#pragma once
#include "mating/mating_import.h"
#include "core/table.h"

#include <QString>
#include <QStringList>
#include <array>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace quellin {

// Headings of the due list template, and the columns of the due list in this order.
extern const std::array<const char *, 8> DUE_TEMPLATE_COLS;
// Headings of the selection list template (the evaluation's selection list columns).
extern const std::array<const char *, 29> SEL_TEMPLATE_COLS;
inline constexpr const char *DUE_DATE_COL = "Due Date";

// Reads a due or selection list: ".xlsx" as its first worksheet with typed cells, ".csv"
// as UTF-8 text with the CP949 fallback. Missing-value markers and empty cells are missing;
// repeated headings get a numbered suffix. Throws std::runtime_error for other extensions.
Table read_list_file(const QString &path);

// The due list from a source table and the "due" column assignment: the columns of
// DUE_TEMPLATE_COLS (texts trimmed, "Parity" a number, the two dates as dates). Throws
// std::runtime_error when an assigned column is absent or no due date can be read.
Table build_due_list(const Table &source, const ColumnMapping &mapping);

// The distinct non-empty breeds of a due list, sorted, after "All".
QStringList due_breed_choices(const Table &due_list);

// Animal ID -> selection index (NaN when the index is not numeric), one entry per animal,
// in the order of the rows kept.
struct SelectionMap {
    std::vector<std::string> animals;
    std::vector<double> indexes;

    std::size_t size() const { return animals.size(); }
    std::optional<double> index_of(const std::string &animal) const;
    void add(std::string animal, double index);

private:
    std::unordered_map<std::string, std::size_t> position_;
};

// The map from a source table and the "selection" column assignment. Each animal keeps
// its latest row: by end date when one is assigned and readable, else by test week, else
// the last row in file order; an undated row of an animal counts as its latest.
SelectionMap build_selection_map(const Table &source, const ColumnMapping &mapping);

// The first `limit` entries as the columns "animal" and "Index".
Table selection_preview(const SelectionMap &map, std::size_t limit = 200);

// A cell as trimmed text: numbers in their shortest form, dates as YYYY-MM-DD, missing "".
std::string cell_trimmed_text(const CellView &cell);
// A cell as a number: numbers as they are, texts that read as a number; otherwise NaN.
double cell_number(const CellView &cell);

} // namespace quellin
