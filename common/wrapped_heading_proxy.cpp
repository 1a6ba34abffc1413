#include "common/wrapped_heading_proxy.h"

namespace quellin {

QVariant WrappedHeadingProxy::headerData(int section, Qt::Orientation orientation, int role) const
{
    QVariant value = QIdentityProxyModel::headerData(section, orientation, role);
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return value;
    QString text = value.toString();
    // Only a part of two or more characters is worth a line of its own ("Relationship_r"
    // stays whole).
    for (int i = text.size() - 3; i > 0; --i)
        if (text[i] == QLatin1Char('_') && text[i + 1] != QLatin1Char('\n') && text[i + 2] != QLatin1Char('\n'))
            text.insert(i + 1, QLatin1Char('\n'));
    return text;
}

} // namespace quellin
