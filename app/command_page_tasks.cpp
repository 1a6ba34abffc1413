// Task dispatch of the console: the in-console tasks and the tool window slots.
#include "app/command_page.h"

#include "app/validation_dialogs.h"
#include "app/velmora_upload_dialogs.h"
#include "core/settings.h"
#include "evaluation/data_validation_worker.h"
#include "evaluation/evaluation_tasks.h"
#include "evaluation/task_catalog.h"
#include "pedigree/ped_pipeline_worker.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QProgressBar>
#include <QUrl>
#include <algorithm>

namespace quellin {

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

bool CommandPage::_evaluation_busy() const
{
    const bool worker_running = std::any_of(workers_.begin(), workers_.end(),
                                            [](const QPointer<WorkerThread> &w) { return w && w->isRunning(); });
    return worker_running || (stage_runner_ && stage_runner_->is_busy());
}

void CommandPage::_run_task_handler(int n)
{
    if (n == 0)
        run_button_0();
    else if (n == 1)
        _run_pedigree_task();
    else if (n >= 2 && n <= 5 && stage_task_available(n))
        _run_staged_task(n);
    else if (n >= 6 && n < TASK_COUNT)
        _open_tool_window(n);
    else if (n >= 0 && n < TASK_COUNT)
        plain_line(task_not_available_line(n));
}

void CommandPage::run_button_0()
{
    std::optional<QString> key = _load_api_key();
    bool code_missing = false;
    if (key && Settings().access_code_hash().isEmpty()) {
        code_missing = true; // nothing to ask for: say so in the console instead
        key.reset();
    } else if (key && !_verify_haiku_password(this)) {
        key.reset();
    }
    progress_bar->setValue(0);
    for (const QString &line : validation_banner_lines())
        _append_html(QStringLiteral("<span style=\"color:#00ff41; font-weight:bold;\">%1</span>").arg(line), true);
    if (code_missing)
        log_line(diagnosis_not_offered_line());

    auto *worker = new DataValidationWorker(base_path_, key);
    connect(worker, &WorkerThread::log_signal, this, [this](const QString &line) { log_line(line); });
    connect(worker, &DataValidationWorker::result_signal, this, [this](const ValidationResult &result) {
        log_line(validation_summary_line(result));
        progress_bar->setValue(100);
        _set_status_done();
    });
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    workers_.removeAll(QPointer<WorkerThread>());
    workers_.append(worker);
    worker->start();
}

void CommandPage::_run_pedigree_task()
{
    progress_bar->setValue(0);
    _ped_line_count = 0;
    WorkerThread *worker = worker_factory_ ? worker_factory_(1, base_path_) : new PedPipelineWorker(base_path_);
    // Lines and the end arrive queued on this thread, in the order the worker sent them.
    connect(worker, &WorkerThread::log_signal, this, &CommandPage::_on_ped_log);
    connect(worker, &QThread::finished, this, &CommandPage::_on_ped_finished);
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    workers_.removeAll(QPointer<WorkerThread>());
    workers_.append(worker);
    worker->start();
}

void CommandPage::_on_ped_log(const QString &line)
{
    log_line(line);
    ++_ped_line_count;
    progress_bar->setValue(std::min(_ped_line_count, 95));
}

void CommandPage::_on_ped_finished()
{
    progress_bar->setValue(100);
    _set_status_done();
}

void CommandPage::_run_staged_task(int n)
{
    if (!stage_runner_)
        stage_runner_ = new StageRunner(base_path_, *this, *this, this);
    stage_runner_->start_task(n, stage_worker_factory(n), selection_report_function());
}

void CommandPage::prompt_open_url(const QString &address)
{
    const auto answer = QMessageBox::question(
        this, QStringLiteral("Open URL"),
        QStringLiteral("URL '%1' detected. Would you like to open it in web browser?").arg(address),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer == QMessageBox::Yes)
        QDesktopServices::openUrl(QUrl(address));
}

void CommandPage::ask_upload()
{
    _ask_velmora_update(this, base_path_, [this](const QString &line) { plain_line(line); });
}

QWidget *CommandPage::tool_window(int task) const
{
    const auto it = tool_slots_.find(task);
    return it == tool_slots_.end() ? nullptr : it->second.data();
}

void CommandPage::_open_tool_window(int n)
{
    QWidget *window = tool_windows_.build(n, base_path_);
    if (!window) {
        plain_line(task_not_available_line(n));
        return;
    }
    // Top-level and unowned: it outlives the console and frees itself when closed.
    window->setAttribute(Qt::WA_DeleteOnClose);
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
