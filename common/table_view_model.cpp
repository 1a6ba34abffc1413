/*
 * Turns table cells into display text and serves them through a read-only model that can colour
 * rows by a threshold. The free functions hold the formatting rules and are usable without the
 * model. The model keeps its own table plus two things derived from it, the fractional flags and
 * the position of the highlight column. _scan_columns() rebuilds both, so it has to run after each
 * change of the table and before a view reads from it.
 */
#include "common/table_view_model.h"

#include "core/column_convert.h"
#include "core/number_format.h"

#include <cmath>

namespace quellin {

bool is_fractional_column(const Column &column)
{
    if (column.kind() != ColumnKind::Number)
        return false;
    for (const double v : column.number_data()) {
        // NaN marks a missing number here. A column of 30 and 12 is not fractional, 30 and NaN is,
        // and so is 30 and 12.5; an empty column or an infinity alone does not count.
        if (std::isnan(v) || (std::isfinite(v) && v != std::trunc(v)))
            return true;
    }
    return false;
}

QString plain_cell_text(const Column &column, std::size_t row, bool force_point)
{
    const CellView cell = column.cell(row);
    switch (cell.type) {
    case CellType::Missing:
        return QString();
    case CellType::Text:
        return QString::fromUtf8(cell.text.data(), static_cast<int>(cell.text.size()));
    case CellType::Number:
        return QString::fromStdString(format_shortest(cell.number, force_point));
    case CellType::Date:
        return QString::fromStdString(format_date_time(cell.date));
    }
    return QString();
}

QString display_cell_text(const Column &column, std::size_t row, bool force_point)
{
    if (column.kind() == ColumnKind::Date) {
        const auto date = column.date(row);
        return date ? QString::fromStdString(format_date(*date)) : QString();
    }
    return plain_cell_text(column, row, force_point);
}

std::optional<long long> cell_as_integer(const CellView &cell)
{
    if (cell.type == CellType::Number) {
        // The limit lies just below the largest long long, about 9.22e18, because casting a double
        // outside the range is undefined behaviour. Within it, 2.7 gives 2 and -2.7 gives -2.
        if (!std::isfinite(cell.number) || std::fabs(cell.number) > 9e18)
            return std::nullopt;
        return static_cast<long long>(std::trunc(cell.number));
    }
    if (cell.type != CellType::Text)
        return std::nullopt;
    // Unlike a number cell, a text with decimals is rejected rather than truncated: " 12 " gives
    // 12, while "12.5", an empty text and an overflowing value give nullopt.
    bool ok = false;
    const long long value = QString::fromUtf8(cell.text.data(), static_cast<int>(cell.text.size()))
                                .trimmed()
                                .toLongLong(&ok);
    return ok ? std::optional<long long>(value) : std::nullopt;
}

TableViewModel::TableViewModel(const Table &table, const QString &highlight_column, int threshold, QObject *parent)
    : QAbstractTableModel(parent), table_(table), highlight_(highlight_column), threshold_(threshold)
{
    _scan_columns();
}

void TableViewModel::_scan_columns()
{
    fractional_.clear();
    for (const Column &column : table_.columns())
        fractional_.push_back(is_fractional_column(column));
    highlight_index_.reset();
    if (!highlight_.isEmpty())
        highlight_index_ = table_.find_column(highlight_.toStdString());
}

void TableViewModel::set_table(const Table &table)
{
    // The table and its derived flags change together between begin and end, so views never
    // combine new rows with old flags.
    beginResetModel();
    table_ = table;
    _scan_columns();
    endResetModel();
}

void TableViewModel::set_threshold(int threshold)
{
    threshold_ = threshold;
    // The whole table is announced because the colour applies to entire rows. An empty table is
    // skipped, as it has no valid corner indexes.
    if (!highlight_.isEmpty() && table_.row_count() > 0 && table_.column_count() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), {Qt::ForegroundRole});
}

bool TableViewModel::is_highlighted(int row) const
{
    if (!highlight_index_ || row < 0 || static_cast<std::size_t>(row) >= table_.row_count())
        return false;
    const auto value = cell_as_integer(table_.cell(static_cast<std::size_t>(row), *highlight_index_));
    // Compares the truncated value: with a threshold of 3, a cell of 3 is highlighted and one of
    // 2.9, taken as 2, is not. An unreadable cell never is.
    return value && *value >= threshold_;
}

int TableViewModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(table_.row_count());
}

int TableViewModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(table_.column_count());
}

QVariant TableViewModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return QVariant();
    const auto column = static_cast<std::size_t>(index.column());
    if (role == Qt::DisplayRole)
        return display_cell_text(table_.column(column), static_cast<std::size_t>(index.row()), fractional_[column]);
    if (role == Qt::ForegroundRole && is_highlighted(index.row()))
        return HIGHLIGHT_COLOR;
    return QVariant();
}

QVariant table_header_data(const Table &table, int section, Qt::Orientation orientation, int role)
{
    if (role != Qt::DisplayRole)
        return QVariant();
    if (orientation == Qt::Horizontal)
        return section >= 0 && static_cast<std::size_t>(section) < table.column_count()
            ? QVariant(table.column(static_cast<std::size_t>(section)).qname())
            : QVariant();
    // Row numbers are not checked against the table, so section 0 simply gives "1".
    return QString::number(section + 1);
}

QVariant TableViewModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    return table_header_data(table_, section, orientation, role);
}

Qt::ItemFlags TableViewModel::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

} // namespace quellin
