#pragma once
#include <QIdentityProxyModel>

namespace quellin {

// Shows the source model as it is, except that column headings break after each "_"
// ("Sire_" / "Breed"): a column of short values is then as narrow as its longest heading
// part, so more columns are in view. Only the displayed heading changes.
class WrappedHeadingProxy : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
};

} // namespace quellin
