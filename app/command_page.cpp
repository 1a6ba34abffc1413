/*
 * Builds the main window and turns what running tasks report into coloured HTML lines, a status
 * strip and a progress bar. Menu and toolbar entries lead to run_script, which resets the console
 * and starts the task; the task then reports back through the ConsoleSink overrides. Console
 * output ends up in _append_html, which expects finished HTML, so text that may hold markup
 * characters has to be escaped before it gets there. The stage runner refers back to this window
 * and is therefore stopped on closing and deleted ahead of the widgets.
 */
#include "app/command_page.h"

#include "app/about_dialog.h"
#include "app/console_format.h"
#include "app/console_style.h"
#include "core/install_layout.h"
#include "core/settings.h"
#include "app/window_geometry.h"
#include "common/display_text.h"
#include "common/fonts.h"
#include "core/worker_thread.h"
#include "evaluation/task_catalog.h"
#include "common/app_logo.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QUrl>
#include <QIcon>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QScrollBar>
#include <QTextEdit>
#include <QTime>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace quellin {

namespace {
struct ToolbarGroup {
    const char *label;
    const char *hover;
};
// The label is both the button text and the key that _task_menu compares with the group in the
// task catalog. Changing it here alone, even by a space, leaves that button with an empty menu.
// The second value is the underline colour on hover.
const ToolbarGroup TOOLBAR_GROUPS[] = {
    {"> EVALUATION", "#00d4ff"},
    {"> MANAGEMENT", "#00ff41"},
    {"> AI CENTER", "#ffcc00"},
    {"> TOOLS", "#c792ea"},
};

QString now_hhmmss() { return QTime::currentTime().toString(QStringLiteral("HH:mm:ss")); }

// Expects text that is already escaped and inserts it as it is. All three values are filled in one
// pass, so a "%1" inside the text stays as written.
QString styled_line(const char *colour, bool bold, const QString &escaped)
{
    return QStringLiteral("<span style=\"color:%1;%2\">%3</span>")
        .arg(QLatin1String(colour), bold ? QStringLiteral(" font-weight:bold;") : QString(), escaped);
}

// Letter spacing is not a style sheet property, so it rides on the widget's font.
void set_letter_spacing(QWidget *widget, qreal px)
{
    QFont font = widget->font();
    font.setLetterSpacing(QFont::AbsoluteSpacing, px);
    widget->setFont(font);
}
} // namespace

// The console widgets are null until _build_central has run, so nothing may be logged before the
// constructor ends. The menus can be built earlier because their actions fire only once the user
// clicks.
CommandPage::CommandPage(const QString &base_path, QWidget *parent)
    : QMainWindow(parent), base_path_(base_path), tool_windows_(built_in_tool_windows())
{
    setWindowTitle(QStringLiteral("ZERo2 // Quellin \u2014 Genetic Evaluation System"));
    setWindowIcon(app_icon(base_path_));
    setStyleSheet(console_window_sheet());
    const QSize screen = primary_screen_size();
    setGeometry(console_geometry(screen.width(), screen.height()));

    _build_menu_bar();
    _build_toolbar();
    _build_central();
}

// Without the explicit delete, the runner would go with the other child objects in the base class
// destructor, when the members and overrides of this class are already gone. If no evaluation task
// was ever started the pointer is null and the delete does nothing.
CommandPage::~CommandPage()
{
    // The runner reports into this window; it goes first and lets its workers finish their
    // files (they cannot be interrupted).
    delete stage_runner_.data();
}

// Lists every task in number order, whatever its group. The lambdas capture n by value, so each
// action keeps its own task number after the loop has moved on.
void CommandPage::_build_menu_bar()
{
    set_letter_spacing(menuBar(), 1);
    QMenu *run_menu = menuBar()->addMenu(QStringLiteral("Run Program"));
    for (int n = 0; n < TASK_COUNT; ++n)
        run_menu->addAction(mnemonic_safe(task_menu_text(n)), this, [this, n] { run_script(n); });
    QMenu *info_menu = menuBar()->addMenu(QStringLiteral("Info"));
    info_menu->addAction(QStringLiteral("User Guide"), this, [this] { open_user_guide(); });
    info_menu->addAction(QStringLiteral("About Program"), this, [this] { show_about_dialog(); });
}

// Collects the tasks of one toolbar group in catalog order. qstrcmp compares the characters, since
// equal labels from two files need not share an address. QToolButton does not take ownership of
// its menu, so the parent passed in is what frees it.
QMenu *CommandPage::_task_menu(const char *group, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    menu->setStyleSheet(toolbar_menu_sheet());
    for (int n = 0; n < TASK_COUNT; ++n) {
        if (qstrcmp(task_info(n).group, group) == 0)
            menu->addAction(mnemonic_safe(task_menu_text(n)), this, [this, n] { run_script(n); });
    }
    return menu;
}

void CommandPage::_build_toolbar()
{
    QToolBar *toolbar = addToolBar(QStringLiteral("Toolbar"));
    toolbar->setObjectName(QStringLiteral("Toolbar"));
    toolbar->setMovable(false);
    for (const ToolbarGroup &group : TOOLBAR_GROUPS) {
        auto *button = new QToolButton(toolbar);
        button->setText(QString::fromUtf8(group.label));
        // InstantPopup opens the menu on a plain click; the button has no action of its own.
        button->setPopupMode(QToolButton::InstantPopup);
        button->setMenu(_task_menu(group.label, button));
        button->setStyleSheet(toolbar_button_sheet(group.hover));
        button->setCursor(Qt::PointingHandCursor);
        set_letter_spacing(button, 1);
        toolbar->addWidget(button);
    }
}

// Stacks strip, console and bar without gaps. Only the console has a stretch factor, so it takes
// the height left over, including the strip's 36 pixels while that is hidden. The strip is set to
// plain text so that a task name is not read as HTML.
void CommandPage::_build_central()
{
    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->setSpacing(0);

    status_label = new QLabel(central);
    status_label->setFixedHeight(36);
    status_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    status_label->setTextFormat(Qt::PlainText);
    status_label->setStyleSheet(status_label_sheet(STATUS_RUNNING_COLOUR));
    set_letter_spacing(status_label, 1);
    status_label->hide();

    cmd_display = new QTextEdit(central);
    cmd_display->setReadOnly(true);
    cmd_display->setStyleSheet(cmd_display_sheet());
    cmd_display->verticalScrollBar()->setStyleSheet(console_scroll_bar_sheet());

    progress_bar = new QProgressBar(central);
    progress_bar->setRange(0, 100);
    progress_bar->setValue(0);
    progress_bar->setAlignment(Qt::AlignCenter);
    progress_bar->setFixedHeight(20);
    progress_bar->setStyleSheet(console_progress_sheet());

    layout->addWidget(status_label);
    layout->addWidget(cmd_display, 1);
    layout->addWidget(progress_bar);
    setCentralWidget(central);
}

// Adds one paragraph per call. The callers pass an empty string to get a blank line between
// sections.
void CommandPage::_append_html(const QString &html, bool to_bottom)
{
    // Blanks carry meaning here (indented details, banner padding), so keep them.
    cmd_display->append(QStringLiteral("<span style=\"white-space:pre-wrap;\">%1</span>").arg(html));
    if (to_bottom)
        cmd_display->verticalScrollBar()->setValue(cmd_display->verticalScrollBar()->maximum());
}

// Clears the text and writes the heading again. The status strip and progress bar are not touched;
// run_script deals with those.
void CommandPage::reset_cmd_display()
{
    cmd_display->clear();
    _append_html(styled_line("#00d4ff", true, QStringLiteral("ZERo2 Genetic Evaluation System v2.0")), false);
    _append_html(styled_line("#555555", false, QStringLiteral("Tamsk")), false);
    _append_html(styled_line(CONSOLE_RULE, false, console_rule()), false);
    _append_html(QString(), false);
}

void CommandPage::append_banner(const QString &title, const QString &subtitle)
{
    for (const QString &line : banner_lines(title, subtitle))
        banner_line(line);
    _append_html(QString(), true);
}

void CommandPage::banner_line(const QString &text)
{
    // Banners come from this program, not from data, and go in unescaped.
    _append_html(QStringLiteral("<span style=\"color:#00ff41; font-weight:bold;\">%1</span>").arg(text), true);
}

// Unlike a banner, the title is escaped, since the description comes from the caller. The start
// time is the clock at the moment of this call, so call it when the stage begins.
void CommandPage::append_stage_header(int step, int total, const QString &description)
{
    _append_html(styled_line(CONSOLE_RULE, false, console_rule()), true);
    _append_html(styled_line("#00d4ff", true, html_escape(stage_header_title(step, total, description))), true);
    _append_html(styled_line(CONSOLE_RULE, false, console_rule()), true);
    _append_html(styled_line(CONSOLE_DIM, false, html_escape(stage_header_started(now_hhmmss()))), true);
}

void CommandPage::append_completion()
{
    _append_html(QString(), true);
    _append_html(styled_line("#00ff41", true, html_escape(completion_text(now_hhmmss()))), true);
}

void CommandPage::append_failed_completion()
{
    _append_html(QString(), true);
    _append_html(styled_line(STATUS_FAILED_COLOUR, true, html_escape(failed_completion_text(now_hhmmss()))), true);
}

// An empty text hides the strip. Otherwise the running colour is set again, because an earlier run
// may have left the completed, failed or blocked colour behind.
void CommandPage::_set_status(const QString &text)
{
    if (text.isEmpty()) {
        status_label->hide();
        return;
    }
    status_label->setText(QStringLiteral("  \u25B6 RUNNING: ") + text);
    status_label->setStyleSheet(status_label_sheet(STATUS_RUNNING_COLOUR));
    status_label->show();
}

// Changes text and colour but does not show the strip, so _set_status must have made it visible
// first. The failed and blocked variants work the same way.
void CommandPage::_set_status_done()
{
    status_label->setText(QStringLiteral("  \u2713 COMPLETED"));
    status_label->setStyleSheet(status_label_sheet(STATUS_DONE_COLOUR));
}

void CommandPage::_set_status_failed()
{
    status_label->setText(QStringLiteral("  \u2717 FAILED"));
    status_label->setStyleSheet(status_label_sheet(STATUS_FAILED_COLOUR));
}

void CommandPage::_set_status_blocked()
{
    status_label->setText(QStringLiteral("  \u26A0 ANALYSIS BLOCKED"));
    status_label->setStyleSheet(status_label_sheet(STATUS_BLOCKED_COLOUR));
}

// The contact is read from the settings on each opening. exec() returns only when the dialog
// closes, so it can live on the stack.
void CommandPage::show_about_dialog()
{
    AboutDialog dialog(Settings().support_contact(), this, base_path_);
    dialog.exec();
}

void CommandPage::open_user_guide()
{
    const QString guide = QDir(install_layout().doc_dir).filePath(QString::fromLatin1(USER_GUIDE_FILE_NAME));
    if (!QFileInfo::exists(guide)) {
        QMessageBox::warning(this, QStringLiteral("User Guide"),
                             QStringLiteral("The user guide is not installed here:\n%1")
                                 .arg(QDir::toNativeSeparators(guide)));
        return;
    }
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(guide)))
        QMessageBox::warning(this, QStringLiteral("User Guide"),
                             QStringLiteral("No web browser could open the user guide:\n%1")
                                 .arg(QDir::toNativeSeparators(guide)));
}

// Marks are adapted to the installed fonts first, and the result is then coloured and escaped by
// format_output_line. Escaping here as well would show entities in the console.
void CommandPage::log_line(const QString &text, const QString &ts)
{
    _append_html(format_output_line(drawable_marks(text, emoji_font_installed()), ts), true);
}

void CommandPage::muted_line(const QString &text)
{
    _append_html(styled_line(CONSOLE_GREY, false, html_escape(text)), false);
}

// Skips the colour rules, so a word such as "error" does not turn the line red; it takes the
// console's default colour. It also leaves the view alone if the user has scrolled up.
void CommandPage::plain_line(const QString &text)
{
    _append_html(html_escape(text), false);
}

void CommandPage::banner(const QString &title, const QString &subtitle) { append_banner(title, subtitle); }

void CommandPage::stage_header(int step, int total, const QString &description)
{
    append_stage_header(step, total, description);
}

void CommandPage::completion() { append_completion(); }

void CommandPage::failed_completion() { append_failed_completion(); }

// The bar runs from 0 to 100 and ignores values outside that range: 101 leaves it where it was.
void CommandPage::set_progress(int value) { progress_bar->setValue(value); }

void CommandPage::set_status_done() { _set_status_done(); }

void CommandPage::set_status_failed() { _set_status_failed(); }

void CommandPage::set_status_blocked() { _set_status_blocked(); }

// Closing a window hides it and does not by itself destroy it, so the runner is shut down here
// rather than left to the destructor.
void CommandPage::closeEvent(QCloseEvent *event)
{
    // The stage runner stops its running outside program, given 3 s to end.
    if (stage_runner_)
        stage_runner_->shutdown();
    QMainWindow::closeEvent(event);
}

} // namespace quellin
