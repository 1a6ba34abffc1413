#pragma once
#include "common/fonts.h"

#include <QString>

class QWidget;

namespace quellin {

// Shared constants of the tool windows.
inline constexpr const char *APP_TITLE = "Sowtrel";
inline constexpr const char *WATERMARK_TEXT = "Developed by Tamsk";
inline constexpr const char *DATE_DISPLAY_FMT = "%Y-%m-%d";
inline constexpr const char *DATE_DISPLAY_QT_FMT = "yyyy-MM-dd"; // the same form for QDate
inline constexpr int USAGE_THRESHOLD_DEFAULT = 30;

// Palette by role.
namespace palette {
inline constexpr const char *WINDOW = "#0d1117";
inline constexpr const char *SURFACE = "#161b22";
inline constexpr const char *TEXT_AREA = "#0a0e14";
inline constexpr const char *TEXT = "#c9d1d9";
inline constexpr const char *MUTED = "#8b949e";
inline constexpr const char *INPUT_TEXT = "#b8cc52";
inline constexpr const char *ACCENT = "#00d4ff";
inline constexpr const char *GREEN = "#00ff41";
inline constexpr const char *LINE = "#1a3a4a";
} // namespace palette

// The dark sheet of tool windows and most dialogs.
extern const char CYBER_THEME[];
// The application-wide sheet; it dresses message boxes only.
extern const char CYBER_MSGBOX_THEME[];

// A push button sheet of its own hides the theme's disabled look; this appends it.
QString with_disabled_state(const QString &button_sheet);

// Replaces the widget's own style sheet with CYBER_THEME. Labels of form layouts that
// exist at this point are marked so the sheet shows them in the muted colour.
void apply_cyber_theme(QWidget *widget);

// Draws the placeholder texts of the text fields in and under `widget` in the muted
// colour; apply_cyber_theme does it for the widgets that exist when it is called.
void mute_placeholders(QWidget *widget);

} // namespace quellin
