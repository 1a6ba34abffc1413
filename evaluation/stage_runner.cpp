/*
 * Runs one evaluation task at a time and reports it to the console sink. A WOMBAT task goes from
 * start_task to a preparation worker, whose finished signal leads through _on_prep_finished and
 * run_command_sequence to a solver process; _on_process_finished then starts the next command or
 * ends the run. Failures on the way only set run_failed_, which decides the final status. A
 * started run ends in _end_task, which drops the lock and emits finished_task, unless shutdown
 * cuts it off. Slots run on this object's thread, and the state they share is reset at the next
 * start.
 */
#include "evaluation/stage_runner.h"

#include "core/run_lock.h"
#include "core/settings.h"
#include "evaluation/ai_diagnosis.h"
#include "evaluation/data_validation_worker.h"
#include "evaluation/output_reader.h"
#include "evaluation/task_catalog.h"
#include "evaluation/run_record_check.h"
#include "evaluation/run_genotypes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTime>
#include <algorithm>
#include <utility>

namespace quellin {

namespace {

QString now_hhmmss() { return QTime::currentTime().toString(QStringLiteral("HH:mm:ss")); }

// Stops listening to an object from an earlier run and lets it free itself once done.
template <typename T, typename Done>
void release_when_done(T *object, QObject *listener, bool running, Done done_signal)
{
    // Disconnected first, so a late signal of the old object cannot be taken for one of the new
    // run. This can run inside the object's own signal, hence deleteLater and not delete.
    QObject::disconnect(object, nullptr, listener, nullptr);
    if (running)
        QObject::connect(object, done_signal, object, &QObject::deleteLater);
    else
        object->deleteLater();
}

} // namespace

std::optional<EvaluationTaskInfo> evaluation_task_info(int n)
{
    // Tasks 0 and 1 have no entry and are handled separately by start_task. The labels stand in
    // stage order, and an empty run folder means that the task starts no solver.
    switch (n) {
    case 2:
        return EvaluationTaskInfo{2, QStringLiteral("GENETIC EVALUATION: Growth Trait"),
                                  QStringLiteral("Model: Multivariate (BF, D90, Loin)"), QStringLiteral("wombat_p"),
                                  {QStringLiteral("Data Prep (growth.R \u2192 Vantor)"),
                                   QStringLiteral("WOMBAT DF-REML (3 traits)")}};
    case 3:
        return EvaluationTaskInfo{3, QStringLiteral("GENETIC EVALUATION: Reproductive Trait (NBA)"),
                                  QStringLiteral("Model: Univariate Repeatability"), QStringLiteral("wombat_r_rep"),
                                  {QStringLiteral("Data Prep (farrow_rep.R \u2192 Vantor)"),
                                   QStringLiteral("WOMBAT DF-REML (NBA)")}};
    case 4:
        return EvaluationTaskInfo{4, QStringLiteral("GENETIC EVALUATION: Piglet Uniformity Trait"),
                                  QStringLiteral("Model: Univariate Repeatability"), QStringLiteral("wombat_std_rep"),
                                  {QStringLiteral("Data Prep (std_rep.R \u2192 Vantor)"),
                                   QStringLiteral("WOMBAT DF-REML (Piglet STD)")}};
    case 5:
        return EvaluationTaskInfo{5, QStringLiteral("SELECTION INDEX & BREEDING REPORT"),
                                  QStringLiteral("Solution Merge + Dashboard Generation"), QString(),
                                  {QStringLiteral("Solution Merge (Vantor)"),
                                   QStringLiteral("HTML Dashboard Generation")}};
    default:
        return std::nullopt;
    }
}

QString evaluation_busy_line()
{
    return QStringLiteral("Another evaluation task is still running; wait for it to finish.");
}

// The number of lines is not known beforehand, so each counts as one percent up to 95: 40 lines
// show 40, 300 show 95. Only _on_ped_finished sets 100.
int pedigree_progress(int line_count) { return std::min(line_count, 95); }

int stage_progress(int completed_commands, int total_commands, int line_count)
{
    if (total_commands <= 0)
        return 0;
    // Lines move the bar only within the share of the current stage. With 1 of 3 commands done and
    // 50 lines, base is 33 and step 33, giving 66; further lines add nothing. The cap of 99 leaves
    // 100 to the end of the run.
    const int base = 100 * completed_commands / total_commands;
    const int step = 100 / total_commands;
    return std::min(base + std::min(line_count, step), 99);
}

StageRunner::StageRunner(const QString &base_path, ConsoleSink &sink, RunnerHost &host, QObject *parent)
    : QObject(parent), base_path_(base_path), sink_(sink), host_(host)
{
}

StageRunner::~StageRunner()
{
    // Goes first because it disconnects the current worker and process; otherwise their signals
    // could still call slots while the object is being destroyed.
    shutdown();
    // A preparation cannot be interrupted halfway; its files are written atomically, so
    // letting it end is safe, and a thread object must not be destroyed while it runs.
    const auto workers = findChildren<WorkerThread *>(QString(), Qt::FindDirectChildrenOnly);
    // This covers workers of earlier runs as well, since they stay children until they are
    // deleted.
    for (WorkerThread *worker : workers)
        worker->wait();
}

bool StageRunner::is_running() const
{
    // total_commands stays set from the first stage to _finish_run. It therefore covers the gaps
    // in which neither a worker nor a process runs, such as the report and the upload question of
    // task 5.
    return state_.total_commands.has_value() || (worker_ && worker_->isRunning())
        || (process_ && process_->state() != QProcess::NotRunning);
}

bool StageRunner::is_busy() const
{
    if (is_running())
        return true;
    // Workers and processes let go by an earlier run are no longer in worker_ or process_, but
    // they remain children and may still be running.
    const auto workers = findChildren<WorkerThread *>(QString(), Qt::FindDirectChildrenOnly);
    const auto processes = findChildren<QProcess *>(QString(), Qt::FindDirectChildrenOnly);
    return std::any_of(workers.begin(), workers.end(), [](const WorkerThread *w) { return w->isRunning(); })
        || std::any_of(processes.begin(), processes.end(),
                       [](const QProcess *p) { return p->state() != QProcess::NotRunning; });
}

bool StageRunner::start_task(int n, const WorkerFactory &make_worker, const ReportFn &report)
{
    const std::optional<EvaluationTaskInfo> info = evaluation_task_info(n);
    if (shut_down_ || (!info && n != 0 && n != 1))
        return false;
    // Tested before _reset_run, which would detach a run still in progress.
    if (is_busy()) {
        sink_.plain_line(evaluation_busy_line());
        return false;
    }

    _reset_run();

    // Another process may be at work on the same folder: its files and these would mix.
    RunLockAttempt lock = try_run_lock(base_path_, QStringLiteral("task %1 (%2)").arg(n).arg(task_status_name(n)));
    // Only task 0 may go on without the lock, and only when the lock could not be made. A folder
    // in use by another process stops the validation too.
    if (!lock.lock.held() && n == 0 && !lock.busy) {
        // The validation writes nothing: a folder it cannot lock (read-only media) is still
        // checked.
        sink_.log_line(QStringLiteral("  Checked without the run lock: ") + lock.error);
    } else if (!lock.lock.held()) {
        sink_.log_line(QStringLiteral("ERROR: ") + lock.error);
        run_failed_ = true;
        sink_.set_status_failed();
        // This refusal emits finished_task although it returns false. The refusals above, for
        // shutdown, an unknown number or a running task, emit nothing.
        emit finished_task();
        return false;
    }
    // Held until _end_task. After an unlocked validation start the stored lock is simply not held.
    run_lock_ = std::move(lock.lock);
    if (lock.taken_over)
        sink_.log_line(run_lock_takeover_line(*lock.taken_over));

    if (n == 0) {
        run_button_0();
        return true;
    }
    if (n == 1) {
        // Only task 1 accepts an empty factory. Tasks 2 to 5 call make_worker unchecked, though a
        // null worker from it is handled as a failed stage.
        _run_pedigree_task(make_worker ? make_worker(base_path_) : nullptr);
        return true;
    }
    sink_.banner(info->title, info->subtitle);
    if (n == 5) {
        _start_selection_task(make_worker(base_path_), report);
        return true;
    }
    const QString run_folder =
        QDir(base_path_).filePath(QString::fromLatin1(WOMBAT_DIR) + QLatin1Char('/') + info->run_folder);
    if (run_folder_genotypes(run_folder).named())
        sink_.log_line(QStringLiteral("  Single-step GBLUP: genomic relationships from %1 (GENOTYPES in wombat.par)")
                           .arg(QLatin1String(HERD_GENOTYPE_FILE)));
    const QString error = clean_run_folder(run_folder);
    if (!error.isEmpty()) {
        // Nothing runs on a folder that still holds an earlier run's files.
        sink_.log_line(QStringLiteral("ERROR: ") + error);
        run_failed_ = true;
        // The failed run takes the regular end, so finished_task has already been emitted when
        // start_task returns true.
        _finish_run();
        return true;
    }
    _run_prep_then_wombat(make_worker(base_path_), run_folder, info->stage_labels);
    return true;
}

void StageRunner::_reset_run()
{
    // The previous run's worker and process have ended (is_busy); let them go.
    if (worker_)
        release_when_done(worker_.data(), this, worker_->isRunning(), &QThread::finished);
    // Later checks compare against worker_ and process_, so both must be empty before the new run
    // sets its own.
    worker_ = nullptr;
    _release_process();
    pending_commands_.clear();
    record_folder_.clear();
    state_ = RunnerState{};
    // _finish_run leaves this flag standing; it holds the outcome of the last run until the next
    // start clears it here.
    run_failed_ = false;
    validation_result_.reset();
}

bool StageRunner::start_solver_run(const QString &run_folder, const QString &working_folder, const QStringList &switches,
                                   const QString &label)
{
    // This path has no preparation stage and takes no run lock. With a single command
    // run_command_sequence sets a total of 2, so the header shows stage 1 of 1 and the bar goes
    // from 50 to 100 at the end.
    if (shut_down_)
        return false;
    if (is_busy()) {
        sink_.plain_line(evaluation_busy_line());
        return false;
    }
    _reset_run();
    RunCommand command =
        wombat_command(run_folder, fallback_dir_.isEmpty() ? installed_program_dir() : fallback_dir_, switches);
    command.working_folder = working_folder;
    // The files to be checked after the solver ends are those in the folder it worked in, which
    // may differ from run_folder.
    record_folder_ = working_folder;
    state_._cmd_labels = QStringList{label};
    sink_.set_progress(0);
    run_command_sequence({command});
    return true;
}

void StageRunner::run_button_0()
{
    // The key reaches the worker only if an access code is set up and the host's question
    // succeeds. Without a key nothing is asked or said; a key without a code gives a console line;
    // a refused question silently drops the key.
    std::optional<QString> key = _load_api_key();
    bool code_missing = false;
    if (key && Settings().access_code_hash().isEmpty()) {
        code_missing = true; // nothing to ask for: say so in the console instead
        key.reset();
    } else if (key && !host_.ask_access_code()) {
        key.reset();
    }
    sink_.set_progress(0);
    for (const QString &line : validation_banner_lines())
        sink_.banner_line(line);
    // Logged only now so that it follows the banner, although it was decided before.
    if (code_missing)
        sink_.log_line(diagnosis_not_offered_line());

    auto *worker = new DataValidationWorker(base_path_, key);
    // No total_commands is set for this task, so the worker's lines are logged but do not move the
    // bar.
    _adopt_worker(worker);
    connect(worker, &DataValidationWorker::result_signal, this, &StageRunner::_on_validation_result);
    connect(worker, &QThread::finished, this, &StageRunner::_end_task);
    worker->start();
}

void StageRunner::_on_validation_result(const ValidationResult &result)
{
    validation_result_ = result;
    // Critical findings do not set run_failed_: the check itself worked, and the status shows the
    // task as blocked. A failed check takes precedence over its findings.
    if (result.failed)
        run_failed_ = true;
    sink_.log_line(validation_summary_line(result));
    sink_.set_progress(100);
    if (result.failed)
        sink_.set_status_failed();
    else if (!result.critical.isEmpty())
        sink_.set_status_blocked();
    else
        sink_.set_status_done();
}

void StageRunner::_run_pedigree_task(WorkerThread *worker)
{
    sink_.set_progress(0);
    state_._ped_line_count = 0;
    if (!worker) {
        sink_.log_line(QStringLiteral("ERROR: the pedigree pipeline is not available in this build"));
        run_failed_ = true;
        // Called directly because no thread will ever signal the end; the missing worker thus ends
        // like a failed one.
        _on_ped_finished();
        return;
    }
    // Lines and the end arrive queued on this thread, in the order the worker sent them.
    worker->setParent(this);
    // _adopt_worker is not used here: it would connect _on_worker_line as well, and every line
    // would be logged twice.
    worker_ = worker;
    connect(worker, &WorkerThread::log_signal, this, &StageRunner::_on_ped_log);
    connect(worker, &QThread::finished, this, &StageRunner::_on_ped_finished);
    worker->start();
}

void StageRunner::_on_ped_log(const QString &line)
{
    sink_.log_line(line);
    // The line prefix is how this slot learns of a failure. It must stand at the very start, with
    // the colon and space, so an indented "  ERROR: " does not count.
    if (line.startsWith(QLatin1String("ERROR: ")))
        run_failed_ = true;
    ++state_._ped_line_count;
    sink_.set_progress(pedigree_progress(state_._ped_line_count));
}

void StageRunner::_on_ped_finished()
{
    sink_.set_progress(100);
    // A pipeline that stopped on an error must not read as completed.
    if (run_failed_)
        sink_.set_status_failed();
    else
        sink_.set_status_done();
    // This task never sets total_commands, so it skips _finish_run and its completion lines and
    // goes straight to the common end.
    _end_task();
}

void StageRunner::_adopt_worker(WorkerThread *worker)
{
    // Becoming a child lets is_busy and the destructor find the worker, even after worker_ has
    // moved on to another one.
    worker->setParent(this);
    worker_ = worker;
    connect(worker, &WorkerThread::log_signal, this, &StageRunner::_on_worker_line);
}

void StageRunner::_run_prep_then_wombat(WorkerThread *worker, const QString &run_folder,
                                        const QStringList &stage_labels)
{
    const QString fallback = fallback_dir_.isEmpty() ? installed_program_dir() : fallback_dir_;
    // The solver command is prepared now but waits in pending_commands_ until _on_prep_finished
    // either runs it or drops it.
    pending_commands_ = {wombat_command(run_folder, fallback, wombat_switches_)};
    record_folder_ = run_folder;
    // One more than the two real stages, so the bar stays below 100 until _finish_run: 33 after
    // the preparation, 66 after WOMBAT. Headers subtract the extra one again.
    state_.total_commands = 3;
    state_.completed_commands = 0;
    state_._cmd_labels = stage_labels;
    sink_.stage_header(1, 2, stage_labels.value(0));
    state_._line_count = 0;
    if (!worker) {
        sink_.log_line(QStringLiteral("ERROR: the preparation stage is not available in this build"));
        run_failed_ = true;
        _on_prep_finished();
        return;
    }
    _adopt_worker(worker);
    connect(worker, &QThread::finished, this, &StageRunner::_on_prep_finished);
    worker->start();
}

void StageRunner::_start_selection_task(WorkerThread *worker, const ReportFn &report)
{
    const EvaluationTaskInfo info = *evaluation_task_info(5);
    // Kept for _on_merge_finished, which runs after this call has returned; _finish_run lets it
    // go.
    report_ = report;
    // Here the total is the exact number of stages: the merge ends at 50 and the report at 100.
    state_.total_commands = 2;
    state_.completed_commands = 0;
    state_._cmd_labels = info.stage_labels;
    sink_.stage_header(1, 2, info.stage_labels.value(0));
    state_._line_count = 0;
    if (!worker) {
        sink_.log_line(QStringLiteral("ERROR: the solution merge is not available in this build"));
        run_failed_ = true;
        _on_merge_finished();
        return;
    }
    _adopt_worker(worker);
    connect(worker, &QThread::finished, this, &StageRunner::_on_merge_finished);
    worker->start();
}

void StageRunner::_on_worker_line(const QString &line)
{
    sink_.log_line(line);
    if (line.startsWith(QLatin1String("ERROR: ")))
        run_failed_ = true;
    ++state_._line_count;
    _set_stage_progress();
}

void StageRunner::_on_prep_finished()
{
    // The stage counts as done even when it failed, so the bar moves on before the outcome is
    // looked at.
    _set_done_progress();
    // The run folder was emptied, so after a failed preparation WOMBAT would only
    // estimate from nothing (or fail on a missing data file).
    if (run_failed_) {
        pending_commands_.clear();
        sink_.log_line(QStringLiteral("WOMBAT is not started: the data preparation did not finish."));
        _finish_run();
        return;
    }
    // The member is emptied before the call, because run_command_sequence stores the commands left
    // over in it again.
    run_command_sequence(std::exchange(pending_commands_, {}));
}

void StageRunner::_on_merge_finished()
{
    const QStringList labels = state_._cmd_labels.value_or(QStringList());
    _set_done_progress();
    // A report or an upload of an older selection list would pass for this run's.
    if (run_failed_) {
        sink_.log_line(QStringLiteral("The report and the upload are skipped: the solution merge did not finish."));
        _finish_run();
        return;
    }
    sink_.stage_header(2, 2, labels.value(1));
    std::optional<QString> path;
    // The report runs on this thread and blocks until it returns. A result without a path, or no
    // report function at all, fails the run.
    if (report_)
        path = report_(base_path_, [this](const QString &line) { sink_.log_line(line); }, host_.page_opener());
    _set_done_progress();
    if (path)
        sink_.log_line(QStringLiteral("Succeeded \u2014 Dashboard: ") + QFileInfo(*path).fileName());
    else
        run_failed_ = true;
    // Asked whether or not the report gave a path. total_commands is still set, so a task started
    // while the question is open is refused as busy.
    host_.ask_upload();
    if (host_.upload_failed())
        run_failed_ = true;
    _finish_run();
}

void StageRunner::run_command_sequence(QList<RunCommand> commands)
{
    // An empty list fills the bar but does not end the run, so callers with a run in progress must
    // pass at least one command.
    if (commands.isEmpty()) {
        sink_.set_progress(100);
        return;
    }
    // After a preparation the total is already set and counting goes on: one stage done makes this
    // stage 2 with the second label. Without one, the total is the number of commands plus one.
    if (!state_.total_commands) {
        state_.total_commands = static_cast<int>(commands.size()) + 1;
        state_.completed_commands = 0;
    }
    const int stage = state_.completed_commands.value_or(0) + 1;
    const QStringList labels = state_._cmd_labels.value_or(QStringList());
    const QString label = stage - 1 < labels.size() ? labels.at(stage - 1)
                                                    : QStringLiteral("Command %1").arg(stage);
    sink_.stage_header(stage, *state_.total_commands - 1, label);
    state_._line_count = 0;
    const RunCommand first = commands.takeFirst();
    // Stored before the process starts, so that _on_process_error finds the remaining commands to
    // drop even if the start fails at once.
    pending_commands_ = std::move(commands);
    run_command(first);
}

void StageRunner::run_command(const RunCommand &command)
{
    _release_process();
    auto *proc = new QProcess(this);
    process_ = proc;
    // Error output joins standard output, so read_output sees both in a single stream.
    proc->setProcessChannelMode(QProcess::MergedChannels);
    connect(proc, &QProcess::readyRead, this, &StageRunner::read_output);
    // The handlers carry their own process pointer, which lets them tell a signal of an earlier
    // process from one of the current process. They are connected before start, which can already
    // report an error.
    connect(proc, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
            [this, proc](int code, QProcess::ExitStatus status) { _on_process_finished(proc, code, status); });
    connect(proc, &QProcess::errorOccurred, this,
            [this, proc](QProcess::ProcessError error) { _on_process_error(proc, error); });
    if (!command.working_folder.isEmpty())
        proc->setWorkingDirectory(command.working_folder);
    if (!command.environment.isEmpty()) {
        // The given pairs are added to the inherited environment or replace its entries. Each is
        // split at its first equals sign, so "A=b=c" sets A to "b=c".
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString &pair : command.environment) {
            const int eq = pair.indexOf(QLatin1Char('='));
            env.insert(pair.left(eq), pair.mid(eq + 1));
        }
        proc->setProcessEnvironment(env);
    }
    proc->start(command.program, command.arguments);
}

void StageRunner::_release_process()
{
    if (process_)
        release_when_done(process_.data(), this, process_->state() != QProcess::NotRunning,
                          qOverload<int, QProcess::ExitStatus>(&QProcess::finished));
    // From here on, signals still carrying the old pointer fail the comparison with process_ and
    // are ignored.
    process_ = nullptr;
}

void StageRunner::read_output()
{
    // The URL question may run a nested event loop in which this process ends and the
    // next one starts; stop reading as soon as it is no longer the current process.
    const QPointer<QProcess> proc = process_;
    // The QPointer turns null if the process is deleted meanwhile, and the comparison catches a
    // replacement. canReadLine leaves an unfinished line in the buffer until the rest arrives.
    while (proc && proc == process_ && proc->canReadLine()) {
        const QString line = output_line_text(proc->readLine());
        if (line.isEmpty())
            continue;
        sink_.log_line(line, now_hhmmss());
        // Blank lines were skipped above and do not count towards the progress.
        if (state_.total_commands) {
            ++state_._line_count;
            _set_stage_progress();
        }
        const QString url = extract_url(line);
        if (!url.isEmpty())
            host_.prompt_open_url(url);
    }
}

void StageRunner::_on_process_finished(QProcess *finished, int exit_code, QProcess::ExitStatus status)
{
    if (finished != process_)
        return;
    read_output(); // complete lines still buffered; a trailing fragment is dropped
    // Tested again because a question asked while reading may have let another run take over; that
    // run's state must not be touched.
    if (finished != process_)
        return;
    _release_process();
    _set_done_progress();
    // Solutions of a run that failed may be missing or partial: no success line for it.
    if (status != QProcess::NormalExit || exit_code != 0) {
        // The exit code means something only after a normal exit, so a crash is told apart first.
        sink_.log_line(status != QProcess::NormalExit
                           ? QStringLiteral("ERROR: WOMBAT stopped abnormally (it crashed or was killed)")
                           : QStringLiteral("ERROR: WOMBAT ended with exit status %1").arg(exit_code));
        run_failed_ = true;
        pending_commands_.clear();
    } else if (!record_folder_.isEmpty()) {
        // A solver that ends "well" without its record or files left nothing to use.
        const QString problem =
            finished_run_problem(record_folder_, QDir(base_path_).relativeFilePath(record_folder_));
        // Every command that ends with status 0 is checked against the same folder. Any problem
        // drops the commands still waiting, so the test below goes to _finish_run.
        if (!problem.isEmpty()) {
            sink_.log_line(QStringLiteral("ERROR: ") + problem);
            run_failed_ = true;
            pending_commands_.clear();
        }
    }
    if (!pending_commands_.isEmpty())
        run_command_sequence(std::exchange(pending_commands_, {}));
    else
        _finish_run();
}

void StageRunner::_on_process_error(QProcess *failed, QProcess::ProcessError error)
{
    // Only a failed start needs handling: the process then never reports finished.
    if (failed != process_ || error != QProcess::FailedToStart)
        return;
    sink_.log_line(QStringLiteral("ERROR: cannot start %1: %2")
                       .arg(QDir::toNativeSeparators(failed->program()), failed->errorString()));
    _release_process();
    pending_commands_.clear();
    run_failed_ = true;
    _finish_run();
}

void StageRunner::_set_stage_progress()
{
    if (state_.total_commands)
        sink_.set_progress(
            stage_progress(state_.completed_commands.value_or(0), *state_.total_commands, state_._line_count));
}

void StageRunner::_set_done_progress()
{
    if (!state_.total_commands)
        return;
    // Whole percents, rounded down: 1 of 3 gives 33 and 2 of 3 gives 66.
    state_.completed_commands = state_.completed_commands.value_or(0) + 1;
    sink_.set_progress(100 * *state_.completed_commands / *state_.total_commands);
}

void StageRunner::_finish_run()
{
    if (run_failed_)
        sink_.failed_completion();
    else
        sink_.completion();
    sink_.set_progress(100);
    if (run_failed_)
        sink_.set_status_failed();
    else
        sink_.set_status_done();
    // Cleared before finished_task is emitted; a listener that starts the next task at once would
    // otherwise find this run still marked as running.
    state_.total_commands.reset();
    state_.completed_commands.reset();
    state_._cmd_labels.reset();
    report_ = {};
    _end_task();
}

void StageRunner::_end_task()
{
    // The lock is dropped before the signal so that a task started by a listener can take it. The
    // signal comes last, since the state may belong to a new run when it returns.
    run_lock_.reset();
    emit finished_task();
}

void StageRunner::shutdown()
{
    if (shut_down_)
        return;
    // Set first, so start_task and start_solver_run refuse from here on and a second call does
    // nothing.
    shut_down_ = true;
    pending_commands_.clear();
    // The worker is only silenced, not stopped; the destructor waits for it.
    if (worker_)
        disconnect(worker_.data(), nullptr, this, nullptr);
    if (process_) {
        // Disconnected before the kill, as the finished signal would otherwise report a crash and
        // end the run. The wait is limited to three seconds.
        disconnect(process_.data(), nullptr, this, nullptr);
        if (process_->state() != QProcess::NotRunning) {
            process_->kill();
            process_->waitForFinished(3000);
        }
    }
}

} // namespace quellin
