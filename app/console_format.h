#pragma once
#include "core/html_text.h"
#include <QString>

namespace quellin {

// Console colours.
inline constexpr const char *CONSOLE_RED = "#ff3333";
inline constexpr const char *CONSOLE_YELLOW = "#ffcc00";
inline constexpr const char *CONSOLE_CYAN = "#00d4ff";
inline constexpr const char *CONSOLE_GREEN = "#00ff41";
inline constexpr const char *CONSOLE_GREY = "#888888";
inline constexpr const char *CONSOLE_PURPLE = "#c792ea";
inline constexpr const char *CONSOLE_PLAIN = "#b8cc52";
inline constexpr const char *CONSOLE_DIM = "#555555";
inline constexpr const char *CONSOLE_RULE = "#1a3a4a";

// The colour a console line gets from the words it contains.
QString console_line_colour(const QString &text);

// One console line as an HTML fragment: an optional "[ts]" span, then the escaped text
// in its colour.
QString format_output_line(const QString &text, const QString &ts = QString());

} // namespace quellin
