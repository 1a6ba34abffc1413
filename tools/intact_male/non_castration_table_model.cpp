#include "tools/intact_male/non_castration_table_model.h"

#include "common/table_view_model.h"

namespace quellin {

NonCastrationTableModel::NonCastrationTableModel(QObject *parent) : QAbstractTableModel(parent) {}

void NonCastrationTableModel::set_table(const Table &table)
{
    beginResetModel();
    table_ = table;
    fractional_.clear();
    for (const Column &column : table_.columns())
        fractional_.push_back(is_fractional_column(column));
    endResetModel();
}

int NonCastrationTableModel::rowCount(const QModelIndex &parent) const
{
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
    return plain_cell_text(column, row, fractional_[static_cast<std::size_t>(index.column())]);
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
