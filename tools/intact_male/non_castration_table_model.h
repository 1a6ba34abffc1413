#pragma once
#include "core/table.h"

#include <QAbstractTableModel>
#include <vector>

namespace quellin {

// Read-only view of the intact male window's tables: dates as YYYY-MM-DD, other cells in
// their plain text form, missing cells empty.
class NonCastrationTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit NonCastrationTableModel(QObject *parent = nullptr);

    void set_table(const Table &table);
    const Table &table() const { return table_; }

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
