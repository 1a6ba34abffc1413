/*
 * Serves a fixed copy of a table to a view as plain text. The constructor decides for each column
 * whether whole numbers need ".0", and data() combines that flag with the cell's value; headings
 * come from the helper shared with TableViewModel.
 */
#include "common/preview_table_model.h"

#include "common/table_view_model.h"

namespace quellin {

PreviewTableModel::PreviewTableModel(const Table &table, QObject *parent) : QAbstractTableModel(parent), table_(table)
{
    // Done once, as the copy does not change afterwards; otherwise data() would scan a whole
    // column for each cell it returns.
    for (const Column &column : table_.columns())
        fractional_.push_back(is_fractional_column(column));
}

int PreviewTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(table_.row_count());
}

int PreviewTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(table_.column_count());
}

QVariant PreviewTableModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return QVariant();
    const auto column = static_cast<std::size_t>(index.column());
    return plain_cell_text(table_.column(column), static_cast<std::size_t>(index.row()), fractional_[column]);
}

QVariant PreviewTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    return table_header_data(table_, section, orientation, role);
}

Qt::ItemFlags PreviewTableModel::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

} // namespace quellin
