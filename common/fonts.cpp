#include "common/fonts.h"

#include "core/number_format.h"

#include <QFontDatabase>
#include <QRawFont>
#include <QStringList>

namespace quellin {

namespace {
// Families with Hangul, in order of preference: Noto CJK is recommended by the package;
// the others are what Debian's other Korean or CJK font packages install, so any of them
// draws Korean text instead of empty boxes.
const char *const KOREAN_FAMILIES[] = {"Noto Sans CJK KR", "Noto Sans KR", "Source Han Sans KR", "NanumGothic",
                                       "UnDotum", "Baekmuk Gulim", "WenQuanYi Zen Hei", "Droid Sans Fallback"};
// Last, for the validation's coloured markers (U+1F534 and its kin).
const char *const EMOJI_FAMILIES[] = {"Noto Color Emoji", "Noto Emoji", "Symbola"};

const char32_t RED_MARK = 0x1F534, YELLOW_MARK = 0x1F7E1, GREEN_MARK = 0x1F7E2;
} // namespace

void install_font_fallbacks()
{
    QStringList korean;
    for (const char *family : KOREAN_FAMILIES)
        korean << QString::fromLatin1(family);
    QStringList emoji;
    for (const char *family : EMOJI_FAMILIES)
        emoji << QString::fromLatin1(family);
    const QStringList mono = QStringList{QStringLiteral("Liberation Mono"), QStringLiteral("DejaVu Sans Mono"),
                                         QStringLiteral("Noto Sans Mono CJK KR")}
                             + korean + emoji;
    const QStringList sans = QStringList{QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")} + korean + emoji;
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
    QFont::insertSubstitutions(QString::fromLatin1(KOREAN_FAMILY), korean + QStringList{QStringLiteral("DejaVu Sans")});
}

bool emoji_font_installed()
{
    static const bool installed = [] {
        const QStringList families = QFontDatabase().families();
        for (const char *family : EMOJI_FAMILIES) {
            const QString name = QString::fromLatin1(family);
            if (families.contains(name, Qt::CaseInsensitive) && QRawFont::fromFont(QFont(name)).supportsCharacter(RED_MARK))
                return true;
        }
        return false;
    }();
    return installed;
}

QString drawable_marks(QString text, bool emoji_font)
{
    if (emoji_font)
        return text;
    for (const char32_t mark : {RED_MARK, YELLOW_MARK, GREEN_MARK})
        text.replace(QString::fromUcs4(&mark, 1), QString(QChar(0x25CF)));
    return text;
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
