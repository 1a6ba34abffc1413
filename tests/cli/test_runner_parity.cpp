// The console's stage runner (recording into a sink instead of a window) and quellin-cli
// (the built program) run tasks 0 to 5, each on its own copy of one small simulated herd:
// they must print the same lines and leave the same files.
#include "evaluation/console_sink.h"
#include "evaluation/evaluation_tasks.h"
#include "evaluation/stage_runner.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTime>
#include <algorithm>
#include <gtest/gtest.h>

using namespace quellin;

namespace {

// The format has to match the `clock` pattern in masked(), or the times of the two runs would
// count as differences.
QString now_hhmmss() { return QTime::currentTime().toString(QStringLiteral("HH:mm:ss")); }

// The console's text as plain lines, one entry per shown line.
class RecordingSink : public ConsoleSink {
public:
    QStringList lines;

    // An empty `ts` means a line without a time; otherwise "done" at 10:20:30 becomes "[10:20:30]
    // done". Filling both places in one arg() call leaves a "%1" inside the text alone.
    void log_line(const QString &text, const QString &ts) override
    {
        add(ts.isEmpty() ? text : QStringLiteral("[%1] %2").arg(ts, text));
    }
    void plain_line(const QString &text) override { add(text); }
    void banner(const QString &title, const QString &subtitle) override
    {
        for (const QString &line : banner_lines(title, subtitle))
            add(line);
        add(QString());
    }
    void banner_line(const QString &text) override { add(text); }
    // The rule, title, rule and start time must come in the order in which quellin-cli prints
    // them, since the test compares line by line. The same holds for the blank lines in banner()
    // and the two completions.
    void stage_header(int step, int total, const QString &description) override
    {
        add(console_rule());
        add(stage_header_title(step, total, description));
        add(console_rule());
        add(stage_header_started(now_hhmmss()));
    }
    void completion() override
    {
        add(QString());
        add(completion_text(now_hhmmss()));
    }
    void failed_completion() override
    {
        add(QString());
        add(failed_completion_text(now_hhmmss()));
    }
    // Progress and status are not lines of text, so they are left out of the comparison.
    void set_progress(int) override {}
    void set_status_done() override {}
    void set_status_failed() override {}
    void set_status_blocked() override {}

private:
    // Text with line breaks becomes several entries, so that one entry equals one line of standard
    // output. An empty string still adds one empty entry, which is how the blank lines get in.
    void add(const QString &text) { lines << text.split(QLatin1Char('\n')); }
};

// Answers as quellin-cli does without switches: no access code, no page shown, no upload.
struct QuietHost : RunnerHost {
    bool ask_access_code() override { return false; }
    PageOpener page_opener() override { return {}; }
    void prompt_open_url(const QString &) override {}
    void ask_upload() override {}
};

struct CliRun {
    int exit_code = -1;
    QStringList lines; // standard output
    QString errors;    // standard error
};

// Unlike the recording sink, this runs the real program. It sets no environment of its own: the
// child inherits that of the test, which EnvironmentForRun has prepared. A run that does not start
// or finish in time comes back with status -1 and no lines.
CliRun run_cli(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral(QUELLIN_BIN_DIR "/quellin-cli"), args);
    p.closeWriteChannel();
    if (!p.waitForFinished(600000))
        return {};
    QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'));
    // The last line end leaves one empty piece after the split. Only that one is removed, so a
    // blank line printed at the end still counts.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, lines,
            QString::fromUtf8(p.readAllStandardError())};
}

// Clock times, elapsed seconds ("(0.1s)", "at 0.1 s") and the solver's peak memory differ
// between two runs; the herd folders differ by name.
QStringList masked(QStringList lines, const QString &herd)
{
    static const QRegularExpression clock(QStringLiteral("\\b\\d\\d:\\d\\d:\\d\\d\\b"));
    static const QRegularExpression elapsed(QStringLiteral("\\b\\d+\\.\\d+ ?s\\b"));
    static const QRegularExpression memory(QStringLiteral("\\b\\d+ MiB\\b"));
    for (QString &line : lines) {
        line.replace(herd, QStringLiteral("<herd>"));
        line.replace(clock, QStringLiteral("hh:mm:ss"));
        // "(0.1s)" becomes "(N.N s)" and "at 0.1 s" becomes "at N.N s". A number without a decimal
        // point is not masked and must agree.
        line.replace(elapsed, QStringLiteral("N.N s"));
        line.replace(memory, QStringLiteral("N MiB"));
    }
    return lines;
}

// The first line where the two differ, with both versions; empty when they agree.
QString first_difference(const QStringList &cli, const QStringList &console)
{
    const qsizetype n = std::max(cli.size(), console.size());
    for (qsizetype i = 0; i < n; ++i) {
        const QString a = cli.value(i, QStringLiteral("<none>"));
        const QString b = console.value(i, QStringLiteral("<none>"));
        if (a != b)
            return QStringLiteral("line %1\n  quellin-cli: %2\n  console:     %3").arg(i + 1).arg(a, b);
    }
    return {};
}

// Every file under `root`, by relative path.
QStringList files_under(const QString &root)
{
    QStringList files;
    // Hidden and system files are included, so a leftover on one side only is a difference too.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(root).relativeFilePath(it.next());
    // QDirIterator promises no order, and the two lists are compared as text.
    files.sort();
    return files;
}

// The report page carries the time it was generated.
QByteArray contents_without_generation_time(const QString &path)
{
    static const QRegularExpression stamp(QStringLiteral("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d"));
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArrayLiteral("<unreadable>");
    const QByteArray bytes = f.readAll();
    // Only pages have the time masked; a time stamp in another kind of file would have to be equal
    // on both sides.
    if (!path.endsWith(QLatin1String(".html")))
        return bytes;
    return QString::fromUtf8(bytes).replace(stamp, QStringLiteral("<generated>")).toUtf8();
}

// Sets up the environment of the whole test process for as long as the object lives. It serves
// both sides at once: the stage runner inside this process and each quellin-cli started from it.
// It must therefore exist before the first run.
class EnvironmentForRun {
public:
    // The initialisers save the AI key before the body removes it.
    explicit EnvironmentForRun(const QString &config_dir)
        : had_key_(qEnvironmentVariableIsSet("ANTHROPIC_API_KEY")), key_(qgetenv("ANTHROPIC_API_KEY"))
    {
        qputenv("QUELLIN_CONFIG_DIR", config_dir.toUtf8());
        qunsetenv("ANTHROPIC_API_KEY");
    }
    ~EnvironmentForRun()
    {
        qunsetenv("QUELLIN_CONFIG_DIR");
        if (had_key_)
            qputenv("ANTHROPIC_API_KEY", key_);
    }

private:
    // Kept apart from the value because qgetenv() returns an empty array both for an unset
    // variable and for one set to nothing.
    bool had_key_;
    QByteArray key_;
};

} // namespace

TEST(RunnerParity, ConsoleRunnerAndCliGiveTheSameLinesAndFiles)
{
    QTemporaryDir dir;
    // quellin-cli inherits this environment: same settings folder, no AI key.
    const EnvironmentForRun env(dir.filePath(QStringLiteral("config")));
    const QString simulated = dir.filePath(QStringLiteral("simulated"));
    // The herd is simulated once and then copied, so both sides begin with the same files.
    const CliRun simulate = run_cli({QStringLiteral("simulate"), QStringLiteral("--out"), simulated,
                                     QStringLiteral("--sows"), QStringLiteral("30"), QStringLiteral("--generations"),
                                     QStringLiteral("2"), QStringLiteral("--seed"), QStringLiteral("5")});
    ASSERT_EQ(simulate.exit_code, 0) << simulate.errors.toStdString();
    const QString cli_herd = dir.filePath(QStringLiteral("cli"));
    const QString console_herd = dir.filePath(QStringLiteral("console"));
    // Neither target may exist yet: cp would otherwise put the copy inside it. The -a option keeps
    // modes and times as well.
    for (const QString &copy : {cli_herd, console_herd})
        ASSERT_EQ(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), simulated, copy}), 0);

    RecordingSink sink;
    QuietHost host;
    StageRunner runner(console_herd, sink, host);
    // Connected before the first start, so that a task finishing within start_task() is recorded
    // too.
    QSignalSpy done(&runner, &StageRunner::finished_task);
    // The order counts: the herd folders are not reset, so each task finds what the earlier ones
    // wrote on its own side.
    for (int n = 0; n <= 5; ++n) {
        const CliRun cli = run_cli({QStringLiteral("--base"), cli_herd, QStringLiteral("task"), QString::number(n)});
        // Task 0 runs before task 1 has written anything, so its findings block (4).
        EXPECT_EQ(cli.exit_code, n == 0 ? 4 : 0) << n << cli.lines.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(cli.errors.isEmpty()) << cli.errors.toStdString();

        sink.lines.clear();
        done.clear();
        ASSERT_TRUE(runner.start_task(n, stage_worker_factory(n), selection_report_function()));
        // wait() returns only for a signal that arrives from then on. If the task has already
        // finished, count() says so and saves waiting out the ten minutes.
        ASSERT_TRUE(done.count() > 0 || done.wait(600000)) << n;
        // Holds for task 0 as well: findings that block give status 4 in quellin-cli but are not a
        // failed run here.
        EXPECT_FALSE(runner.last_run_failed()) << n;

        // Two empty or broken-off outputs would agree with each other, so a minimum length is
        // asked for first.
        ASSERT_GT(cli.lines.size(), 20) << n;
        const QString difference =
            first_difference(masked(cli.lines, cli_herd), masked(sink.lines, console_herd));
        EXPECT_TRUE(difference.isEmpty()) << "task " << n << ", " << difference.toStdString();
    }

    const QStringList files = files_under(cli_herd);
    EXPECT_EQ(files.join(QLatin1Char('\n')).toStdString(),
              files_under(console_herd).join(QLatin1Char('\n')).toStdString());
    // Makes sure the tasks got as far as the report, so that the comparison below includes the
    // page.
    EXPECT_TRUE(files.contains(QStringLiteral("result/selection_report.html")));
    // The names were compared above, so one side's list is enough. EXPECT_TRUE with == reports the
    // name of a differing file without printing its whole contents.
    for (const QString &file : files)
        EXPECT_TRUE(contents_without_generation_time(QDir(cli_herd).filePath(file))
                    == contents_without_generation_time(QDir(console_herd).filePath(file)))
            << file.toStdString();
}
