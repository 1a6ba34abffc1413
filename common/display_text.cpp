#include "common/display_text.h"

namespace quellin {

QString chart_text(const QString &text) { return text.toHtmlEscaped(); }

QString mnemonic_safe(const QString &text)
{
    QString out = text;
    return out.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

QString column_display_name(const QString &heading, int index)
{
    if (!heading.trimmed().isEmpty())
        return heading;
    return QStringLiteral("(column %1)").arg(index + 1);
}

} // namespace quellin
