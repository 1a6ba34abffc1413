#pragma once
#include "kinship/pair_records.h"

#include <QAbstractTableModel>
#include <QColor>
#include <memory>
#include <vector>

namespace quellin {

// The calculator's grid: twelve fixed columns over the shown pair records. Texts are made
// when a cell is drawn, so a grid of millions of rows holds only record numbers.
class InbTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static inline const QColor DO_NOT_MATE_COLOR{255, 80, 80};
    static inline const QColor SAME_LINE_COLOR{255, 165, 0};
    static inline const QColor CAUTION_COLOR{255, 200, 50};

    explicit InbTableModel(QObject *parent = nullptr);

    // Resets the model.
    void set_rows(std::shared_ptr<const ComputedPairs> pairs, std::vector<std::size_t> records);
    void clear() { set_rows(nullptr, {}); }
    const std::vector<std::size_t> &records() const { return records_; }
    const ComputedPairs *pairs() const { return pairs_.get(); }
    QStringList row_texts(int row) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // The row colour chosen from an advice text; invalid for the view's own colour.
    static QColor advice_color(const QString &advice);

private:
    std::shared_ptr<const ComputedPairs> pairs_;
    std::vector<std::size_t> records_;
    QStringList headings_;
};

} // namespace quellin
