#pragma once

#include "core/table.h"

#include <QAbstractTableModel>

namespace quellin {

// The display text of one cell: dates as YYYY-MM-DD, numbers in their shortest form with
// a point, a trailing midnight time removed.
QString aic_display_text(const CellView &cell);

// Read-only view of a copy of a table (result and ranking tables).
class AICTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit AICTableModel(QObject *parent = nullptr);
    void set_table(const Table &table);
    const Table &table() const { return table_; }
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    Table table_;
};

// The preview of the column-select dialog: shows the table it is given without copying.
class AICPreviewModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit AICPreviewModel(const Table &table, QObject *parent = nullptr);
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    const Table &table_;
};

} // namespace quellin
