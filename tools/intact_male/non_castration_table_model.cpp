/*
 * Adapts a Table to Qt's model interface for display. set_table stores a copy and works out one
 * flag per column, which data then uses to write that column's numbers in one form. The view asks
 * for cells through data and for headings through headerData, and no cell is editable.
 */
#include "tools/intact_male/non_castration_table_model.h"

#include "common/table_view_model.h"
#include "core/number_format.h"

#include <cmath>

namespace quellin {

NonCastrationTableModel::NonCastrationTableModel(QObject *parent) : QAbstractTableModel(parent) {}

void NonCastrationTableModel::set_table(const Table &table)
{
    // The flags run parallel to the columns and data indexes them without a check, so both have to
    // change inside the reset, before the view asks again.
    beginResetModel();
    table_ = table;
    fractional_.clear();
    for (const Column &column : table_.columns())
        fractional_.push_back(is_fractional_column(column));
    endResetModel();
}

int NonCastrationTableModel::rowCount(const QModelIndex &parent) const
{
    // A flat table has no child rows, so a valid parent gives 0.
    return parent.isValid() ? 0 : static_cast<int>(table_.row_count());
}

int NonCastrationTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(table_.column_count());
}

QVariant NonCastrationTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    const Column &column = table_.column(static_cast<std::size_t>(index.column()));
    const auto row = static_cast<std::size_t>(index.row());
    if (const auto date = column.date(row))
        return qdate_text(*date);
    const bool fractional = fractional_[static_cast<std::size_t>(index.column())];
    if (const CellView cell = column.cell(row); cell.type == CellType::Number && std::isfinite(cell.number)) {
        // Indexes arrive with up to 17 digits; three decimals keep the columns narrow
        // enough to be seen. The exported workbook keeps every digit.
        const double shown = round_half_even(cell.number, 3);
        // A small negative value such as -0.0004 rounds to negative zero; that compares equal to
        // 0.0 and is replaced, so no minus sign shows.
        return QString::fromStdString(format_shortest(shown == 0.0 ? 0.0 : shown, fractional));
    }
    // Reached by texts, missing cells and numbers that are not finite.
    return plain_cell_text(column, row, fractional);
}

QVariant NonCastrationTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return section >= 0 && section < columnCount() ? table_.column(static_cast<std::size_t>(section)).qname()
                                                       : QVariant();
    return QString::number(section + 1);
}

Qt::ItemFlags NonCastrationTableModel::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

} // namespace quellin
