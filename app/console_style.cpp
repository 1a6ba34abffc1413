/*
 * Supplies the Qt style sheets of the console window, one function per widget kind. The window
 * sheet reaches child widgets as well, while the others are set on single widgets and override it
 * there. Two of them take a colour, which replaces the %1 in the text; any other percent sign
 * followed by a digit in those two would be taken as a placeholder.
 */
#include "app/console_style.h"

namespace quellin {

// Styles the menu bar and its menus. The toolbar drop-downs start from these QMenu rules too, but
// toolbar_menu_sheet overrides them where both set a property.
QString console_window_sheet()
{
    return QStringLiteral(R"(
QMainWindow { background-color: #0d1117; color: #c9d1d9; }
QMenuBar {
    background-color: #0a0e14; color: #00d4ff; border-bottom: 1px solid #1a3a4a;
    font-family: Consolas, 'Courier New', monospace; font-size: 10pt; font-weight: 600;
    padding: 2px 0px;
}
QMenuBar::item { background: transparent; padding: 6px 14px; }
QMenuBar::item:selected, QMenuBar::item:pressed { background-color: #1a3a4a; color: #00ff41; }
QMenu {
    background-color: #0d1117; color: #c9d1d9; border: 1px solid #1a3a4a;
    font-family: Consolas, 'Courier New', monospace; font-size: 9pt; padding: 4px 0px;
}
QMenu::item { padding: 6px 24px; }
QMenu::item:selected { background-color: #1a3a4a; color: #00d4ff; }
QMenu::separator { height: 1px; background: #1a3a4a; margin: 4px 8px; }
QToolBar { background-color: #0d1117; border: none; spacing: 0px; padding: 0px; }
)");
}

// The bottom border is 2px in the normal and the hover state, so only its colour changes and the
// label does not jump. The menu indicator is removed because a click anywhere on the button opens
// the menu.
QString toolbar_button_sheet(const char *hover)
{
    return QStringLiteral(R"(
QToolButton {
    background-color: #0d1117; color: #8b949e; border: none; border-bottom: 2px solid #1a3a4a;
    border-radius: 0px; padding: 12px 20px; margin: 0px;
    font-family: Consolas, 'Courier New', monospace; font-size: 10pt; font-weight: 600;
}
QToolButton:hover { background-color: #161b22; color: #ffffff; border-bottom: 2px solid %1; }
QToolButton:pressed { background-color: #1a3a4a; }
QToolButton::menu-indicator { image: none; width: 0px; }
)")
        .arg(QLatin1String(hover));
}

QString toolbar_menu_sheet()
{
    return QStringLiteral(R"(
QMenu {
    background-color: #0d1117; border: 1px solid #1a3a4a; padding: 4px 0px;
    font-family: Consolas, 'Courier New', monospace;
}
QMenu::item { padding: 10px 24px; font-size: 10pt; color: #8b949e; }
QMenu::item:selected { background-color: #161b22; color: #00d4ff; }
QMenu::separator { height: 1px; background: #1a3a4a; margin: 4px 12px; }
)");
}

// Has no bottom border, because the strip sits directly on the console, which draws its own. The
// caller sets the sheet again whenever the state colour changes.
QString status_label_sheet(const char *text_colour)
{
    return QStringLiteral(R"(
QLabel {
    background-color: #0a0e14; color: %1;
    font-family: Consolas, 'Courier New', monospace; font-size: 11pt; font-weight: bold;
    padding: 8px 12px; border: 1px solid #1a3a4a; border-bottom: none;
}
)")
        .arg(QLatin1String(text_colour));
}

// The text colour equals CONSOLE_PLAIN, so lines written without a colour look like those that
// matched no colour rule. Change the two together.
QString cmd_display_sheet()
{
    return QStringLiteral(R"(
QTextEdit {
    background-color: #0a0e14; color: #b8cc52; font-family: Consolas, 'Courier New', monospace;
    font-size: 10pt; border: 1px solid #1a1f2e; padding: 8px;
}
)");
}

// Zero-height line buttons remove the arrows. The minimum handle height keeps it large enough to
// grab when the output is long, and the 4px radius is half the 8px width, which gives round ends.
QString console_scroll_bar_sheet()
{
    return QStringLiteral(R"(
QScrollBar:vertical { width: 8px; background: #0a0e14; border: none; margin: 0px; }
QScrollBar::handle:vertical { background: #1a3a4a; border-radius: 4px; min-height: 20px; }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; border: none; background: none; }
QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }
)");
}

// The gradient runs from 0 to 1 across the filled part, so its bright middle moves as the bar
// grows. The fill's 2px radius is the outer 3px less the 1px border, which keeps the corners
// parallel.
QString console_progress_sheet()
{
    return QStringLiteral(R"(
QProgressBar {
    background-color: #0d1117; border: 1px solid #1a3a4a; border-radius: 3px; color: #00ff41;
    font-family: Consolas; font-size: 9pt; text-align: center;
}
QProgressBar::chunk {
    background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #003320, stop:0.5 #00ff41, stop:1 #003320);
    border-radius: 2px;
}
)");
}

} // namespace quellin
