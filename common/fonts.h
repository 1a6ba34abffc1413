#pragma once
#include <QFont>
#include <QString>

namespace quellin {

// Family lists as the style sheets name them; the first entries are Windows fonts that
// install_font_fallbacks() maps onto installed families elsewhere.
inline constexpr const char *MONO_FAMILY_CSS = "Consolas, 'Courier New', monospace";
inline constexpr const char *MONO_FAMILY = "Consolas";
inline constexpr const char *UI_FAMILY = "Segoe UI";
inline constexpr const char *KOREAN_FAMILY = "Malgun Gothic";

// Registers family substitutions so that Segoe UI, Consolas, Courier New and Malgun
// Gothic resolve to installed fonts with Hangul and box-drawing glyphs. Safe to call
// more than once and before the application object exists.
void install_font_fallbacks();

// Whether a colour-emoji font (or another with the validation's coloured circles) is
// installed; decided once per run.
bool emoji_font_installed();
// `text` as the console shows it: without such a font the validation's red, yellow and
// green circles become black discs (U+25CF, which every console font has) instead of empty
// boxes; the line's colour still tells them apart.
QString drawable_marks(QString text, bool emoji_font);

// The Korean-capable font charts use for titles, axes and legends.
QFont chart_font(int point_size = 9);

// Chart axis texts use the ASCII hyphen-minus for negative numbers, never U+2212.
QString ascii_minus(QString text);
// A number as an axis label with `decimals` places and an ASCII minus sign.
QString axis_number_label(double value, int decimals);

} // namespace quellin
