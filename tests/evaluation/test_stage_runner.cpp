/*
 * These tests run StageRunner's tasks against a fake console and a fake host, with shell scripts
 * in the place of the solver program. A task first runs a worker made by the given factory, then a
 * process or a report function, and ends with finished_task. FakeSink stores the calls it gets in
 * order, so the tests compare whole event lists, bar values and time stamps after the signal spy
 * has seen the end. Further tests cover failures, shutdown, a busy runner, the solver's
 * environment and the access code question of task 0. The process environment is shared by the
 * whole test program, so the tests that change it put the old values back at their end.
 */
#include "evaluation/stage_runner.h"

#include "core/secrets.h"
#include "core/settings.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace quellin;

namespace {

// Ends in a slash, since script names are appended to it directly.
const QString DATA = QStringLiteral(QUELLIN_TEST_DATA "/evaluation/stage_runner/");

// Records every call as one text, and the bar values on their own.
struct FakeSink : ConsoleSink {
    // One list for the calls of different kinds, so a test can check their order against each
    // other, such as a stage header before its log lines. Bar values are kept out of it and
    // compared on their own.
    QStringList events;
    QList<int> progress;
    QStringList logged; // log_line texts only
    QStringList stamps; // their time texts

    void log_line(const QString &text, const QString &ts) override
    {
        events << QStringLiteral("log ") + text;
        logged << text;
        stamps << ts;
    }
    void plain_line(const QString &text) override { events << QStringLiteral("plain ") + text; }
    void banner(const QString &title, const QString &subtitle) override
    {
        events << QStringLiteral("banner %1 / %2").arg(title, subtitle);
    }
    void banner_line(const QString &text) override { events << QStringLiteral("banner line ") + text; }
    void stage_header(int step, int total, const QString &description) override
    {
        events << QStringLiteral("stage %1/%2 %3").arg(step).arg(total).arg(description);
    }
    void completion() override { events << QStringLiteral("completion"); }
    void failed_completion() override { events << QStringLiteral("failed completion"); }
    void set_progress(int value) override { progress << value; }
    void set_status_done() override { events << QStringLiteral("done"); }
    void set_status_failed() override { events << QStringLiteral("failed"); }
    void set_status_blocked() override { events << QStringLiteral("blocked"); }
};

// Counts the questions and stores the addresses instead of showing anything. The access code
// question is answered with false, as if the user had declined.
struct FakeHost : RunnerHost {
    QStringList urls;
    QList<QUrl> pages;
    int upload_questions = 0;
    int code_questions = 0;
    bool ask_access_code() override
    {
        ++code_questions;
        return false;
    }
    // The opener keeps a pointer to this host, so the host must outlive it. It returns true
    // because the report function of the task 5 test expects a successful opening.
    PageOpener page_opener() override
    {
        return [this](const QUrl &page) {
            pages << page;
            return true;
        };
    }
    void prompt_open_url(const QString &address) override { urls << address; }
    void ask_upload() override { ++upload_questions; }
};

// Builds the factory that start_task calls to get its worker. lines and fail are captured by value
// because the factory and the worker run after this function has returned. With fail set, the
// exception is thrown after the last line is logged: logging_worker(2, true) gives "prep 1", "prep
// 2" and then the error.
StageRunner::WorkerFactory logging_worker(int lines, bool fail = false)
{
    return [lines, fail](const QString &base) {
        return new WorkerThread(base, [lines, fail](const QString &, const LogFn &log) {
            for (int i = 1; i <= lines; ++i)
                log(QStringLiteral("prep %1").arg(i));
            if (fail)
                throw std::runtime_error("growth.csv not found");
        });
    };
}

// A working folder whose run folder holds the given script as its WOMBAT.
QString make_run_folder(const QTemporaryDir &base, const QString &folder, const QString &script)
{
    const QString run = QDir(base.path()).filePath(QStringLiteral("wombat/") + folder);
    QDir().mkpath(run);
    const QString wombat = run + QStringLiteral("/wombat");
    QFile::copy(DATA + script, wombat);
    // The script is started as a program, so it needs the owner's execute bit whatever mode the
    // source file has.
    QFile::setPermissions(wombat, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return run;
}

// The count is looked at first because QSignalSpy::wait() waits for a new emission. A task that
// ended inside start_task would otherwise run into the 30-second timeout. For the second task on
// the same spy the count is already 1, so those tests call wait() themselves.
bool wait_for(QSignalSpy &spy) { return spy.count() > 0 || spy.wait(30000); }

// Both ends are included: range(34, 43) has ten values. With from above to, the list is empty.
QList<int> range(int from, int to)
{
    QList<int> r;
    for (int v = from; v <= to; ++v)
        r << v;
    return r;
}

} // namespace

TEST(StageRunner, Task4RunsPreparationThenWombatWithProgress)
{
    QTemporaryDir base, no_fallback;
    const QString run = make_run_folder(base, QStringLiteral("wombat_std_rep"), QStringLiteral("wombat_lines.sh"));
    QFile stale(run + QStringLiteral("/FixSolutions.dat")); // an old output the stand-in does not write
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();

    FakeSink sink;
    FakeHost host;
    StageRunner runner(base.path(), sink, host);
    // The fallback folder is an empty one, so a solver installed on the machine cannot take the
    // place of the script in the run folder.
    runner.set_fallback_program_dir(no_fallback.path());
    // The spy is connected before the start, so an early end of the task is not missed.
    QSignalSpy done(&runner, &StageRunner::finished_task);
    ASSERT_TRUE(runner.start_task(4, logging_worker(50)));
    ASSERT_TRUE(wait_for(done));

    // 50 preparation lines: one point each up to 33; the end of the preparation 33;
    // ten WOMBAT lines 34..43; the end of WOMBAT 66 and at once 100.
    QList<int> expected = range(1, 33);
    for (int i = 0; i < 18; ++i)
        expected << 33;
    expected << range(34, 43) << 66 << 100;
    EXPECT_EQ(sink.progress, expected);

    QStringList want{QStringLiteral("banner GENETIC EVALUATION: Piglet Uniformity Trait / Model: Univariate Repeatability"),
                     QStringLiteral("stage 1/2 Data Prep (std_rep.R \u2192 Vantor)")};
    for (int i = 1; i <= 50; ++i)
        want << QStringLiteral("log prep %1").arg(i);
    want << QStringLiteral("stage 2/2 WOMBAT DF-REML (Piglet STD)")
         << QStringLiteral("log cwd ") + QDir(run).canonicalPath() << QStringLiteral("log args -c -v --solvit");
    for (int i = 3; i <= 10; ++i)
        want << QStringLiteral("log line %1").arg(i);
    want << QStringLiteral("completion") << QStringLiteral("done");
    EXPECT_EQ(sink.events, want);

    // Worker lines carry no time stamp, WOMBAT lines an HH:MM:SS one.
    const QRegularExpression hhmmss(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$"));
    // stamps has one entry per logged line, in the same order: indexes 0 to 49 belong to the
    // worker and 50 onwards to the solver.
    for (int i = 0; i < sink.stamps.size(); ++i)
        EXPECT_EQ(hhmmss.match(sink.stamps[i]).hasMatch(), i >= 50) << i;

    // A result left by an earlier run must be gone, or it could pass for a result of this run.
    EXPECT_FALSE(stale.exists());
    // The command counters and labels are back at their empty state once the task has ended.
    EXPECT_FALSE(runner.state().total_commands || runner.state().completed_commands || runner.state()._cmd_labels);
}

TEST(StageRunner, FailedPreparationEndsTheTaskWithoutWombat)
{
    QTemporaryDir base, no_fallback;
    make_run_folder(base, QStringLiteral("wombat_p"), QStringLiteral("wombat_lines.sh"));
    FakeSink sink;
    FakeHost host;
    StageRunner runner(base.path(), sink, host);
    runner.set_fallback_program_dir(no_fallback.path());
    QSignalSpy done(&runner, &StageRunner::finished_task);
    ASSERT_TRUE(runner.start_task(2, logging_worker(2, true)));
    ASSERT_TRUE(wait_for(done));

    // The emptied run folder holds no data file: WOMBAT is not started, no success line.
    ASSERT_TRUE(sink.events.contains(QStringLiteral("log ERROR: growth.csv not found")));
    // The end is compared as the last three events, so their order counts too: the reason first,
    // then the failed completion, then the failed status.
    EXPECT_EQ(sink.events.mid(sink.events.size() - 3),
              (QStringList{QStringLiteral("log WOMBAT is not started: the data preparation did not finish."),
                           QStringLiteral("failed completion"), QStringLiteral("failed")}));
    EXPECT_FALSE(sink.events.contains(QStringLiteral("stage 2/2 WOMBAT DF-REML (3 traits)")));
    EXPECT_FALSE(sink.events.contains(QStringLiteral("log line 10")));
    // The bar goes to 100 on a failure as well; the status tells the outcome, not the bar.
    EXPECT_EQ(sink.progress.last(), 100);
    EXPECT_TRUE(runner.last_run_failed());
}

TEST(StageRunner, WombatEndingWithAnErrorStatusFailsTheTask)
{
    QTemporaryDir base, no_fallback;
    make_run_folder(base, QStringLiteral("wombat_r_rep"), QStringLiteral("wombat_fails.sh"));
    FakeSink sink;
    FakeHost host;
    StageRunner runner(base.path(), sink, host);
    runner.set_fallback_program_dir(no_fallback.path());
    QSignalSpy done(&runner, &StageRunner::finished_task);
    ASSERT_TRUE(runner.start_task(3, logging_worker(1)));
    ASSERT_TRUE(wait_for(done));
    // What the program printed before it ended comes ahead of the error line with its exit status,
    // so the log keeps the cause next to the result.
    EXPECT_EQ(sink.events.mid(sink.events.size() - 4),
              (QStringList{QStringLiteral("log no convergence"), QStringLiteral("log ERROR: WOMBAT ended with exit status 3"),
                           QStringLiteral("failed completion"), QStringLiteral("failed")}));
    EXPECT_TRUE(runner.last_run_failed());

    // The next run starts clean.
    make_run_folder(base, QStringLiteral("wombat_std_rep"), QStringLiteral("wombat_lines.sh"));
    ASSERT_TRUE(runner.start_task(4, logging_worker(1)));
    // wait() and not wait_for(): the spy still holds the signal of the first task, so wait_for()
    // would return at once, before the second task has ended.
    ASSERT_TRUE(done.wait(30000));
    EXPECT_EQ(sink.events.mid(sink.events.size() - 2), (QStringList{QStringLiteral("completion"), QStringLiteral("done")}));
    EXPECT_FALSE(runner.last_run_failed());
}

// The solver restarts itself unless it finds its BLAS and OpenMP settings: the runner
// hands them over, leaving an OpenMP wait policy of the user's own as it is.
TEST(StageRunner, WombatStartsWithItsSolverSettings)
{
    // qgetenv() gives an empty array both for an unset and for an empty variable, so whether it
    // was set is kept separately for the restore at the end.
    const QByteArray before = qgetenv("OMP_WAIT_POLICY");
    const bool was_set = qEnvironmentVariableIsSet("OMP_WAIT_POLICY");
    // The empty string means that the variable is unset for this round. The script must then see
    // "passive"; in the other round it must see the user's "active".
    for (const char *policy : {"", "active"}) {
        SCOPED_TRACE(policy);
        if (*policy)
            qputenv("OMP_WAIT_POLICY", policy);
        else
            qunsetenv("OMP_WAIT_POLICY");
        QTemporaryDir base, no_fallback;
        make_run_folder(base, QStringLiteral("wombat_p"), QStringLiteral("wombat_env.sh"));
        FakeSink sink;
        FakeHost host;
        StageRunner runner(base.path(), sink, host);
        runner.set_fallback_program_dir(no_fallback.path());
        QSignalSpy done(&runner, &StageRunner::finished_task);
        ASSERT_TRUE(runner.start_task(2, logging_worker(1)));
        ASSERT_TRUE(wait_for(done));
        EXPECT_TRUE(sink.logged.contains(QStringLiteral("env Prescott 1 ") + (*policy ? policy : "passive")))
            << sink.logged.join(QLatin1Char('|')).toStdString();
    }
    if (was_set)
        qputenv("OMP_WAIT_POLICY", before);
    else
        qunsetenv("OMP_WAIT_POLICY");
}

TEST(StageRunner, OutputShowsCompleteTrimmedLinesAndOffersTheAddress)
{
    QTemporaryDir dir;
    FakeSink sink;
    FakeHost host;
    StageRunner runner(dir.path(), sink, host);
    QSignalSpy done(&runner, &StageRunner::finished_task);
    // A command is a program, its arguments and its working folder. The script is an argument of
    // the shell here, so it needs no execute permission.
    runner.run_command_sequence({{QStringLiteral("/bin/sh"), {DATA + QStringLiteral("wombat_output.sh")}, dir.path()}});
    ASSERT_TRUE(wait_for(done));

    EXPECT_EQ(sink.logged, (QStringList{QStringLiteral("first line"), QStringLiteral("second"),
                                        QStringLiteral("see https://a.example/x then http://b.example/y?q=1 more")}));
    // The last line holds two addresses, and just the second one is offered. Its query part is
    // kept, and the word after the blank is not.
    EXPECT_EQ(host.urls, QStringList{QStringLiteral("http://b.example/y?q=1")});
    // Without a task, the sequence counts its own steps: one command of two steps.
    EXPECT_TRUE(sink.events.contains(QStringLiteral("stage 1/1 Command 1")));
    EXPECT_EQ(sink.progress.mid(sink.progress.size() - 2), (QList<int>{50, 100}));
}

TEST(StageRunner, MissingRunFolderStopsBeforeAnythingRuns)
{
    QTemporaryDir base;
    FakeSink sink;
    FakeHost host;
    StageRunner runner(base.path(), sink, host);
    QSignalSpy done(&runner, &StageRunner::finished_task);
    bool worker_made = false;
    // The factory notes that it was called. The folder is checked before the worker is made, so
    // its null result is never used.
    runner.start_task(3, [&worker_made](const QString &) { worker_made = true; return nullptr; });
    ASSERT_TRUE(wait_for(done));

    EXPECT_FALSE(worker_made);
    // An ASSERT, since the next lines index into the list. The first of the four events is not
    // compared.
    ASSERT_EQ(sink.events.size(), 4);
    EXPECT_TRUE(sink.events[1].startsWith(QStringLiteral("log ERROR: ")));
    EXPECT_TRUE(sink.events[1].contains(QStringLiteral("wombat_r_rep")));
    EXPECT_EQ(sink.events.mid(2), (QStringList{QStringLiteral("failed completion"), QStringLiteral("failed")}));
    // No stage began, so the bar goes straight to 100 without a value in between.
    EXPECT_EQ(sink.progress, QList<int>{100});
}

TEST(StageRunner, ProgramThatCannotStartEndsTheTask)
{
    QTemporaryDir dir;
    FakeSink sink;
    FakeHost host;
    StageRunner runner(dir.path(), sink, host);
    QSignalSpy done(&runner, &StageRunner::finished_task);
    const QString missing = dir.filePath(QStringLiteral("no_such_wombat"));
    // Both commands name the missing program. A single error line and a single finished_task show
    // that the second is not tried after the first has failed.
    runner.run_command_sequence({{missing, {QStringLiteral("-c")}, dir.path()}, {missing, {}, dir.path()}});
    ASSERT_TRUE(wait_for(done));

    ASSERT_EQ(sink.logged.size(), 1);
    EXPECT_TRUE(sink.logged[0].startsWith(QStringLiteral("ERROR: ")));
    EXPECT_TRUE(sink.logged[0].contains(QStringLiteral("no_such_wombat")));
    EXPECT_EQ(sink.events.mid(sink.events.size() - 2),
              (QStringList{QStringLiteral("failed completion"), QStringLiteral("failed")}));
    EXPECT_EQ(done.count(), 1);
}

TEST(StageRunner, Task5MergesReportsAndAsksToUploadAfterAMerge)
{
    struct Case {
        // No value means that the report failed; a value is the path of the finished page, whose
        // file name appears in the success line.
        std::optional<QString> report_path;
        bool succeeded_line;
    };
    const Case cases[] = {{QStringLiteral("/data/result/selection_report.html"), true}, {std::nullopt, false}};
    for (const Case &c : cases) {
        QTemporaryDir base;
        FakeSink sink;
        FakeHost host;
        StageRunner runner(base.path(), sink, host);
        QSignalSpy done(&runner, &StageRunner::finished_task);
        // Starts at -1, so a report function that never ran can be told from one that ran before
        // any upload question, which gives 0.
        int uploads_before_report_ended = -1;
        auto report = [&](const QString &base_path, const LogFn &log, const PageOpener &open) {
            EXPECT_EQ(base_path, base.path());
            log(QStringLiteral("report line"));
            EXPECT_TRUE(open && open(QUrl(QStringLiteral("file:///data/result/selection_report.html"))));
            uploads_before_report_ended = host.upload_questions;
            return c.report_path;
        };
        ASSERT_TRUE(runner.start_task(5, logging_worker(3), report));
        ASSERT_TRUE(wait_for(done));

        QStringList want{QStringLiteral("banner SELECTION INDEX & BREEDING REPORT / Solution Merge + Dashboard Generation"),
                         QStringLiteral("stage 1/2 Solution Merge (Vantor)"), QStringLiteral("log prep 1"),
                         QStringLiteral("log prep 2"), QStringLiteral("log prep 3"),
                         QStringLiteral("stage 2/2 HTML Dashboard Generation"), QStringLiteral("log report line")};
        // A failed report fails the task; the fresh list may still be uploaded.
        if (c.succeeded_line)
            want << QStringLiteral("log Succeeded \u2014 Dashboard: selection_report.html") << QStringLiteral("completion")
                 << QStringLiteral("done");
        else
            want << QStringLiteral("failed completion") << QStringLiteral("failed");
        EXPECT_EQ(sink.events, want);
        // The three merge lines give 1, 2 and 3, then the bar goes to 50 and on to 100. The
        // report's own log line adds no value between them.
        EXPECT_EQ(sink.progress, (QList<int>{1, 2, 3, 50, 100, 100}));
        EXPECT_EQ(uploads_before_report_ended, 0);
        EXPECT_EQ(host.upload_questions, 1);
        // The page is shown by the front end's opener.
        EXPECT_EQ(host.pages, QList<QUrl>{QUrl(QStringLiteral("file:///data/result/selection_report.html"))});
    }
}

TEST(StageRunner, FailedMergeSkipsTheReportAndTheUpload)
{
    QTemporaryDir base;
    FakeSink sink;
    FakeHost host;
    StageRunner runner(base.path(), sink, host);
    QSignalSpy done(&runner, &StageRunner::finished_task);
    bool reported = false;
    // It would return a valid path, so a report that ran by mistake would look like a success and
    // show up in the checks below.
    auto report = [&](const QString &, const LogFn &, const PageOpener &) -> std::optional<QString> {
        reported = true;
        return QStringLiteral("/old/selection_report.html");
    };
    ASSERT_TRUE(runner.start_task(5, logging_worker(1, true), report));
    ASSERT_TRUE(wait_for(done));
    EXPECT_FALSE(reported);
    EXPECT_EQ(host.upload_questions, 0);
    EXPECT_EQ(sink.events.mid(sink.events.size() - 3),
              (QStringList{QStringLiteral("log The report and the upload are skipped: the solution merge did not finish."),
                           QStringLiteral("failed completion"), QStringLiteral("failed")}));
    EXPECT_FALSE(sink.events.contains(QStringLiteral("stage 2/2 HTML Dashboard Generation")));
}

TEST(StageRunner, ShutdownKillsRunningWombat)
{
    QTemporaryDir dir;
    FakeSink sink;
    FakeHost host;
    StageRunner runner(dir.path(), sink, host);
    QSignalSpy done(&runner, &StageRunner::finished_task);
    runner.run_command_sequence({{QStringLiteral("/bin/sh"), {DATA + QStringLiteral("wombat_sleep.sh")}, dir.path()}});
    // The process is fetched before shutdown() and must have started, or the test would pass
    // without anything to kill.
    QProcess *proc = runner.process();
    ASSERT_TRUE(proc && proc->waitForStarted(10000));

    runner.shutdown();
    // shutdown() waits at most 3000 ms; a process that outlived the wait would still run.
    EXPECT_EQ(proc->state(), QProcess::NotRunning);
    // QProcess reports a killed process as CrashExit, so this tells the kill from a script that
    // ended by itself.
    EXPECT_EQ(proc->exitStatus(), QProcess::CrashExit);
    // Lets queued signals arrive first; otherwise a late finished_task would go unseen by the
    // count below.
    QCoreApplication::processEvents();
    EXPECT_EQ(done.count(), 0);
    EXPECT_FALSE(sink.events.contains(QStringLiteral("completion")));
}

TEST(StageRunner, SecondTaskIsRefusedWhileThePreparationOrWombatRuns)
{
    QTemporaryDir base, no_fallback;
    // Task 2 gets the sleeping script, so it stays busy until it is killed. Task 3 gets the script
    // that ends by itself, for the run after it.
    make_run_folder(base, QStringLiteral("wombat_p"), QStringLiteral("wombat_sleep.sh"));
    make_run_folder(base, QStringLiteral("wombat_r_rep"), QStringLiteral("wombat_lines.sh"));
    FakeSink sink;
    FakeHost host;
    StageRunner runner(base.path(), sink, host);
    runner.set_fallback_program_dir(no_fallback.path());
    QSignalSpy done(&runner, &StageRunner::finished_task);
    // Starts with no permits, so acquire() in the worker blocks until the test calls release().
    QSemaphore release;
    bool second_worker_made = false;
    // Tries to start a task while the runner is busy. The start must return false, must not call
    // the factory and must add exactly one event, the busy line.
    auto refused = [&](int task) {
        const int events = static_cast<int>(sink.events.size());
        EXPECT_TRUE(runner.is_busy());
        EXPECT_FALSE(runner.start_task(task, [&](const QString &) {
            second_worker_made = true;
            return nullptr;
        }));
        EXPECT_EQ(sink.events.mid(events), QStringList{QStringLiteral("plain ") + evaluation_busy_line()});
    };

    // The preparation blocks until released.
    ASSERT_TRUE(runner.start_task(2, [&](const QString &b) {
        return new WorkerThread(b, [&](const QString &, const LogFn &) { release.acquire(); });
    }));
    refused(3);
    refused(5);
    release.release();

    // Then WOMBAT (a 30-second sleep) runs in wombat_p.
    ASSERT_TRUE(QTest::qWaitFor([&] { return runner.process() && runner.process()->state() == QProcess::Running; }, 20000));
    refused(4);
    EXPECT_FALSE(second_worker_made);
    EXPECT_EQ(done.count(), 0);

    // Killed, it ends the task; the runner takes the next one.
    runner.process()->kill();
    ASSERT_TRUE(wait_for(done));
    EXPECT_FALSE(runner.is_busy());
    ASSERT_TRUE(runner.start_task(3, logging_worker(1)));
    // The spy already holds the end of the killed task, so this waits for a new signal.
    ASSERT_TRUE(done.wait(30000));
    EXPECT_TRUE(sink.events.contains(QStringLiteral("log line 10")));
}

TEST(StageRunner, Task0AsksForTheAccessCodeOnlyWithAKeyAndAConfiguredCode)
{
    struct Case {
        const char *key;
        bool code_configured;
        int questions;
        bool not_offered_line;
    };
    // Without a key nothing is asked or logged. With a key but no configured code, a line says
    // that the diagnosis is not offered. With both, the code is asked for once.
    const Case cases[] = {{"", true, 0, false}, {"sk-test", false, 0, true}, {"sk-test", true, 1, false}};
    const bool had_key = qEnvironmentVariableIsSet("ANTHROPIC_API_KEY");
    const QByteArray old_key = qgetenv("ANTHROPIC_API_KEY");
    for (const Case &c : cases) {
        QTemporaryDir base, config;
        // A folder of its own for each case keeps the user's settings out of the test and a code
        // stored by one case out of the next.
        qputenv("QUELLIN_CONFIG_DIR", config.path().toUtf8());
        qputenv("ANTHROPIC_API_KEY", c.key);
        if (c.code_configured)
            Settings().set_access_code_hash(hash_password(QStringLiteral("2468")));
        FakeSink sink;
        FakeHost host;
        StageRunner runner(base.path(), sink, host);
        QSignalSpy done(&runner, &StageRunner::finished_task);
        // Task 0 has no preparation worker, so the factory is empty.
        ASSERT_TRUE(runner.start_task(0, {}));
        ASSERT_TRUE(wait_for(done));

        EXPECT_EQ(host.code_questions, c.questions) << c.key;
        QStringList head;
        for (const QString &line : validation_banner_lines())
            head << QStringLiteral("banner line ") + line;
        if (c.not_offered_line)
            head << QStringLiteral("log ") + diagnosis_not_offered_line();
        EXPECT_EQ(sink.events.mid(0, head.size()), head);
        // Missing files are findings: the verdict line, then the bar and the strip, which
        // says BLOCKED since some are critical.
        ASSERT_TRUE(runner.validation_result());
        // The base folder is empty, so files that the evaluation needs are missing, and some of
        // those findings are critical.
        EXPECT_FALSE(runner.validation_result()->critical.isEmpty());
        EXPECT_EQ(sink.events.mid(sink.events.size() - 2),
                  (QStringList{QStringLiteral("log ") + validation_summary_line(*runner.validation_result()),
                               QStringLiteral("blocked")}));
        EXPECT_EQ(sink.progress.first(), 0);
        EXPECT_EQ(sink.progress.last(), 100);
        // The fake host declines the code question, so even the case that asks must leave this
        // text out of the log.
        EXPECT_FALSE(sink.logged.join(QLatin1Char('\n')).contains(QStringLiteral("Claude Haiku")));
    }
    if (had_key)
        qputenv("ANTHROPIC_API_KEY", old_key);
    else
        qunsetenv("ANTHROPIC_API_KEY");
    qunsetenv("QUELLIN_CONFIG_DIR");
}
