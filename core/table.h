#pragma once
#include "core/column.h"

#include <QStringList>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quellin {

// An in-memory table: named columns of equal length whose cells are text, numbers,
// dates (with optional time of day) or missing. Columns are kept by position; names
// need not be unique (CSV headers may repeat), and lookups by name take the first.
//
// Where the rest of the data-frame facility lives:
//   core/column.h          cells, Value, Column storage
//   core/column_convert.h  per-column conversion: to_number, to_date, to_text, trimmed
//   core/table_ops.h       sort, group_by, left_join, pivot, concat_rows, distinct rows
//   core/table_stats.h     sum, mean, min/max, std (sample/population), quantile, dense rank
//   core/csv_reader.h      CSV into a Table (all cells text)
//   core/result_table_writer.h  tab-separated result files
//
// Copying a Table is cheap for text (arenas are shared) and copies number/date arrays.
class Table {
public:
    Table() = default;
    // All columns must have the same length (std::invalid_argument otherwise).
    explicit Table(std::vector<Column> columns);

    std::size_t row_count() const { return rows_; }
    std::size_t column_count() const { return columns_.size(); }
    bool empty() const { return rows_ == 0; }

    const std::vector<Column> &columns() const { return columns_; }
    const Column &column(std::size_t index) const { return columns_.at(index); }
    Column &column(std::size_t index) { return columns_.at(index); }
    // By name; throws std::out_of_range naming the column when absent.
    const Column &column(std::string_view name) const;
    Column &column(std::string_view name);
    std::optional<std::size_t> find_column(std::string_view name) const;
    bool has_column(std::string_view name) const { return find_column(name).has_value(); }
    std::vector<std::string> column_names() const;
    QStringList qcolumn_names() const;

    CellView cell(std::size_t row, std::size_t column) const { return columns_.at(column).cell(row); }

    // ---- shape changes (column length must equal row_count(), except for the first
    // column added to a table without columns) ----
    void add_column(Column column);
    void insert_column(std::size_t position, Column column);
    // Replaces the first column of that name, or adds it at the end.
    void set_column(Column column);
    void remove_column(std::string_view name);
    void remove_column(std::size_t index);
    void rename_column(std::string_view old_name, std::string new_name);
    // Appends one row of cells, one per column, in column order.
    void append_row(const std::vector<Value> &cells);

    // ---- new tables ----
    Table select(const std::vector<std::string> &names) const;
    Table select(const std::vector<std::size_t> &positions) const;
    // Rows by index in the given order; NO_ROW gives a row of missing cells.
    Table take(const std::vector<std::size_t> &rows) const;
    // Rows whose mask entry is true, in order. The mask must have row_count() entries.
    Table filter(const std::vector<bool> &mask) const;
    Table head(std::size_t n) const;

private:
    void check_length(const Column &column) const;

    std::vector<Column> columns_;
    std::size_t rows_ = 0;
};

// Row indices 0..n-1, a starting point for orders and selections.
std::vector<std::size_t> all_rows(std::size_t n);

} // namespace quellin
