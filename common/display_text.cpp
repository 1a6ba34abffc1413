/*
 * Escapes data texts for Qt's two special readings: markup, and "&" as shortcut marker ("A&B"
 * becomes "A&&B").
 */
#include "common/display_text.h"

namespace quellin {

QString chart_text(const QString &text) { return text.toHtmlEscaped(); }

QString mnemonic_safe(const QString &text)
{
    QString out = text;
    return out.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace quellin
