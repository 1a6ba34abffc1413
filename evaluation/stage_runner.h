#pragma once
#include "core/log.h"
#include "core/run_lock.h"
#include "core/worker_thread.h"
#include "evaluation/console_sink.h"
#include "evaluation/data_validation.h"
#include "evaluation/run_folders.h"
#include "evaluation/selection_report.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace quellin {

// What the runner needs from a front end that may own windows. The console asks the
// user; quellin-cli answers for itself.
class RunnerHost {
public:
    virtual ~RunnerHost() = default;
    // Task 0 found an AI key: ask for the diagnosis's access code (the console's dialog,
    // quellin-cli's --access-code); true only when it matches the configured one.
    virtual bool ask_access_code() = 0;
    // Shows the finished selection report; empty when this front end shows no pages (the
    // page is then only written).
    virtual PageOpener page_opener() = 0;
    // An address seen in child process output ("Open URL" question on the console).
    virtual void prompt_open_url(const QString &address) = 0;
    // After the selection report: ask whether to upload to Velmora, and do so.
    virtual void ask_upload() = 0;
    // The last ask_upload tried an upload that did not go through; the task then fails.
    virtual bool upload_failed() const { return false; }
};

// Banner, run folder and stage labels of one of the tasks 2 to 5.
struct EvaluationTaskInfo {
    int number;
    QString title;
    QString subtitle;
    QString run_folder; // name under WOMBAT_DIR; empty for task 5
    QStringList stage_labels;
};
// Tasks 2 to 5; std::nullopt for any other number.
std::optional<EvaluationTaskInfo> evaluation_task_info(int n);

// Bar value while task 1 runs: one point per log line, held at 95 until the pipeline ends.
int pedigree_progress(int line_count);

// Bar value while a stage runs: the finished stages' share plus one point per line,
// at most one stage's share and never 100 before the run ends.
int stage_progress(int completed_commands, int total_commands, int line_count);

// Console line when an evaluation task is asked for while another one still runs: two
// tasks writing the same files would corrupt them.
QString evaluation_busy_line();

// Runner state; the optional fields are absent between runs.
struct RunnerState {
    std::optional<int> total_commands;
    std::optional<int> completed_commands;
    std::optional<QStringList> _cmd_labels;
    int _line_count = 0;
    int _ped_line_count = 0; // task 1: log lines received so far
};

// Sequences the evaluation tasks 0 to 5: the validation (task 0) and the pedigree
// pipeline (task 1) on their workers; preparation worker, then WOMBAT as a child process
// (tasks 2 to 4); merge worker, report and upload question (task 5).
// Lives on the interface thread; reports only through the sink and the host.
class StageRunner : public QObject {
    Q_OBJECT
public:
    // Makes the task's worker (pipeline, preparation or merge) on the working folder; the
    // runner owns it.
    using WorkerFactory = std::function<WorkerThread *(const QString &base_path)>;
    // Writes the selection report on the interface thread and shows it through `open`
    // when that is set; its path, or nothing on failure.
    using ReportFn =
        std::function<std::optional<QString>(const QString &base_path, const LogFn &log, const PageOpener &open)>;

    StageRunner(const QString &base_path, ConsoleSink &sink, RunnerHost &host, QObject *parent = nullptr);
    ~StageRunner() override;

    // Starts task n (0 to 5) after the front end has cleared its display: for 0 the
    // access-code question, banner and validation worker (built here; `make_worker` is
    // not used); for 1 the pipeline worker; for 2 to 4 the banner, the run folder's
    // clean-up, preparation and WOMBAT; for 5 the banner, merge, `report` and the upload
    // question. Returns false for any other task number, when the runner is busy (after
    // one evaluation_busy_line on the console), and when another process holds the herd
    // folder's run lock (after an "ERROR: " line naming that run, the FAILED status and
    // finished_task). The lock is held until finished_task.
    bool start_task(int n, const WorkerFactory &make_worker, const ReportFn &report = {});

    // The solver alone, as stage 1 of 1 labelled `label`: the program of `run_folder` with
    // `switches` (empty: those of tasks 2 to 4) in `working_folder`, whose run record is
    // then checked as after tasks 2 to 4 (quellin-cli estimate: REML beside the run, and
    // the solve with applied estimates). False when the runner is busy.
    bool start_solver_run(const QString &run_folder, const QString &working_folder, const QStringList &switches,
                          const QString &label);

    // Task 0: the key and access-code decision, banner and validation worker; the summary
    // line, 100 and COMPLETED when its result arrives.
    void run_button_0();
    // Task 1: the pipeline worker's lines with the bar at pedigree_progress; 100 and
    // COMPLETED when it ends, however it ended.
    void _run_pedigree_task(WorkerThread *worker);
    void _on_ped_log(const QString &line);

    void _run_prep_then_wombat(WorkerThread *worker, const QString &run_folder, const QStringList &stage_labels);
    void run_command_sequence(QList<RunCommand> commands);
    void run_command(const RunCommand &command);
    void read_output();

    // The console is closing: kill a running child process and wait at most 3000 ms.
    // Nothing this runner started reports afterwards.
    void shutdown();

    const RunnerState &state() const { return state_; }
    QProcess *process() const { return process_; }
    bool is_running() const;
    // A run is in progress, or a preparation worker or child process this runner started
    // has not ended yet (also one left over from an earlier run).
    bool is_busy() const;
    // The last run reported an error: a failed preparation, merge or report, a solver that
    // ended with a non-zero status or did not start. Such a run ends with
    // failed_completion() and runs nothing after the failed stage.
    bool last_run_failed() const { return run_failed_; }
    // The findings of the last task 0, once its worker has reported them.
    const std::optional<ValidationResult> &validation_result() const { return validation_result_; }

    // Folder of the installed "wombat", used when the herd has no executable of its own;
    // the running program's folder (core/install_layout.h) unless set.
    void set_fallback_program_dir(const QString &dir) { fallback_dir_ = dir; }
    // Switches for WOMBAT instead of -c -v --solvit (quellin-cli estimate).
    void set_wombat_switches(const QStringList &switches) { wombat_switches_ = switches; }

signals:
    // After a run's completion handling (completion line, 100, COMPLETED; for tasks 0 and
    // 1 once their worker has ended). When a task stops before anything runs it comes
    // before start_task returns, so connect first.
    void finished_task();

private:
    void _reset_run();
    void _start_selection_task(WorkerThread *worker, const ReportFn &report);
    void _adopt_worker(WorkerThread *worker);
    void _release_process();
    void _on_worker_line(const QString &line);
    void _on_prep_finished();
    void _on_merge_finished();
    void _on_validation_result(const ValidationResult &result);
    void _on_ped_finished();
    void _on_process_finished(QProcess *finished, int exit_code, QProcess::ExitStatus status);
    void _on_process_error(QProcess *failed, QProcess::ProcessError error);
    void _set_stage_progress();
    void _set_done_progress();
    void _finish_run();
    // Gives the herd folder free, then finished_task.
    void _end_task();

    QString base_path_;
    ConsoleSink &sink_;
    RunnerHost &host_;
    QString fallback_dir_;
    QStringList wombat_switches_;
    RunnerState state_;
    QList<RunCommand> pending_commands_;
    QString record_folder_; // where the solver of this run leaves its run record; "" for no solver
    QPointer<QProcess> process_;
    QPointer<WorkerThread> worker_;
    ReportFn report_;
    std::optional<ValidationResult> validation_result_;
    bool shut_down_ = false;
    bool run_failed_ = false;
    std::optional<RunLock> run_lock_;
};

} // namespace quellin
