#pragma once
#include <QString>

namespace quellin {

// Style sheets of the command console; it does not use CYBER_THEME.
QString console_window_sheet();                     // window, menu bar, menus, toolbar
QString toolbar_button_sheet(const char *hover);    // one drop-down button of the toolbar
QString toolbar_menu_sheet();                       // the drop-down menus
QString status_label_sheet(const char *text_colour);
QString cmd_display_sheet();
// Set on the console's scroll bar itself: rules for it in the text area's sheet are not
// taken up by the scroll bar.
QString console_scroll_bar_sheet();
QString console_progress_sheet();

inline constexpr const char *STATUS_RUNNING_COLOUR = "#00d4ff";
inline constexpr const char *STATUS_DONE_COLOUR = "#00ff41";
inline constexpr const char *STATUS_FAILED_COLOUR = "#ff3333";
inline constexpr const char *STATUS_BLOCKED_COLOUR = "#ffcc00";

} // namespace quellin
