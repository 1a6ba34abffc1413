/*
 * Two read-only Qt models that show a table as text. Both hand their data and header calls to the
 * same two static functions, so cells look alike in either. They differ in ownership: one keeps a
 * copy that can be replaced, the other a reference fixed at construction.
 */
#include "tools/ai_center/aic_table_model.h"

#include "core/number_format.h"
#include "tools/ai_center/aic_data.h"
#include "tools/ai_center/aic_html_report.h"

#include <cmath>

namespace quellin {

// NaN is shown as blank, just like a missing cell.
QString aic_display_text(const CellView &cell)
{
    switch (cell.type) {
    case CellType::Missing:
        return QString();
    case CellType::Date:
        return QString::fromStdString(format_date(cell.date));
    case CellType::Number:
        return std::isnan(cell.number) ? QString() : QString::fromStdString(aic_number_text(cell.number));
    case CellType::Text:
        break;
    }
    return QString::fromStdString(aic_strip_midnight(std::string(cell.text)));
}

// Columns show their names and rows count from 1, so row section 0 reads "1". A column section out
// of range gives an empty value.
static QVariant header_of(const Table &t, int section, Qt::Orientation o, int role)
{
    if (role != Qt::DisplayRole)
        return {};
    if (o == Qt::Horizontal)
        return section >= 0 && section < static_cast<int>(t.column_count()) ? t.column(static_cast<std::size_t>(section)).qname()
                                                                           : QVariant();
    return section + 1;
}

static QVariant data_of(const Table &t, const QModelIndex &index, int role)
{
    if (role != Qt::DisplayRole || !index.isValid())
        return {};
    return aic_display_text(t.cell(static_cast<std::size_t>(index.row()), static_cast<std::size_t>(index.column())));
}

AICTableModel::AICTableModel(QObject *parent) : QAbstractTableModel(parent) {}

void AICTableModel::set_table(const Table &table)
{
    // The reset calls must enclose the assignment: attached views then drop their old indexes and
    // ask for the new row and column counts.
    beginResetModel();
    table_ = table;
    endResetModel();
}

int AICTableModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a cell, and cells of a flat table have no children.
    return parent.isValid() ? 0 : static_cast<int>(table_.row_count());
}

int AICTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(table_.column_count());
}

QVariant AICTableModel::data(const QModelIndex &index, int role) const { return data_of(table_, index, role); }

QVariant AICTableModel::headerData(int section, Qt::Orientation o, int role) const
{
    return header_of(table_, section, o, role);
}

// Only a reference is kept, so the table must outlive the model and shouldn't change while a view
// shows it, as no change signal is sent.
AICPreviewModel::AICPreviewModel(const Table &table, QObject *parent) : QAbstractTableModel(parent), table_(table) {}

int AICPreviewModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(table_.row_count());
}

int AICPreviewModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(table_.column_count());
}

QVariant AICPreviewModel::data(const QModelIndex &index, int role) const { return data_of(table_, index, role); }

QVariant AICPreviewModel::headerData(int section, Qt::Orientation o, int role) const
{
    return header_of(table_, section, o, role);
}

} // namespace quellin
