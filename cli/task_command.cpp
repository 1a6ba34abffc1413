#include "cli/task_command.h"

#include "cli/cli_output.h"
#include "cli/secret_input.h"
#include "cli/stdout_sink.h"
#include "core/secrets.h"
#include "core/settings.h"
#include "evaluation/data_validation_worker.h"
#include "evaluation/evaluation_tasks.h"
#include "upload/hub_upload.h"
#include "evaluation/stage_runner.h"
#include "evaluation/task_catalog.h"
#include "pedigree/ped_pipeline_worker.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QTextStream>

namespace quellin {

namespace {
constexpr int FIRST_WINDOW_TASK = 6;

int usage_error(const QString &message)
{
    print_err(QStringLiteral("quellin-cli: ") + message);
    print_err(QStringLiteral("Try 'quellin-cli --help'."));
    return EXIT_USAGE;
}

// Lines go to the sink on the calling thread, in the order the pipeline logs them.
int run_pedigree_task(const QString &base_path, StdoutSink &sink)
{
    PedPipelineWorker worker(base_path);
    QObject::connect(
        &worker, &WorkerThread::log_signal, &worker, [&sink](const QString &line) { sink.log_line(line); },
        Qt::DirectConnection);
    worker.run_inline();
    return sink.saw_error() ? EXIT_FAILED : EXIT_OK;
}

// Task 0. The access-code question of the console is answered by --access-code; without
// it the validation runs offline.
int run_validation_task(const QString &base_path, const TaskOptions &options, StdoutSink &sink)
{
    std::optional<QString> key = _load_api_key();
    bool code_missing = false;
    if (key && Settings().access_code_hash().isEmpty()) {
        code_missing = true;
        key.reset();
    } else if (key && !options.access_code) {
        key.reset();
    } else if (key && !verify_access_code(*options.access_code)) {
        print_err(QStringLiteral("Wrong Password: Incorrect password — running offline validation only."));
        key.reset();
    }
    for (const QString &line : validation_banner_lines())
        sink.plain_line(line);
    if (code_missing)
        sink.log_line(diagnosis_not_offered_line());
    DataValidationWorker worker(base_path, key);
    ValidationResult result;
    QObject::connect(
        &worker, &WorkerThread::log_signal, &worker, [&sink](const QString &line) { sink.log_line(line); },
        Qt::DirectConnection);
    QObject::connect(
        &worker, &DataValidationWorker::result_signal, &worker,
        [&result](const ValidationResult &r) { result = r; }, Qt::DirectConnection);
    worker.run_inline();
    sink.log_line(validation_summary_line(result));
    if (sink.saw_error() || result.failed)
        return EXIT_FAILED;
    return result.critical.isEmpty() ? EXIT_OK : EXIT_BLOCKED;
}

// No one to ask headless: addresses are not opened; uploads only with --upload.
class HeadlessHost : public RunnerHost {
public:
    HeadlessHost(const TaskOptions &options, const QString &base_path, StdoutSink &sink)
        : options_(options), base_path_(base_path), sink_(sink)
    {
    }
    void prompt_open_url(const QString &) override {}
    void ask_upload() override
    {
        if (!options_.upload)
            return;
        const auto ask = [this](const QString &question) {
            if (options_.assume_yes)
                return true;
            print_err(question + QStringLiteral(" [y/N]"));
            const QString answer = read_answer_line().trimmed();
            return answer.startsWith(QLatin1Char('y'), Qt::CaseInsensitive);
        };
        const UploadOutcome outcome = run_velmora_update(
            base_path_, load_hub_settings(), ask, [this](const QString &line) { sink_.plain_line(line); },
            [](const HubNotice &notice) {
                if (notice.icon == HubNotice::Icon::None)
                    return;
                const QString text = notice.title + QStringLiteral(": ") + notice.text;
                if (notice.icon == HubNotice::Icon::Warning)
                    print_err(text);
                else
                    print_out(text);
            });
        // Asked for on the command line: not sending is a failure too.
        upload_failed_ = outcome == UploadOutcome::Failed || outcome == UploadOutcome::NoList;
    }
    bool upload_failed() const { return upload_failed_; }

private:
    static QString read_answer_line()
    {
        QTextStream in(stdin);
        return in.readLine();
    }

    TaskOptions options_;
    QString base_path_;
    StdoutSink &sink_;
    bool upload_failed_ = false;
};

int run_staged_task(int n, const QString &base_path, const TaskOptions &options, StdoutSink &sink)
{
    HeadlessHost host(options, base_path, sink);
    StageRunner runner(base_path, sink, host);
    QEventLoop loop;
    bool done = false;
    QObject::connect(&runner, &StageRunner::finished_task, &loop, [&] {
        done = true;
        loop.quit();
    });
    runner.start_task(n, stage_worker_factory(n), selection_report_function());
    if (!done)
        loop.exec();
    return sink.saw_error() || runner.last_run_failed() || host.upload_failed() ? EXIT_FAILED : EXIT_OK;
}
} // namespace

int run_task(int n, const QString &base_path, const TaskOptions &options)
{
    if (n >= FIRST_WINDOW_TASK) {
        print_err(QStringLiteral("Task %1 (%2) opens a window; run it from the desktop program quellin.")
                      .arg(n)
                      .arg(QString::fromUtf8(task_info(n).menu_name)));
        return EXIT_USAGE;
    }
    StdoutSink sink;
    switch (n) {
    case 0:
        return run_validation_task(base_path, options, sink);
    case 1:
        return run_pedigree_task(base_path, sink);
    case 2:
    case 3:
    case 4:
    case 5:
        if (stage_task_available(n))
            return run_staged_task(n, base_path, options, sink);
        [[fallthrough]];
    default:
        // Tasks 0 and 2 to 5 are wired in here as their stages are built; `options`
        // carries the diagnosis and upload switches they take.
        (void)options;
        sink.plain_line(task_not_available_line(n));
        return EXIT_NOT_AVAILABLE;
    }
}

int run_task_command(const QStringList &args, const QString &base_path)
{
    std::optional<int> task;
    QString base = base_path;
    TaskOptions options;
    for (int i = 0; i < args.size(); ++i) {
        const QString &word = args[i];
        const bool has_value = i + 1 < args.size();
        if (word == QLatin1String("--upload")) {
            options.upload = true;
        } else if (word == QLatin1String("--yes") || word == QLatin1String("-y")) {
            options.assume_yes = true;
        } else if (word == QLatin1String("--access-code") && has_value) {
            options.access_code = args[++i];
        } else if (word == QLatin1String("--base") && has_value) {
            base = args[++i];
        } else if (word.startsWith(QLatin1String("--base="))) {
            base = word.mid(7);
        } else if (!task && !word.startsWith(QLatin1Char('-'))) {
            bool ok = false;
            const int n = word.toInt(&ok);
            if (!ok || n < 0 || n >= TASK_COUNT)
                return usage_error(QStringLiteral("no such task: %1 (tasks are 0 to %2)").arg(word).arg(TASK_COUNT - 1));
            task = n;
        } else {
            return usage_error(QStringLiteral("unexpected argument to task: %1").arg(word));
        }
    }
    if (!task)
        return usage_error(QStringLiteral("usage: task N [--base DIR] [--upload] [--yes] [--access-code CODE]"));
    if ((options.upload || options.assume_yes) && *task != 5)
        return usage_error(QStringLiteral("--upload and --yes apply to task 5 only"));
    if (options.access_code && *task != 0)
        return usage_error(QStringLiteral("--access-code applies to task 0 only"));
    if (options.access_code == QLatin1String("-")) {
        // Kept off the command line, where other users could read it in the process list.
        options.access_code = read_secret(QStringLiteral("Access code: ")).value_or(QString());
    }
    if (*task < FIRST_WINDOW_TASK && !QFileInfo(base).isDir())
        return usage_error(QStringLiteral("working folder not found: %1").arg(base));
    return run_task(*task, QFileInfo(base).absoluteFilePath(), options);
}

} // namespace quellin
