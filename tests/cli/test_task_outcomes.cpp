// Headless runs that must end as failures, or as the right result: one small simulated
// herd, evaluated once, then one copy per case with one fault put in.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Result of one finished program run. The exit code stays -1 when the program could not be started
// or crashed, a value that no test here expects, so such a run cannot pass for an ordinary failure
// with status 1.
struct Outcome {
    int exit_code = -1;
    QString out; // standard output and error
};

// A file that cannot be opened yields a marker text instead of an empty array, so in the
// before-and-after comparisons a file that vanished differs from one that is there but empty.
QByteArray read_file(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Replaces the whole content. The ASSERT leaves only this helper, not the calling test: the
// failure is recorded and the caller goes on.
void write_file(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
}

// Replaces every occurrence of the text. Checking first that the text is there matters: if the
// program began to write the file differently, the replacement would do nothing and the case would
// run on a herd without its fault.
void replace_in(const QString &path, const QByteArray &from, const QByteArray &to)
{
    QByteArray bytes = read_file(path);
    ASSERT_TRUE(bytes.contains(from)) << path.toStdString();
    write_file(path, bytes.replace(from, to));
}

// Puts a folder where task 1 must write a file, so stage 7 fails there.
void block_with_folder(const QString &path)
{
    // mkpath cannot create a folder where a file of that name exists, so the file goes first. The
    // result of remove is not checked, because the file may not be there at all.
    QFile::remove(path);
    ASSERT_TRUE(QDir().mkpath(path));
}

// Handle on a herd folder and the way to run the command-line program on it. It holds just the
// path and does not own the folder: the QTemporaryDir around it must outlive it. The methods are
// const although several change files, since the object itself stays the same.
class Herd {
public:
    explicit Herd(const QString &folder) : folder_(folder) {}
    QString path(const QString &relative) const { return QDir(folder_).filePath(relative); }
    QString folder() const { return folder_; }

    // Runs the program to its end and returns its status with all its output. The input is written
    // to its standard input, which is then closed, so a command that reads a value from there sees
    // the end of the data instead of waiting. Tests that must act while the program is still
    // running start their own QProcess instead.
    Outcome cli(const QStringList &args, const QByteArray &input = {}) const
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Settings and secrets go into the herd folder itself, so what one case stores reaches
        // neither another copy nor the user's own configuration.
        env.insert(QStringLiteral("QUELLIN_CONFIG_DIR"), path(QStringLiteral("config")));
        // A key in the developer's environment could change what the program does, so the child
        // process does not inherit it.
        env.remove(QStringLiteral("ANTHROPIC_API_KEY"));
        p.setProcessEnvironment(env);
        // Errors and normal output arrive in one stream, so a test can search for a text without
        // knowing which of the two carried it.
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral(QUELLIN_BIN_DIR "/quellin-cli"), args);
        if (!p.waitForStarted())
            return {};
        p.write(input);
        p.closeWriteChannel();
        // The limit is in milliseconds: five minutes for one command.
        p.waitForFinished(300000);
        // exitCode() means something only after a normal exit, so a crash is turned into -1.
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAll())};
    }
    // The arguments begin with the task number and may go on with options, as in 5, --upload,
    // --yes. The --base option has to stand before the word "task".
    Outcome task(const QStringList &args) const
    {
        return cli(QStringList{QStringLiteral("--base"), folder_, QStringLiteral("task")} + args);
    }

    // A founder whose ID sorts first: every animal's recoded number moves up by one.
    void shift_numbering() const
    {
        QByteArray pedi = read_file(path(QStringLiteral("pedi.csv")));
        const int first_row = pedi.indexOf('\n') + 1;
        pedi.insert(first_row, "0,AAAA0000,x,D,,,,,,,,\n");
        write_file(path(QStringLiteral("pedi.csv")), pedi);
    }
    // Cuts the file right after its first line break, which leaves a well-formed table without
    // records. A file without a line break would end up empty.
    void keep_only_header(const QString &file) const
    {
        const QByteArray bytes = read_file(path(file));
        write_file(path(file), bytes.left(bytes.indexOf('\n') + 1));
    }

private:
    QString folder_;
};

// The herd of every case: simulated, then tasks 1 to 4 run on it.
class TaskOutcomes : public ::testing::Test {
protected:
    // Runs once for the whole suite, because simulating and evaluating a herd is far slower than
    // copying the result. Tasks 1 to 4 are run in order on one herd with a fixed seed; task 5 is
    // left out, so a fresh copy has no result folder yet, which some tests rely on.
    static void SetUpTestSuite()
    {
        source_ = new QTemporaryDir;
        const Herd herd(source_->filePath(QStringLiteral("herd")));
        herd.cli({QStringLiteral("simulate"), QStringLiteral("--out"), herd.folder(), QStringLiteral("--sows"),
                  QStringLiteral("30"), QStringLiteral("--generations"), QStringLiteral("2"), QStringLiteral("--seed"),
                  QStringLiteral("3")});
        for (const char *task : {"1", "2", "3", "4"}) {
            const Outcome run = herd.task({QLatin1String(task)});
            // The failure is stored rather than asserted here, so that SetUp can report it in each
            // test. If several tasks fail, the text of the last one is kept.
            if (run.exit_code != 0)
                setup_failure_ = QStringLiteral("task %1 of the fixture herd: exit %2\n%3")
                                     .arg(QLatin1String(task))
                                     .arg(run.exit_code)
                                     .arg(run.out);
        }
    }
    // Deleting the QTemporaryDir also removes the evaluated herd from the disk.
    static void TearDownTestSuite()
    {
        delete source_;
        source_ = nullptr;
    }
    // A fatal failure in SetUp keeps the test body from running, so a broken fixture shows up as
    // its own message and not as a series of misleading mismatches.
    void SetUp() override { ASSERT_TRUE(setup_failure_.isEmpty()) << setup_failure_.toStdString(); }

    // A fresh copy of the evaluated herd.
    std::unique_ptr<Herd> copy()
    {
        // Each copy gets a new name, h1, h2 and so on. With a name already in use, cp would put
        // the herd inside the existing folder instead of creating it.
        const QString to = copies_.filePath(QStringLiteral("h%1").arg(++count_));
        // The -a option keeps permissions and modification times, so the copied files look just as
        // the tasks left them.
        QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), source_->filePath(QStringLiteral("herd")), to});
        return std::make_unique<Herd>(to);
    }

    // The evaluated herd, shared by the tests of the suite. Tests must not change it but work on
    // what copy() returns, or their results would depend on the order in which they run.
    static QTemporaryDir *source_;
    static QString setup_failure_;
    // Belongs to the single test, since googletest builds a new fixture object for each one. The
    // copies disappear when the test ends, and the counter starts again at 0.
    QTemporaryDir copies_;
    int count_ = 0;
};
QTemporaryDir *TaskOutcomes::source_ = nullptr;
QString TaskOutcomes::setup_failure_;

// These texts are searched for literally in the program's output, so a change of wording there has
// to be repeated here, down to the dash and the blanks. NO_STAMP is put together from the first
// two and must stay below them, as globals of one source file are initialised in the order of
// their definition.
const QString SET_BROKEN = QStringLiteral("ERROR: the pedigree files of task 1 do not form one set: ");
const QString RUN_TASK1_AGAIN = QStringLiteral(" — run task 1 (Pedigree Processing) again");
const QString NO_STAMP = SET_BROKEN + QStringLiteral("ped_maker/results/run.stamp is missing, so task 1 did not finish")
    + RUN_TASK1_AGAIN;
const QString SUCCESS_LINE = QStringLiteral("\u2713 ANALYSIS COMPLETE");
const QString FAILED_LINE = QStringLiteral("\u2717 ANALYSIS FAILED");

// One row of the fault table: a fault is put into a fresh copy of the herd, one task is run, and
// its status and output are compared. The lists match substrings anywhere in the output, without
// regard to their order.
struct Case {
    const char *name;
    std::function<void(const Herd &)> fault; // may run tasks itself
    QStringList args;                        // after "task"
    int exit_code;
    QStringList present; // texts the output holds
    // These mostly guard against false success: a run could print the right error and still go on
    // to claim a result.
    QStringList absent;  // texts it must not hold
};

// Leaves a herd whose task 1 got as far as writing its output and then failed. The numbering is
// shifted first, so that whatever the failed run did write disagrees with the files left from the
// earlier run. The path to block is relative to the herd folder.
void shift_and_fail_stage7(const Herd &h, const QString &blocked)
{
    h.shift_numbering();
    block_with_folder(h.path(blocked));
    const Outcome first = h.task({QStringLiteral("1")});
    EXPECT_EQ(first.exit_code, 1) << first.out.toStdString();
    // Status 1 alone could come from any earlier error. The stage line proves that the run got
    // through to stage 7, which is the state the case is about.
    EXPECT_TRUE(first.out.contains(QStringLiteral("[7/7] Writing output files..."))) << first.out.toStdString();
}

// Builds the table for the test below. Nothing is run here: the faults are functions that the test
// calls later, each on its own copy, so rows can be added, removed or reordered freely.
std::vector<Case> cases()
{
    // Shared by three rows, because tasks 2, 5 and 0 must each recognise the same half-written
    // state.
    const auto icoef_blocked = [](const Herd &h) {
        shift_and_fail_stage7(h, QStringLiteral("ped_maker/results/icoef/ped.icoef"));
    };
    // A failed task ends with status 1. The validation, task 0, ends with 4 when it finds critical
    // errors and with 1 when it cannot read its input. An untouched simulated herd already gives 4
    // there, so in the validation rows the expected texts carry the proof, not the status. Step
    // headings among the absent texts, such as STEP 1/6, show that the task was refused before
    // that step began.
    return {
        // A task 1 that failed at stage 7 after the numbering shifted: new ped.rcd, old rest.
        {"mixed set after a stage-7 failure: growth", icoef_blocked, {"2"}, 1, {NO_STAMP, FAILED_LINE},
         {SUCCESS_LINE, "STEP 2/2"}},
        {"mixed set after a stage-7 failure: merge", icoef_blocked, {"5"}, 1, {NO_STAMP, FAILED_LINE},
         {SUCCESS_LINE, "Succeeded", "STEP 1/6"}},
        {"mixed set after a stage-7 failure: validation", icoef_blocked, {"0"}, 4,
         {"  🔴 Button 1 output is not one set from one finished run — re-run Button 1 (Pedigree Processing)\n"
          "     ↳ ped_maker/results/run.stamp is missing, so task 1 did not finish"},
         {}},
        {"a copy into a run folder fails at stage 7",
         [](const Herd &h) { shift_and_fail_stage7(h, QStringLiteral("wombat/wombat_std_rep/ped.final")); },
         {"3"}, 1, {NO_STAMP}, {SUCCESS_LINE}},
        {"an old ped.final put back into a run folder",
         [](const Herd &h) { write_file(h.path(QStringLiteral("wombat/wombat_p/ped.final")), "1 0 0\r\n"); },
         {"2"}, 1,
         {SET_BROKEN + "wombat/wombat_p/ped.final differs from ped_maker/results/pedigree/ped.final" + RUN_TASK1_AGAIN},
         {SUCCESS_LINE}},
        {"solutions of the pedigree before task 1 ran again",
         [](const Herd &h) {
             // Here task 1 must succeed, unlike in the stage-7 rows: the pedigree files form one
             // complete set, and only the solutions still belong to the old numbering.
             h.shift_numbering();
             EXPECT_EQ(h.task({QStringLiteral("1")}).exit_code, 0);
         },
         {"5"}, 1,
         {"ERROR: wombat/wombat_p/RnSoln_animal.dat was not computed on the current pedigree of task 1 (its animals "
          "may be numbered differently) — run task 2 again"},
         {"Succeeded", SUCCESS_LINE}},
        // Nothing to analyse.
        {"header-only growth.csv", [](const Herd &h) { h.keep_only_header(QStringLiteral("growth.csv")); }, {"2"}, 1,
         {"ERROR: nothing to analyse: growth.csv holds no record; wombat/wombat_p/data_p.final is not written — add "
          "the performance-test records and run task 2 again",
          "WOMBAT is not started: the data preparation did not finish.", FAILED_LINE},
         {SUCCESS_LINE}},
        {"header-only farrow.csv", [](const Herd &h) { h.keep_only_header(QStringLiteral("farrow.csv")); }, {"4"}, 1,
         {"ERROR: nothing to analyse: farrow.csv holds no record; wombat/wombat_std_rep/data_std_rep.final is not "
          "written — add the litter records and run task 4 again"},
         {SUCCESS_LINE}},
        {"no NBA solutions (a killed task 3)",
         [](const Herd &h) { QFile::remove(h.path(QStringLiteral("wombat/wombat_r_rep/RnSoln_animal.dat"))); },
         {"5"}, 1,
         {"ERROR: wombat/wombat_r_rep/RnSoln_animal.dat not found, so the selection index has no nba_bv — run task 3 "
          "first"},
         {"Succeeded", "With Index", "nan", SUCCESS_LINE}},
        {"ped.icoef unreadable",
         [](const Herd &h) { block_with_folder(h.path(QStringLiteral("ped_maker/results/icoef/ped.icoef"))); }, {"5"}, 1,
         {SET_BROKEN + "ped_maker/results/icoef/ped.icoef cannot be read ("},
         {"Succeeded", "Total animals", SUCCESS_LINE}},
        // Identifiers the fixed columns cannot hold.
        {"a 20-character animal ID",
         [](const Herd &h) {
             QByteArray pedi = read_file(h.path(QStringLiteral("pedi.csv")));
             pedi.insert(pedi.indexOf('\n') + 1, "0,ABCDEFGHIJKLMNOPQRST,x,D,,,,,,,,\n");
             write_file(h.path(QStringLiteral("pedi.csv")), pedi);
             // Keeps the ped.first of the good run. The test compares the two files whenever this
             // copy exists, to show that a refused task 1 leaves the old file alone.
             QFile::copy(h.path(QStringLiteral("ped_maker/ped.first")), h.path(QStringLiteral("ped.first.before")));
         },
         {"1"}, 1,
         {"pedi.csv, line 2: the animal identifier \"ABCDEFGHIJKLMNOPQRST\" has 20 characters (at most 16 fit)"},
         {"[ped.r] wrote"}},
        {"a sire ID with a blank, in the validation",
         [](const Herd &h) {
             // The sire SIRE 1 has only 6 characters, so its length is fine and the blank alone
             // must cause the finding. The animal NEWPIG itself is acceptable, which keeps the
             // count in the message at 1.
             QByteArray pedi = read_file(h.path(QStringLiteral("pedi.csv")));
             pedi.insert(pedi.indexOf('\n') + 1, "0,NEWPIG,x,D,,,,SIRE 1,,,,\n");
             write_file(h.path(QStringLiteral("pedi.csv")), pedi);
         },
         {"0"}, 4,
         {"  🔴 pedi.csv: 1 IDs longer than 16 characters or holding blanks or control characters — Button 1 will "
          "refuse them\n     ↳ SIRE 1"},
         {}},
        // Exit statuses.
        {"a solver that ends with status 3",
         [](const Herd &h) {
             // A shell script under this name is run in place of the solver, so the case can
             // choose the exit status.
             const QString script = h.path(QStringLiteral("wombat/wombat_p/wombat"));
             write_file(script, "#!/bin/sh\necho \"no convergence\"\nexit 3\n");
             // A newly written file has no execute permission, and without it the script could not
             // be started.
             QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
         },
         {"2"}, 1, {"ERROR: WOMBAT ended with exit status 3", FAILED_LINE}, {SUCCESS_LINE}},
        {"a solver that ends with status 0 without writing anything",
         [](const Herd &h) {
             // The opposite of the row before: the status claims success, but no run.record was
             // written. The task must fail, as exit status 0 is not enough evidence that there are
             // results.
             const QString script = h.path(QStringLiteral("wombat/wombat_p/wombat"));
             write_file(script, "#!/bin/sh\necho \"all done\"\nexit 0\n");
             QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
         },
         {"2"}, 1,
         {"ERROR: WOMBAT ended without writing its run record wombat/wombat_p/run.record, so its results cannot be used",
          FAILED_LINE},
         {SUCCESS_LINE}},
        // Only the solutions of a finished, converged solve of today's files are merged.
        {"an unconverged solve never reaches task 5",
         [](const Herd &h) {
             // Five iterations are too few for this herd to converge. The solver then ends with
             // status 3, which task 3 reports in its text while ending with status 1 itself; task
             // 5 has to find the failed solve on its own afterwards.
             replace_in(h.path(QStringLiteral("wombat/wombat_r_rep/wombat.par")), "MAXITER 20000", "MAXITER 5");
             const Outcome solve = h.task({QStringLiteral("3")});
             EXPECT_EQ(solve.exit_code, 1) << solve.out.toStdString();
             EXPECT_TRUE(solve.out.contains(QStringLiteral("ERROR: WOMBAT ended with exit status 3")));
         },
         {"5"}, 1,
         {"ERROR: the solver run in wombat/wombat_r_rep did not converge (PCG largest change ",
          ") — run task 3 again (if the iterations ran out, raise SOLVER MAXITER in its wombat.par first)", FAILED_LINE},
         {"Succeeded", SUCCESS_LINE}},
        {"data file edited after the run",
         [](const Herd &h) { replace_in(h.path(QStringLiteral("wombat/wombat_r_rep/data_r_rep.final")), "\n", "\n\n"); },
         {"5"}, 1,
         {"ERROR: wombat/wombat_r_rep/data_r_rep.final changed after the solver run that used it — run task 3 again"},
         {"Succeeded", SUCCESS_LINE}},
        {"covariances edited after the run",
         [](const Herd &h) { replace_in(h.path(QStringLiteral("wombat/wombat_p/wombat.par")), "COVARIANCE animal", "COVARIANCE  animal"); },
         {"5"}, 1, {"ERROR: wombat/wombat_p/wombat.par changed after the solver run that used it — run task 2 again"},
         {"Succeeded", SUCCESS_LINE}},
        {"solutions edited after the run",
         [](const Herd &h) { replace_in(h.path(QStringLiteral("wombat/wombat_std_rep/RnSoln_animal.dat")), " 1 ", " 1  "); },
         {"5"}, 1,
         {"ERROR: wombat/wombat_std_rep/RnSoln_animal.dat is not the file the solver run wrote (it changed after the "
          "run) — run task 4 again"},
         {"Succeeded", SUCCESS_LINE}},
        {"solutions without a run record",
         [](const Herd &h) { QFile::remove(h.path(QStringLiteral("wombat/wombat_p/run.record"))); }, {"5"}, 1,
         {"ERROR: wombat/wombat_p holds no run record (run.record), so its solutions are not known to come from a "
          "finished solver run — run task 2 again"},
         {"Succeeded", SUCCESS_LINE}},
        {"an upload whose connection is refused",
         [](const Herd &h) {
             // The host is this very machine, where no server is expected to answer, so the
             // connection fails at once and without a network. The merge comes before the upload,
             // hence the row expects both the success text of the report and a failed run.
             EXPECT_EQ(h.cli({"settings", "set", "velmora-api-host", "127.0.0.1"}).exit_code, 0);
             // The secret is read from standard input, not from the arguments. A dummy of 64
             // letters and a line break is enough, since the connection fails before a server
             // could judge it.
             EXPECT_EQ(h.cli({"secret", "set", "velmora-api-key"}, QByteArray(64, 'k') + "\n").exit_code, 0);
         },
         {"5", "--upload", "--yes"}, 1,
         {"Succeeded — Dashboard: selection_report.html", "  Connection error: ", FAILED_LINE}, {SUCCESS_LINE}},
        {"an upload asked for without a configured host", [](const Herd &) {}, {"5", "--upload", "--yes"}, 1,
         {"Succeeded — Dashboard: selection_report.html",
          "ERROR: --upload: no Velmora API host is configured; set one with: quellin-cli settings set "
          "velmora-api-host HOST",
          FAILED_LINE},
         {SUCCESS_LINE, "Uploading"}},
        {"the validation stops on a file it cannot read",
         [](const Herd &h) { write_file(h.path(QStringLiteral("pedi.csv")), "a,b\n\xff\xfe,x\n"); }, {"0"}, 1,
         {"ERROR: "}, {}},
        // The right result.
        {"the simulated herd's deliberate faults block the analysis", [](const Herd &) {}, {"0"}, 4,
         {"  ⚠ Analysis BLOCKED — fix critical errors before running buttons 2/3/4",
          "⚠ Analysis BLOCKED: "},
         {}},
        {"a Duroc herd needs no litter solutions",
         [](const Herd &h) {
             QList<QByteArray> lines = read_file(h.path(QStringLiteral("pedi.csv"))).split('\n');
             // Starts at 1 to leave the header as it is. Setting the fourth column to D turns
             // every animal into a Duroc; the empty piece that split() yields after a final line
             // break has a single cell and is passed over.
             for (int k = 1; k < lines.size(); ++k) {
                 QList<QByteArray> cells = lines[k].split(',');
                 if (cells.size() > 3)
                     cells[3] = "D";
                 lines[k] = cells.join(',');
             }
             write_file(h.path(QStringLiteral("pedi.csv")), lines.join('\n'));
             // Both litter solutions are removed. In a mixed herd the first of them alone makes
             // task 5 fail, as an earlier row shows, so success here depends on the breed.
             QFile::remove(h.path(QStringLiteral("wombat/wombat_r_rep/RnSoln_animal.dat")));
             QFile::remove(h.path(QStringLiteral("wombat/wombat_std_rep/RnSoln_animal.dat")));
         },
         {"5"}, 0, {"Succeeded — Dashboard: selection_report.html", SUCCESS_LINE}, {"ERROR"}},
        {"one finished set: the merge and the report", [](const Herd &) {}, {"5"}, 0,
         {"Succeeded — Dashboard: selection_report.html", SUCCESS_LINE}, {"ERROR", "WARNING"}},
    };
}

} // namespace

// Works through the table. The checks are EXPECTs, so one failing row does not hide those after
// it, and the trace adds the row's name to each message.
TEST_F(TaskOutcomes, FaultsEndAsErrorsWithTheirExitStatus)
{
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.name);
        // A new copy per row: faults damage the herd for good and must not add up.
        const auto herd = copy();
        c.fault(*herd);
        const Outcome run = herd->task(c.args);
        EXPECT_EQ(run.exit_code, c.exit_code) << run.out.toStdString();
        for (const QString &text : c.present)
            EXPECT_TRUE(run.out.contains(text)) << "missing: " << text.toStdString() << "\n" << run.out.toStdString();
        for (const QString &text : c.absent)
            EXPECT_FALSE(run.out.contains(text)) << "unexpected: " << text.toStdString() << "\n" << run.out.toStdString();
        // Only the row with the overlong identifier leaves this file behind. Its task 1 must have
        // stopped before rewriting ped.first.
        if (QFileInfo::exists(herd->path(QStringLiteral("ped.first.before"))))
            EXPECT_EQ(read_file(herd->path(QStringLiteral("ped_maker/ped.first"))),
                      read_file(herd->path(QStringLiteral("ped.first.before"))));
    }
}

// REML works beside the run: without --apply the run and task 5 stay as they were; with it
// wombat.par and the solutions change together, and the old file outlives later runs.
TEST_F(TaskOutcomes, EstimateLeavesTheRunAloneAndApplySolvesItAgain)
{
    const auto h = copy();
    const QString run = QStringLiteral("wombat/wombat_r_rep/");
    // The order counts: further down, index 0 is used as the old wombat.par and index 3 as the old
    // result/sol_r.dat.
    const QStringList kept{run + QStringLiteral("wombat.par"), run + QStringLiteral("RnSoln_animal.dat"),
                           run + QStringLiteral("run.record"), QStringLiteral("result/sol_r.dat")};
    // Reads the four files anew at each call, so comparing two snapshots compares their contents
    // byte for byte.
    auto snapshot = [&] {
        QList<QByteArray> bytes;
        for (const QString &file : kept)
            bytes << read_file(h->path(file));
        return bytes;
    };
    // The copy comes with tasks 1 to 4 done only. Task 5 has to write result/sol_r.dat before the
    // first snapshot, or that entry would hold just the marker for a missing file.
    ASSERT_EQ(h->task({QStringLiteral("5")}).exit_code, 0);
    const QList<QByteArray> before = snapshot();
    const QStringList estimate{QStringLiteral("--base"), h->folder(), QStringLiteral("estimate"), QStringLiteral("3")};

    const Outcome estimated = h->cli(estimate);
    ASSERT_EQ(estimated.exit_code, 0) << estimated.out.toStdString();
    EXPECT_TRUE(QFileInfo::exists(h->path(run + QStringLiteral("estimate/estimates.par"))));
    // Task 5 is run again before the comparison, so the equal sol_r.dat below is a newly computed
    // one: the estimate did not influence the merge.
    EXPECT_EQ(h->task({QStringLiteral("5")}).exit_code, 0);
    EXPECT_EQ(snapshot(), before);

    // Rounds that run out: refused, nothing changes.
    const Outcome unconverged = h->cli(estimate + QStringList{QStringLiteral("--apply"), QStringLiteral("--rounds"), QStringLiteral("1")});
    // A single round is too few to converge. Although --apply was given, the command must refuse
    // and keep the old covariances.
    EXPECT_EQ(unconverged.exit_code, 1) << unconverged.out.toStdString();
    EXPECT_EQ(snapshot(), before);

    // This small herd's data put the genetic variance at the boundary: held, without an SE,
    // and applied only when asked for.
    const Outcome held = h->cli(estimate + QStringList{QStringLiteral("--apply")});
    EXPECT_EQ(held.exit_code, 1) << held.out.toStdString();
    // The last two digits are left open, so any estimate from 0.000000 to 0.000099 matches. The
    // word "held" follows it directly, where no standard error may appear.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("\n  animal variance nba +1\\.000000 +0\\.0000\\d\\d +held\n"))
                    .match(held.out)
                    .hasMatch())
        << held.out.toStdString();
    EXPECT_TRUE(held.out.contains(QStringLiteral("ERROR: wombat/wombat_r_rep/estimate/estimates.par: animal variance nba at the "
                                                 "boundary ")))
        << held.out.toStdString();
    EXPECT_TRUE(held.out.contains(QStringLiteral("apply the estimates anyway with --accept-bounds; "
                                                 "wombat/wombat_r_rep/wombat.par left as it is")));
    // Trimming comes first because the output ends with a line break; otherwise the last section
    // would be empty and not the closing line.
    EXPECT_TRUE(held.out.trimmed().section(QLatin1Char('\n'), -1).startsWith(FAILED_LINE)) << held.out.toStdString();
    EXPECT_EQ(snapshot(), before);
    // The refused attempts must not even leave a backup, as nothing was replaced.
    EXPECT_FALSE(QFileInfo::exists(h->path(QStringLiteral("wombat/backups"))));

    const Outcome applied = h->cli(estimate + QStringList{QStringLiteral("--apply"), QStringLiteral("--accept-bounds")});
    ASSERT_EQ(applied.exit_code, 0) << applied.out.toStdString();
    // Kept for the end of the test, where a later run of task 3 must still find the applied
    // covariances.
    const QByteArray par = read_file(h->path(run + QStringLiteral("wombat.par")));
    EXPECT_NE(par, before[0]);
    const QStringList backups = QDir(h->path(QStringLiteral("wombat/backups/wombat_r_rep"))).entryList(QDir::Files);
    // Exactly one backup after three commands with --apply: only the one that was carried out made
    // it. The ASSERT also protects the access to backups[0] below.
    ASSERT_EQ(backups.size(), 1);
    const QString backup = h->path(QStringLiteral("wombat/backups/wombat_r_rep/") + backups[0]);
    EXPECT_EQ(read_file(backup), before[0]);
    // The run was solved again with the new file: task 5 takes it, with new breeding values.
    const Outcome merged = h->task({QStringLiteral("5")});
    EXPECT_EQ(merged.exit_code, 0) << merged.out.toStdString();
    EXPECT_NE(read_file(h->path(QStringLiteral("result/sol_r.dat"))), before[3]);

    // The old file outlives the clean-up of the next run.
    EXPECT_EQ(h->task({QStringLiteral("3")}).exit_code, 0);
    EXPECT_EQ(read_file(backup), before[0]);
    EXPECT_EQ(read_file(h->path(run + QStringLiteral("wombat.par"))), par);
}

// One litter per sow: her permanent environment cannot be told from the residual.
TEST_F(TaskOutcomes, EstimateRefusesAPermanentEffectWithoutRepeatedRecords)
{
    const auto h = copy();
    QList<QByteArray> lines = read_file(h->path(QStringLiteral("farrow.csv"))).split('\n');
    // Values of the second column met so far. The first row for each value is kept and later ones
    // are dropped, so no sow has a repeated record.
    QSet<QByteArray> sows;
    // takeFirst() also removes the header from the list, so the loop below sees records only and
    // the header is not taken for a sow.
    QByteArray first_litters = lines.takeFirst() + '\n';
    for (const QByteArray &line : lines) {
        const QList<QByteArray> cells = line.split(',');
        // The size check skips the empty piece after the final line break, which has no second
        // cell.
        if (cells.size() > 1 && !sows.contains(cells[1])) {
            sows.insert(cells[1]);
            first_litters += line + '\n';
        }
    }
    write_file(h->path(QStringLiteral("farrow.csv")), first_litters);
    const Outcome solve = h->task({QStringLiteral("3")});
    // Solving with given variances still works on such data; it is estimating them that must be
    // refused. A failure here would mean that the test data are unusable, so the test stops.
    ASSERT_EQ(solve.exit_code, 0) << solve.out.toStdString();
    const QByteArray par = read_file(h->path(QStringLiteral("wombat/wombat_r_rep/wombat.par")));

    const Outcome estimated =
        h->cli({QStringLiteral("--base"), h->folder(), QStringLiteral("estimate"), QStringLiteral("3"), QStringLiteral("--apply")});
    EXPECT_EQ(estimated.exit_code, 1) << estimated.out.toStdString();
    EXPECT_TRUE(estimated.out.contains(
        QStringLiteral("ERROR: the model is not identifiable: no level of the random effect 'animal_renum_rep' has two or "
                       "more records of trait nba, so its variance cannot be told from the residual")))
        << estimated.out.toStdString();
    // Compared with the file as it was after task 3, not with the fixture's: the refused --apply
    // must leave it and make no backup.
    EXPECT_EQ(read_file(h->path(QStringLiteral("wombat/wombat_r_rep/wombat.par"))), par);
    EXPECT_FALSE(QFileInfo::exists(h->path(QStringLiteral("wombat/backups"))));
}

// Whenever task 1 is killed, the files left are either one stamped set or refused. The
// herd is large enough (87,000 animals) for the kills to land inside the run.
TEST(KilledPedigreeRun, LeavesOneSetOrARefusal)
{
    QTemporaryDir dir;
    // A herd of its own instead of a copy of the fixture's, whose 30 sows would let task 1 finish
    // too quickly to be caught midway.
    const Herd herd(dir.filePath(QStringLiteral("herd")));
    herd.cli({QStringLiteral("simulate"), QStringLiteral("--out"), herd.folder(), QStringLiteral("--sows"),
              QStringLiteral("3000"), QStringLiteral("--generations"), QStringLiteral("4"), QStringLiteral("--seed"),
              QStringLiteral("5")});
    ASSERT_EQ(herd.task({QStringLiteral("1")}).exit_code, 0);

    // Counts the kills that left no stamp, so that the end of the test can tell whether the
    // interesting case happened at all.
    int refused = 0;
    // Killed as soon as the run reports a stage: just after it began (ped.first written),
    // around the new ped.rcd, while the later stages compute and while stage 7 writes.
    for (const char *stage : {"[ped.r] wrote", "[3/7]", "[4/7]", "[6/7]", "[7/7]"}) {
        SCOPED_TRACE(stage);
        herd.shift_numbering(); // every run numbers the animals differently from the last
        // Started directly, because Herd::cli returns only after the program has ended and would
        // leave no chance to kill it.
        QProcess run;
        run.start(QStringLiteral(QUELLIN_BIN_DIR "/quellin-cli"),
                  {QStringLiteral("--base"), herd.folder(), QStringLiteral("task"), QStringLiteral("1")});
        ASSERT_TRUE(run.waitForStarted());
        QByteArray seen;
        // Ends when the stage has been reported or the process is gone. A wait that times out is
        // simply repeated while the process still runs.
        while (!seen.contains(stage) && run.state() == QProcess::Running)
            if (run.waitForReadyRead(30000))
                seen += run.readAllStandardOutput();
        run.kill(); // SIGKILL: no clean-up of any kind
        // The next run takes the lock over only from a process that has ended, so its end must be
        // awaited here.
        run.waitForFinished();

        // Task 2 serves as the judge of what the killed run left behind. It must first take over
        // the lock, then accept or refuse the pedigree files.
        const Outcome growth = herd.task({QStringLiteral("2")});
        EXPECT_TRUE(growth.out.contains(QStringLiteral(
            "  Lock of a run that ended without releasing it taken over: task 1 (PEDIGREE DATA PROCESSING), started ")))
            << growth.out.toStdString();
        // Which outcome is right depends on the moment of the kill, which the test cannot fix
        // exactly. The stamp decides: with it the files must be usable, without it they must be
        // refused.
        if (QFileInfo::exists(herd.path(QStringLiteral("ped_maker/results/run.stamp")))) {
            // Killed before it began, or after it ended: the stamp vouches for one set.
            EXPECT_EQ(growth.exit_code, 0) << growth.out.toStdString();
        } else {
            ++refused;
            EXPECT_EQ(growth.exit_code, 1) << growth.out.toStdString();
            EXPECT_TRUE(growth.out.contains(NO_STAMP)) << growth.out.toStdString();
            EXPECT_FALSE(growth.out.contains(SUCCESS_LINE));
            // The merge must not accept the leftover files either.
            EXPECT_EQ(herd.task({QStringLiteral("5")}).exit_code, 1);
        }
    }
    // Without this check the test would also pass if every kill came too late and no refusal had
    // ever been tried.
    EXPECT_GT(refused, 0) << "no kill landed inside the run";
}

// Two runs on one herd folder: while task 2 waits in its solver, every other start is
// refused and changes nothing; once that run is killed, the next one takes its lock over.
TEST_F(TaskOutcomes, OneRunAtATimePerHerdFolder)
{
    const auto herd = copy();
    const QString solver = herd->path(QStringLiteral("wombat/wombat_p/wombat"));
    // Stands in for the solver and waits until a file named stop appears in its working folder,
    // looking every 0.05 seconds. Task 2 thus keeps its lock for as long as the test needs.
    write_file(solver, "#!/bin/sh\nwhile [ ! -e stop ]; do sleep 0.05; done\nexit 0\n");
    QFile::setPermissions(solver, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcess growth;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUELLIN_CONFIG_DIR"), herd->path(QStringLiteral("config")));
    growth.setProcessEnvironment(env);
    growth.setProcessChannelMode(QProcess::MergedChannels);
    growth.start(QStringLiteral(QUELLIN_BIN_DIR "/quellin-cli"),
                 {QStringLiteral("--base"), herd->folder(), QStringLiteral("task"), QStringLiteral("2")});
    QByteArray seen;
    // Waits for the heading of the solver step, by which time the lock is held. The loop gives up
    // when no output comes for 30 seconds or the process ends, and the ASSERT below then shows
    // what was printed.
    while (!seen.contains("STEP 2/2") && growth.waitForReadyRead(30000))
        seen += growth.readAll();
    ASSERT_TRUE(seen.contains("STEP 2/2")) << seen.toStdString();

    const QByteArray ped_first = read_file(herd->path(QStringLiteral("ped_maker/ped.first")));
    const QString refusal = QStringLiteral(
        "ERROR: the herd folder is in use: task 2 (GENETIC EVALUATION — GROWTH TRAIT) has been running there since ");
    // A pedigree run, the merge and an estimate, to show that the lock covers more than a second
    // start of the same task.
    for (const QStringList &args : {QStringList{"task", "1"}, QStringList{"task", "5"}, QStringList{"estimate", "3"}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const Outcome second = herd->cli(QStringList{QStringLiteral("--base"), herd->folder()} + args);
        EXPECT_EQ(second.exit_code, 1) << second.out.toStdString();
        EXPECT_TRUE(second.out.contains(refusal)) << second.out.toStdString();
        // The process number ties the refusal to the run started above and not to some older lock.
        EXPECT_TRUE(second.out.contains(QStringLiteral("(quellin-cli, process %1 on ").arg(growth.processId())));
        EXPECT_FALSE(second.out.contains(SUCCESS_LINE)) << second.out.toStdString();
    }
    EXPECT_EQ(read_file(herd->path(QStringLiteral("ped_maker/ped.first"))), ped_first);
    // The copied herd never had task 5 run on it, so a result folder could only come from the
    // start that should have been refused.
    EXPECT_FALSE(QFileInfo::exists(herd->path(QStringLiteral("result"))));

    growth.kill(); // SIGKILL: the lock file stays behind
    growth.waitForFinished();
    // Killing the program does not end the script it started. The stop file lets that script leave
    // its loop instead of running on after the test.
    write_file(herd->path(QStringLiteral("wombat/wombat_p/stop")), "");
    const Outcome next = herd->task({QStringLiteral("1")});
    EXPECT_EQ(next.exit_code, 0) << next.out.toStdString();
    EXPECT_TRUE(next.out.contains(QStringLiteral("  Lock of a run that ended without releasing it taken over: task 2 "
                                                 "(GENETIC EVALUATION — GROWTH TRAIT), started ")))
        << next.out.toStdString();
    // A run that ends normally removes its lock, including one it took over from a killed run.
    EXPECT_FALSE(QFileInfo::exists(herd->path(QStringLiteral("quellin-run.lock"))));
}
