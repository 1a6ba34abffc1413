// Task dispatch of the console: the in-console tasks and the tool window slots.
#include "app/command_page.h"

#include "app/validation_dialogs.h"
#include "app/window_geometry.h"
#include "app/velmora_upload_dialogs.h"
#include "evaluation/evaluation_tasks.h"
#include "evaluation/task_catalog.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QProgressBar>
#include <QScreen>
#include <QUrl>

namespace quellin {

// The busy check comes before the reset, which would wipe the running task's output. The status is
// set before the handler starts, so that whatever the task reports while starting is not
// overwritten.
void CommandPage::run_script(int n)
{
    // Two evaluation tasks would write the same files. The running task's console stays
    // as it is, with one line added.
    if (n >= 0 && n <= 5 && _evaluation_busy()) {
        plain_line(evaluation_busy_line());
        return;
    }
    reset_cmd_display();
    progress_bar->setValue(0);
    const QString status = task_status_name(n);
    if (!status.isEmpty())
        _set_status(status);
    _run_task_handler(n);
}

bool CommandPage::_evaluation_busy() const { return stage_runner_ && stage_runner_->is_busy(); }

// The order of the branches matters. If task 3 is not available, it fails the second test and the
// third, and the last branch prints the "not available" line. A number outside 0 to TASK_COUNT - 1
// matches none and does nothing.
void CommandPage::_run_task_handler(int n)
{
    if (n == 0)
        run_button_0();
    else if (n >= 1 && n <= 5 && stage_task_available(n))
        _run_evaluation_task(n);
    else if (n >= 6 && n < TASK_COUNT)
        _open_tool_window(n);
    else if (n >= 0 && n < TASK_COUNT)
        plain_line(task_not_available_line(n));
}

void CommandPage::run_button_0() { _run_evaluation_task(0); }

// Creates the runner on first use and then keeps it. The page hands itself over as console, as
// host and as parent.
StageRunner &CommandPage::_runner()
{
    if (!stage_runner_)
        stage_runner_ = new StageRunner(base_path_, *this, *this, this);
    return *stage_runner_;
}

// An injected factory replaces the catalog's worker for task 1 only; the other tasks ignore it.
void CommandPage::_run_evaluation_task(int n)
{
    StageRunner::WorkerFactory make_worker = stage_worker_factory(n);
    if (n == 1 && worker_factory_)
        make_worker = [this](const QString &base) { return worker_factory_(1, base); };
    _runner().start_task(n, make_worker, selection_report_function());
}

bool CommandPage::ask_access_code() { return _verify_haiku_password(this); }

PageOpener CommandPage::page_opener()
{
    return [](const QUrl &page) { return QDesktopServices::openUrl(page); };
}

// No is the default button, so pressing Enter by habit does not open the browser.
void CommandPage::prompt_open_url(const QString &address)
{
    const auto answer = QMessageBox::question(
        this, QStringLiteral("Open URL"),
        QStringLiteral("URL '%1' detected. Would you like to open it in web browser?").arg(address),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer == QMessageBox::Yes)
        QDesktopServices::openUrl(QUrl(address));
}

// Overwrites the result of the previous upload, so upload_failed() speaks for the latest question
// only. Any outcome other than Failed counts as not failed.
void CommandPage::ask_upload()
{
    const UploadOutcome outcome =
        _ask_velmora_update(this, base_path_, [this](const QString &line) { plain_line(line); },
                            [this](const QString &line) { muted_line(line); });
    upload_failed_ = outcome == UploadOutcome::Failed;
}

// Returns null both for a slot never used and for a window since destroyed, because the QPointer
// clears itself. find() keeps the lookup from adding an empty slot.
QWidget *CommandPage::tool_window(int task) const
{
    const auto it = tool_slots_.find(task);
    return it == tool_slots_.end() ? nullptr : it->second.data();
}

void CommandPage::_open_tool_window(int n)
{
    // On the console's screen; a window larger than its free area would run off it.
    const QScreen *on = screen();
    const WindowPlacement placement{on ? on->availableGeometry() : primary_available_area(), true};
    QWidget *window = tool_windows_.build(n, base_path_, placement);
    if (!window) {
        plain_line(task_not_available_line(n));
        return;
    }
    // Top-level and unowned: it outlives the console and frees itself when closed.
    window->setAttribute(Qt::WA_DeleteOnClose);
    // Remembers the old window before its slot is overwritten. It is closed once the new one is
    // showing; if it refuses, close() returns false and it is hidden and deleted anyway, so a task
    // keeps one window.
    QPointer<QWidget> previous = tool_slots_[n];
    tool_slots_[n] = window;
    window->show();
    if (previous && !previous->close()) {
        previous->hide();
        previous->deleteLater();
    }
    plain_line(tool_windows_.find(n)->console_line);
}

} // namespace quellin
