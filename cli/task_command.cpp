/*
 * Runs one numbered task without a window. run_task_command parses and checks the words, then
 * run_task turns away tasks that need a window or are not available. The rest go to
 * run_evaluation_task, which drives a StageRunner inside a local event loop. The runner prints
 * through a StdoutSink and puts its questions to HeadlessHost, which answers from the options. The
 * exit status is worked out afterwards from the sink, the runner and the host together.
 */
#include "cli/task_command.h"

#include "cli/cli_output.h"
#include "cli/secret_input.h"
#include "cli/stdout_sink.h"
#include "core/secrets.h"
#include "evaluation/evaluation_tasks.h"
#include "upload/hub_upload.h"
#include "evaluation/stage_runner.h"
#include "evaluation/task_catalog.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QTextStream>

namespace quellin {

namespace {
// Tasks from this number on are refused by run_task; the lower ones need an existing working
// folder.
constexpr int FIRST_WINDOW_TASK = 6;

int usage_error(const QString &message)
{
    print_err(QStringLiteral("quellin-cli: ") + message);
    print_err(QStringLiteral("Try 'quellin-cli --help'."));
    return EXIT_USAGE;
}

// No one to ask headless: addresses and pages are not opened; the access-code question
// of task 0 is answered by --access-code (without it the validation runs offline);
// uploads only with --upload.
class HeadlessHost : public RunnerHost {
public:
    HeadlessHost(const TaskOptions &options, const QString &base_path, StdoutSink &sink)
        : options_(options), base_path_(base_path), sink_(sink)
    {
    }
    bool ask_access_code() override
    {
        // No code given means no question was wanted, so this is silent; a wrong code is reported
        // below.
        if (!options_.access_code)
            return false;
        if (verify_access_code(*options_.access_code))
            return true;
        print_err(QStringLiteral("Wrong Password: Incorrect password — running offline validation only."));
        return false;
    }
    PageOpener page_opener() override { return {}; }
    void prompt_open_url(const QString &) override {}
    void ask_upload() override
    {
        if (!options_.upload)
            return;
        // Anything that starts with y or Y is a yes, such as "Yes". Ended input gives an empty
        // answer, which is a no.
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
                // Notices without an icon are dropped. Warnings go to print_err, so they stay
                // apart from the normal output.
                if (notice.icon == HubNotice::Icon::None)
                    return;
                const QString text = notice.title + QStringLiteral(": ") + notice.text;
                if (notice.icon == HubNotice::Icon::Warning)
                    print_err(text);
                else
                    print_out(text);
            });
        // This text contains "ERROR", so it also sets the sink's saw_error flag.
        if (outcome == UploadOutcome::NotConfigured)
            sink_.log_line(QStringLiteral("ERROR: --upload: no Velmora API host is configured; set one with: "
                                          "quellin-cli settings set velmora-api-host HOST"));
        // Asked for on the command line: not sending is a failure too.
        upload_failed_ = outcome == UploadOutcome::Failed || outcome == UploadOutcome::NoList
            || outcome == UploadOutcome::NotConfigured;
    }
    bool upload_failed() const override { return upload_failed_; }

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

// Tasks 0 to 5, sequenced by the console's stage runner.
int run_evaluation_task(int n, const QString &base_path, const TaskOptions &options, StdoutSink &sink)
{
    // The order of these objects matters: the loop is destroyed first, which drops the connection,
    // and the runner goes before the host it was given.
    HeadlessHost host(options, base_path, sink);
    StageRunner runner(base_path, sink, host);
    QEventLoop loop;
    bool done = false;
    // Connected before start_task, because the task may finish during that call.
    QObject::connect(&runner, &StageRunner::finished_task, &loop, [&] {
        done = true;
        loop.quit();
    });
    runner.start_task(n, stage_worker_factory(n), selection_report_function());
    // If the task has already finished, quit() came before the loop ran and had no effect; exec()
    // would then wait for a signal that is already past.
    if (!done)
        loop.exec();
    // Failure is tested first and outranks a blocked validation.
    if (sink.saw_error() || runner.last_run_failed() || host.upload_failed())
        return EXIT_FAILED;
    if (n != 0)
        return EXIT_OK;
    const std::optional<ValidationResult> &result = runner.validation_result();
    if (!result)
        return EXIT_FAILED;
    // Only task 0 gets here. A run without errors that lists two critical findings returns
    // EXIT_BLOCKED; with none it returns EXIT_OK.
    return result->critical.isEmpty() ? EXIT_OK : EXIT_BLOCKED;
}
} // namespace

// Expects a number that names a task, as run_task_command ensures, because task_info is called
// with it for the window tasks.
int run_task(int n, const QString &base_path, const TaskOptions &options)
{
    if (n >= FIRST_WINDOW_TASK) {
        print_err(QStringLiteral("Task %1 (%2) opens a window; run it from the desktop program quellin.")
                      .arg(n)
                      .arg(QString::fromUtf8(task_info(n).menu_name)));
        return EXIT_USAGE;
    }
    StdoutSink sink;
    if (n == 0 || stage_task_available(n))
        return run_evaluation_task(n, base_path, options, sink);
    sink.plain_line(task_not_available_line(n));
    return EXIT_NOT_AVAILABLE;
}

int run_task_command(const QStringList &args, const QString &base_path)
{
    std::optional<int> task;
    QString base = base_path;
    TaskOptions options;
    for (int i = 0; i < args.size(); ++i) {
        const QString &word = args[i];
        // An option that needs a value but comes last matches no branch for it and ends as an
        // unexpected argument.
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
            // "--base=" is 7 characters long. When the folder is given more than once, the last
            // one wins.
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
    // The option checks come after the loop because options may stand before the task number. They
    // also come before the code is read, so a wrong combination fails without a prompt.
    if ((options.upload || options.assume_yes) && *task != 5)
        return usage_error(QStringLiteral("--upload and --yes apply to task 5 only"));
    if (options.access_code && *task != 0)
        return usage_error(QStringLiteral("--access-code applies to task 0 only"));
    if (options.access_code == QLatin1String("-")) {
        // Kept off the command line, where other users could read it in the process list.
        options.access_code = read_secret(QStringLiteral("Access code: ")).value_or(QString());
    }
    // Window tasks skip this test, so they get run_task's message about the desktop program and
    // not one about the folder.
    if (*task < FIRST_WINDOW_TASK && !QFileInfo(base).isDir())
        return usage_error(QStringLiteral("working folder not found: %1").arg(base));
    // The path is made absolute here, so the task does not depend on the process's current folder.
    return run_task(*task, QFileInfo(base).absoluteFilePath(), options);
}

} // namespace quellin
