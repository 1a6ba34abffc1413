/*
 * Feeds a table view from shared pair results and a list of record numbers that sets which pairs
 * appear and in what order. set_rows exchanges both within one model reset; texts and colours are
 * then worked out from the record on request. The number in the first column is the position in
 * the list, not the record number.
 */
#include "tools/inbreeding/inb_table_model.h"

namespace quellin {

InbTableModel::InbTableModel(QObject *parent) : QAbstractTableModel(parent), headings_(pair_grid_headings()) {}

void InbTableModel::set_rows(std::shared_ptr<const ComputedPairs> pairs, std::vector<std::size_t> records)
{
    beginResetModel();
    pairs_ = std::move(pairs);
    // Without pairs the list is emptied too, so there are no rows and data never reaches the null
    // pointer.
    records_ = pairs_ ? std::move(records) : std::vector<std::size_t>();
    endResetModel();
}

QStringList InbTableModel::row_texts(int row) const
{
    // Neither the row nor pairs_ is checked here; row must lie between 0 and rowCount() - 1.
    const auto texts = pair_row(*pairs_, records_[static_cast<std::size_t>(row)], static_cast<std::size_t>(row) + 1);
    return QStringList(texts.begin(), texts.end());
}

int InbTableModel::rowCount(const QModelIndex &parent) const
{
    // Cells have no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : static_cast<int>(records_.size());
}

int InbTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : PAIR_COLUMNS;
}

QColor InbTableModel::advice_color(const QString &advice)
{
    // The first match wins, so the order ranks the warnings. The search is case-sensitive.
    if (advice.contains(QLatin1String("Do not mate")))
        return DO_NOT_MATE_COLOR;
    if (advice.contains(QLatin1String("Same line")))
        return SAME_LINE_COLOR;
    if (advice.contains(QLatin1String("Caution")))
        return CAUTION_COLOR;
    return {};
}

QVariant InbTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= PAIR_COLUMNS)
        return {};
    const std::size_t record = records_[static_cast<std::size_t>(index.row())];
    if (role == Qt::DisplayRole) {
        // Answered directly, which spares building the whole row's texts for a number.
        if (index.column() == 0)
            return QString::number(index.row() + 1);
        return pair_row(*pairs_, record, static_cast<std::size_t>(index.row()) + 1)[static_cast<std::size_t>(index.column())];
    }
    if (role == Qt::ForegroundRole) {
        const CandidateInfo &s = pairs_->sire(record);
        const CandidateInfo &d = pairs_->dam(record);
        const QColor color = advice_color(pair_advice(pairs_->f(record), s.line, d.line));
        // An empty variant leaves the text in the view's own colour. The column plays no part, so
        // a row has one colour throughout.
        return color.isValid() ? QVariant(color) : QVariant();
    }
    return {};
}

QVariant InbTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return section >= 0 && section < headings_.size() ? QVariant(headings_[section]) : QVariant();
    return QString::number(section + 1);
}

Qt::ItemFlags InbTableModel::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

} // namespace quellin
