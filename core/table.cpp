/*
 * Holds columns side by side and keeps one invariant: each column is rows_ cells long. Columns
 * enter through insert_column() or set_column(), which check the length, while take() builds equal
 * lengths directly. Row selections such as filter() and head() are reduced to a list of row
 * indices and handed to take(). rows_ is stored apart from the columns, so a table without columns
 * can still have a row count.
 */
#include "core/table.h"

#include <numeric>
#include <stdexcept>

namespace quellin {

std::vector<std::size_t> all_rows(std::size_t n)
{
    std::vector<std::size_t> rows(n);
    std::iota(rows.begin(), rows.end(), std::size_t{0});
    return rows;
}

Table::Table(std::vector<Column> columns)
{
    for (auto &c : columns)
        add_column(std::move(c));
}

void Table::check_length(const Column &column) const
{
    // A table without columns accepts any length, whatever rows_ holds; the new column then sets
    // the count.
    if (!columns_.empty() && column.size() != rows_)
        throw std::invalid_argument("Column '" + column.name() + "' has " + std::to_string(column.size())
                                    + " rows, the table " + std::to_string(rows_));
}

const Column &Table::column(std::string_view name) const
{
    const auto i = find_column(name);
    if (!i)
        throw std::out_of_range("No column named '" + std::string(name) + "'");
    return columns_[*i];
}

// The caller can change the column through this reference but must leave its length equal to
// row_count().
Column &Table::column(std::string_view name)
{
    const auto i = find_column(name);
    if (!i)
        throw std::out_of_range("No column named '" + std::string(name) + "'");
    return columns_[*i];
}

std::optional<std::size_t> Table::find_column(std::string_view name) const
{
    // Searches from the left, so of two columns with the same name the first is found.
    for (std::size_t i = 0; i < columns_.size(); ++i)
        if (columns_[i].name() == name)
            return i;
    return std::nullopt;
}

std::vector<std::string> Table::column_names() const
{
    std::vector<std::string> names;
    names.reserve(columns_.size());
    for (const auto &c : columns_)
        names.push_back(c.name());
    return names;
}

QStringList Table::qcolumn_names() const
{
    QStringList names;
    for (const auto &c : columns_)
        names << c.qname();
    return names;
}

void Table::add_column(Column column)
{
    insert_column(columns_.size(), std::move(column));
}

void Table::insert_column(std::size_t position, Column column)
{
    check_length(column);
    if (columns_.empty())
        rows_ = column.size();
    // A position past the end means "append".
    if (position > columns_.size())
        position = columns_.size();
    columns_.insert(columns_.begin() + static_cast<std::ptrdiff_t>(position), std::move(column));
}

void Table::set_column(Column column)
{
    if (const auto i = find_column(column.name())) {
        // A lone column has no others to match, so its replacement may have another length: 5 rows
        // replaced by 8 makes rows_ 8.
        if (columns_.size() > 1)
            check_length(column);
        columns_[*i] = std::move(column);
        rows_ = columns_[*i].size();
        return;
    }
    add_column(std::move(column));
}

void Table::remove_column(std::string_view name)
{
    const auto i = find_column(name);
    if (!i)
        throw std::out_of_range("No column named '" + std::string(name) + "'");
    remove_column(*i);
}

void Table::remove_column(std::size_t index)
{
    // The index must be below column_count(). rows_ is kept even when the last column goes.
    columns_.erase(columns_.begin() + static_cast<std::ptrdiff_t>(index));
}

void Table::rename_column(std::string_view old_name, std::string new_name)
{
    // The new name may equal that of another column; lookups then find the leftmost.
    column(old_name).set_name(std::move(new_name));
}

void Table::append_row(const std::vector<Value> &cells)
{
    // Checked before any column grows, so a row of the wrong width leaves the table unchanged.
    if (cells.size() != columns_.size())
        throw std::invalid_argument("append_row: " + std::to_string(cells.size()) + " cells for "
                                    + std::to_string(columns_.size()) + " columns");
    for (std::size_t c = 0; c < columns_.size(); ++c)
        columns_[c].append(cells[c]);
    ++rows_;
}

Table Table::select(const std::vector<std::string> &names) const
{
    Table out;
    for (const auto &n : names)
        out.add_column(column(n));
    // Needed when `names` is empty: the result has no columns but keeps the row count.
    out.rows_ = rows_;
    return out;
}

Table Table::select(const std::vector<std::size_t> &positions) const
{
    Table out;
    for (std::size_t p : positions)
        out.add_column(columns_.at(p));
    out.rows_ = rows_;
    return out;
}

Table Table::take(const std::vector<std::size_t> &rows) const
{
    Table out;
    // Pushed directly, since taking the same row list from each column gives equal lengths. A row
    // may be listed more than once.
    for (const auto &c : columns_)
        out.columns_.push_back(c.take(rows));
    out.rows_ = rows.size();
    return out;
}

Table Table::filter(const std::vector<bool> &mask) const
{
    if (mask.size() != rows_)
        throw std::invalid_argument("filter: mask of " + std::to_string(mask.size()) + " entries for "
                                    + std::to_string(rows_) + " rows");
    std::vector<std::size_t> rows;
    for (std::size_t i = 0; i < mask.size(); ++i)
        if (mask[i])
            rows.push_back(i);
    return take(rows);
}

Table Table::head(std::size_t n) const
{
    // Asking for more rows than there are gives the whole table.
    return take(all_rows(std::min(n, rows_)));
}

} // namespace quellin
