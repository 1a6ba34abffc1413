#include "common/fonts.h"

#include "core/number_format.h"

#include <QStringList>

namespace quellin {

void install_font_fallbacks()
{
    const QString korean = QStringLiteral("Noto Sans CJK KR");
    // Last, for the validation's coloured markers (U+1F534 and its kin).
    const QString emoji = QStringLiteral("Noto Color Emoji");
    const QStringList mono{QStringLiteral("Liberation Mono"), QStringLiteral("DejaVu Sans Mono"),
                           QStringLiteral("Noto Sans Mono CJK KR"), korean, emoji};
    const QStringList sans{QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans"), korean, emoji};
    // Substitutions are only consulted when the named family is missing, so a system
    // that has the Windows fonts keeps them.
    QFont::removeSubstitutions(QStringLiteral("Consolas"));
    QFont::insertSubstitutions(QStringLiteral("Consolas"), mono);
    QFont::removeSubstitutions(QStringLiteral("Courier New"));
    QFont::insertSubstitutions(QStringLiteral("Courier New"), mono);
    QFont::removeSubstitutions(QStringLiteral("Segoe UI"));
    QFont::insertSubstitutions(QStringLiteral("Segoe UI"), sans);
    QFont::removeSubstitutions(QStringLiteral("Segoe UI Semibold"));
    QFont::insertSubstitutions(QStringLiteral("Segoe UI Semibold"), sans);
    QFont::removeSubstitutions(QString::fromLatin1(KOREAN_FAMILY));
    QFont::insertSubstitutions(QString::fromLatin1(KOREAN_FAMILY),
                               {korean, QStringLiteral("DejaVu Sans")});
}

QFont chart_font(int point_size)
{
    QFont font(QString::fromLatin1(KOREAN_FAMILY), point_size);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

QString ascii_minus(QString text)
{
    return text.replace(QChar(0x2212), QLatin1Char('-'));
}

QString axis_number_label(double value, int decimals)
{
    return ascii_minus(qfixed(value, decimals));
}

} // namespace quellin
