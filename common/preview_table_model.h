#pragma once
#include "core/table.h"

#include <QAbstractTableModel>
#include <vector>

namespace quellin {

// The dialog's preview: the first rows of a source table, plain text, never changed.
class PreviewTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit PreviewTableModel(const Table &table, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    Table table_;
    std::vector<bool> fractional_;
};

} // namespace quellin
