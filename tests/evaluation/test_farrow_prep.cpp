/*
 * Runs the two farrowing preparations, one for NBA and one for litter uniformity, in small working
 * folders and compares the data files, log lines and error messages they leave. A run joins
 * farrow.csv to ped.rcd by the sow's ID and writes a line for each usable litter. The first three
 * tests call the preparation functions directly; the last two start the worker threads, which also
 * need the pedigree set that stamp_pedigree() lays down once ped.rcd is written. litter() supplies
 * the valid record that the cases then change in single cells.
 */
#include "evaluation/evaluation_tasks.h"
#include "evaluation/farrow_prep.h"
#include "prep_test_util.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <stdexcept>

using namespace quellin;
using namespace prep_test;

namespace {

const QString NBA_FILE = QStringLiteral("wombat/wombat_r_rep/data_r_rep.final");
const QString STD_FILE = QStringLiteral("wombat/wombat_std_rep/data_std_rep.final");

// A litter that passes every rule; tests override single cells.
Cells litter(const Cells &overrides = {})
{
    // Keys are zero-based column positions. This litter gives "2 7 3 2 202403 7 11": column 9
    // fills the first and fourth fields, the number of SOW in ped.rcd the second and sixth, breed
    // L becomes 3, the date in column 12 gives 202403, and column 15 ends the line. The uniformity
    // file ends with column 21 instead, here 0.5.
    Cells cells{{1, "SOW"},  {4, "S1"},  {6, "D1"},  {9, "2"},  {12, "2024-03-05"}, {14, "12"},
                {15, "11"},  {20, "L"},  {21, "0.5"}, {22, "2024-10"}, {24, "F01"}};
    for (const auto &[pos, text] : overrides)
        cells[pos] = text;
    return cells;
}

// The data file of one preparation; "" when it refused for lack of anything to analyse
// (and then wrote nothing).
std::string prepared(const WorkFolder &work, void (*run)(const QString &, const LogFn &), const QString &file)
{
    LogLines log;
    try {
        run(work.base(), log.fn());
    } catch (const std::exception &e) {
        // Only a refusal for lack of data counts as an empty result. Another exception also
        // returns "", but has failed the test here first.
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(QStringLiteral("nothing to analyse: "))) << e.what();
        EXPECT_FALSE(QFileInfo::exists(work.path(file)));
        return "";
    }
    // A run that returned without writing the file reads as "<cannot open ...>", so it cannot be
    // mistaken for a refusal.
    return read_bytes(work.path(file));
}

// Both data files for one litter of sow SOW (recoded number 7).
std::pair<std::string, std::string> prepare_one(const Cells &overrides)
{
    WorkFolder work;
    work.write(QStringLiteral("farrow.csv"), csv_file(25, {litter(overrides)}));
    // The first field is the recoded number and the fifth the animal's ID, which has to match
    // column 1 of the litter.
    work.write(QStringLiteral("ped_maker/results/recode/ped.rcd"), "       7       0       0 3 SOW\r\n");
    return {prepared(work, run_farrow_rep, NBA_FILE), prepared(work, run_std_rep, STD_FILE)};
}

} // namespace

TEST(FarrowPrep, FixtureGivesTheHandWrittenDataFilesAndLogs)
{
    struct Case {
        void (*run)(const QString &, const LogFn &);
        QString data_file;
        QString expected_data;
        QString expected_log;
    } cases[] = {
        {run_farrow_rep, NBA_FILE, QStringLiteral("farrow/data_r_rep.final"), QStringLiteral("farrow/log_NBA.txt")},
        {run_std_rep, STD_FILE, QStringLiteral("farrow/data_std_rep.final"),
         QStringLiteral("farrow/log_piglet_std.txt")},
    };
    for (const Case &c : cases) {
        WorkFolder work;
        work.copy_fixture(QStringLiteral("farrow/farrow.csv"), QStringLiteral("farrow.csv"));
        work.copy_fixture(QStringLiteral("farrow/ped.rcd"), QStringLiteral("ped_maker/results/recode/ped.rcd"));
        LogLines log;
        c.run(work.base(), log.fn());
        // Compared as bytes, so line ends count too. A file that cannot be opened reads as a text
        // with its own path, so two missing files do not pass as equal.
        EXPECT_EQ(read_bytes(work.path(c.data_file)), read_bytes(fixture(c.expected_data))) << c.expected_data.toStdString();
        EXPECT_EQ(log.lines, read_lines(fixture(c.expected_log)));
    }
}

// Pins limits from both sides: column 14 passes with 3 and fails with 2, column 15 passes with 25
// and fails with 26. A value out of range removes the litter from both files, so 2.000001 in
// column 21, which only the uniformity file prints, also empties the NBA file.
TEST(FarrowPrep, OneLitterInBothFiles)
{
    struct Case {
        Cells cells;
        const char *nba; // the line in the NBA file; "" for none
        const char *std; // the line in the uniformity file
    };
    // Each case lists only the cells that differ from the valid litter. Parity "6.0" is written as
    // 6, and 01.02.2023 is read day first, giving 202302. Column 22 does not supply the month: it
    // stays 2024-10 while 2024-12-31 in column 12 gives 202412. The fraction -1234567.8 is cut to
    // six significant digits, -1.23457e+06, while the whole number -1e6 is written in full.
    const std::vector<Case> cases = {
        {{}, "2 7 3 2 202403 7 11\n", "2 7 3 2 202403 7 0.5\n"},
        {{{9, "6.0"}, {12, "2024-12-31"}}, "6 7 3 6 202412 7 11\n", "6 7 3 6 202412 7 0.5\n"},
        {{{9, "1"}, {12, "01.02.2023"}}, "1 7 3 1 202302 7 11\n", "1 7 3 1 202302 7 0.5\n"},
        // uniformity forms; litter sizes on their bounds
        {{{21, "0.00001"}, {14, "3"}, {15, "25"}}, "2 7 3 2 202403 7 25\n", "2 7 3 2 202403 7 1e-05\n"},
        {{{21, "-1234567.8"}}, "2 7 3 2 202403 7 11\n", "2 7 3 2 202403 7 -1.23457e+06\n"},
        {{{21, "-1e6"}}, "2 7 3 2 202403 7 11\n", "2 7 3 2 202403 7 -1000000\n"},
        {{{21, "1.0"}, {15, " 9.5 "}}, "2 7 3 2 202403 7 9.5\n", "2 7 3 2 202403 7 1\n"},
        {{{21, "-inf"}}, "2 7 3 2 202403 7 11\n", "2 7 3 2 202403 7 -123456789\n"},
        // removed by the shared outlier rule, whatever the trait
        {{{14, "2"}}, "", ""},
        {{{15, "26"}}, "", ""},
        {{{21, "2.000001"}}, "", ""},
        {{{9, "-1"}}, "", ""},
        // kept but never written
        {{{9, "0"}}, "", ""},
        {{{9, "7"}}, "", ""},
        {{{9, "2.5"}}, "", ""},
        {{{9, ""}}, "", ""},
        // breed or group that would shift the fields: left out
        {{{20, ""}}, "", ""},
        {{{20, "L L"}}, "", ""},
        {{{12, ""}}, "", ""},
        // breed as read unless exactly D, L or Y
        {{{20, "D"}}, "2 7 5 2 202403 7 11\n", "2 7 5 2 202403 7 0.5\n"},
        {{{20, "l"}}, "2 7 l 2 202403 7 11\n", "2 7 l 2 202403 7 0.5\n"},
        {{{20, " Y"}}, "2 7  Y 2 202403 7 11\n", "2 7  Y 2 202403 7 0.5\n"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto [nba, std] = prepare_one(cases[i].cells);
        EXPECT_EQ(nba, cases[i].nba) << "case " << i;
        EXPECT_EQ(std, cases[i].std) << "case " << i;
    }
}

TEST(FarrowPrep, FailuresNameTheProblemAndWriteNothing)
{
    struct Case {
        const char *name;
        std::string csv;     // empty: no farrow.csv
        std::string rcd;     // empty: no ped.rcd
        bool run_folder;
        const char *message; // exact message, "{}" standing for the full path; nullptr: any
        int log_lines;       // lines logged before the failure
    };
    const std::string good_csv = csv_file(25, {litter()});
    const std::string good_rcd = "       7       0       0 3 SOW\r\n";
    const std::vector<Case> cases = {
        {"no farrow.csv", "", good_rcd, true, "farrow.csv not found: {}/farrow.csv", 0},
        {"24 columns", csv_file(24, {litter()}), good_rcd, true, "farrow.csv has only 24 columns (need >= 25)", 2},
        {"no ped.rcd", good_csv, "", true, "ped.rcd not found: {}/ped_maker/results/recode/ped.rcd", 2},
        {"ped.rcd without five fields", good_csv, "       7       0 SOW\r\n", true, nullptr, 3},
        {"no run folder", good_csv, good_rcd, false, nullptr, 5},
        // Nothing to analyse: refused before the data file is written.
        {"header only", csv_file(25, {}), good_rcd, true,
         "nothing to analyse: farrow.csv holds no record; wombat/wombat_r_rep/data_r_rep.final is not written — add "
         "the litter records and run task 3 again",
         4},
        {"no sow in ped.rcd", good_csv, "       7       0       0 3 BOAR\r\n", true,
         "nothing to analyse: none of the 1 litters of farrow.csv belongs to a sow of ped.rcd; "
         "wombat/wombat_r_rep/data_r_rep.final is not written — run task 1 on the pedi.csv that lists these sows, "
         "then task 3 again",
         6},
        {"no litter of parity 1 to 6", csv_file(25, {litter({{9, "7"}})}), good_rcd, true,
         "nothing to analyse: none of the 1 litters of farrow.csv in the pedigree is left as a litter of parity 1 to 6 "
         "after the outlier and field checks; wombat/wombat_r_rep/data_r_rep.final is not written — task 0 (Data "
         "Integrity Validation) shows the faulty records; correct them and run task 3 again",
         4},
        {"no NBA observed", csv_file(25, {litter({{15, ""}})}), good_rcd, true,
         "nothing to analyse: no litter has a NBA value; wombat/wombat_r_rep/data_r_rep.final is not written — task "
         "0 (Data Integrity Validation) shows the faulty records; correct them and run task 3 again",
         4},
    };
    for (const Case &c : cases) {
        WorkFolder work;
        if (!c.csv.empty())
            work.write(QStringLiteral("farrow.csv"), c.csv);
        if (!c.rcd.empty())
            work.write(QStringLiteral("ped_maker/results/recode/ped.rcd"), c.rcd);
        if (!c.run_folder) {
            // WorkFolder creates the run folders itself, so the case without one has to delete it
            // again.
            ASSERT_TRUE(QDir(work.path(QStringLiteral("wombat/wombat_r_rep"))).removeRecursively());
        }
        LogLines log;
        try {
            run_farrow_rep(work.base(), log.fn());
            ADD_FAILURE() << c.name << ": no failure";
        } catch (const std::exception &e) {
            if (c.message) {
                // The working folder is a new temporary path each time, so the expected text holds
                // {} and gets the path here.
                const QString expected = QString::fromUtf8(c.message).replace(
                    QStringLiteral("{}"), QDir::toNativeSeparators(work.base()));
                EXPECT_EQ(QString::fromUtf8(e.what()), expected) << c.name;
            } else {
                EXPECT_STRNE(e.what(), "") << c.name;
            }
        }
        EXPECT_EQ(log.lines.size(), c.log_lines) << c.name << ": " << log.lines.join(QLatin1Char('|')).toStdString();
        EXPECT_FALSE(QFileInfo::exists(work.path(NBA_FILE))) << c.name;
    }
}

TEST(FarrowPrep, TaskWorkersWriteTheirOwnTraitAndFinish)
{
    struct Case {
        int task;
        QString data_file;
        const char *line;
    } cases[] = {
        {3, NBA_FILE, "2 7 3 2 202403 7 11\n"},
        {4, STD_FILE, "2 7 3 2 202403 7 0.5\n"},
    };
    for (const Case &c : cases) {
        WorkFolder work;
        work.write(QStringLiteral("farrow.csv"), csv_file(25, {litter()}));
        work.write(QStringLiteral("ped_maker/results/recode/ped.rcd"), "       7       0       0 3 SOW\r\n");
        // Must follow the writing of ped.rcd, as the stamp takes that file's digest. It also puts
        // ped.final into the run folders.
        work.stamp_pedigree();
        std::unique_ptr<WorkerThread> worker(stage_worker_factory(c.task)(work.base()));
        // The factory returns the base type; the cast shows that each task number yields its own
        // worker class.
        ASSERT_TRUE(c.task == 3 ? qobject_cast<FarrowPrepWorker *>(worker.get()) != nullptr
                                : qobject_cast<StdRepPrepWorker *>(worker.get()) != nullptr);
        QStringList lines;
        // With no receiver object the lambda runs in the thread that emits the signal. The list
        // has no lock, so it is read only once the worker has finished.
        QObject::connect(worker.get(), &WorkerThread::log_signal, [&lines](const QString &l) { lines << l; });
        // Set up before start(), or a worker that ends quickly could finish unseen.
        QSignalSpy finished(worker.get(), &QThread::finished);
        worker->start();
        ASSERT_TRUE(finished.wait(10000));
        EXPECT_EQ(read_bytes(work.path(c.data_file)), c.line) << c.task;
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_EQ(lines.last(), c.task == 3 ? QStringLiteral("[NBA] Done.") : QStringLiteral("[piglet_std] Done."));
        // The run folder records which pedigree run numbered its data file.
        EXPECT_EQ(read_run_folder_stamp(QFileInfo(work.path(c.data_file)).path()), file_digest(work.rcd_path()));
    }
}

// The pedigree set is hashed while the preparation reads: a set that is not one must read
// as if nothing had run (no preparation line, no data file, no run-folder stamp), one that
// is gives every preparation line in order before the data file.
TEST(FarrowPrep, WorkerHoldsItsWorkBackUntilThePedigreeSetIsKnown)
{
    // A herd-sized ped.rcd takes a while to hash, so the preparation runs beside the check.
    std::string rcd = "       7       0       0 3 SOW\r\n";
    // SOW keeps number 7 in the first row, so the added animals lengthen the file without changing
    // the data line. %8d matches the width of that row, and a row takes 39 characters, well inside
    // the buffer.
    for (int i = 8; i < 400000; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "%8d       0       0 3 PIG%07d\r\n", i, i);
        rcd += line;
    }
    const QString folder = QStringLiteral("wombat/wombat_r_rep");
    for (const bool one_set : {false, true}) {
        SCOPED_TRACE(one_set ? "one set" : "a run folder's ped.final from another run");
        WorkFolder work;
        work.write(QStringLiteral("farrow.csv"), csv_file(25, {litter()}));
        work.write(QStringLiteral("ped_maker/results/recode/ped.rcd"), rcd);
        work.stamp_pedigree();
        // Replaces one run folder's ped.final after the stamp is taken; in the other order
        // stamp_pedigree() would overwrite it. The new text is as long as the old, so only the
        // content gives the difference away.
        if (!one_set)
            work.write(folder + QStringLiteral("/ped.final"), "2 0 0\r\n");
        std::unique_ptr<WorkerThread> worker(stage_worker_factory(3)(work.base()));
        QStringList lines;
        QObject::connect(worker.get(), &WorkerThread::log_signal, [&lines](const QString &l) { lines << l; });
        QSignalSpy finished(worker.get(), &QThread::finished);
        worker->start();
        ASSERT_TRUE(finished.wait(20000));
        const QString stamp = work.path(folder + QStringLiteral("/pedigree.stamp"));
        if (one_set) {
            // The whole list is compared, so a held-back line that is lost, doubled or out of
            // order fails the test.
            EXPECT_EQ(lines, QStringList({QStringLiteral("[NBA] Reading farrow.csv..."),
                                          QStringLiteral("[NBA] Loaded 1 rows, 25 cols"),
                                          QStringLiteral("[NBA] Reading ped.rcd..."),
                                          QStringLiteral("[NBA] After outlier removal: 1 rows (removed 0)"),
                                          QStringLiteral("[NBA] Writing 1 rows to wombat/wombat_r_rep/data_r_rep.final..."),
                                          QStringLiteral("[NBA] Done.")}));
            EXPECT_EQ(read_bytes(work.path(NBA_FILE)), "2 7 3 2 202403 7 11\n");
            EXPECT_TRUE(QFileInfo::exists(stamp));
            continue;
        }
        // The error and its trace are the whole log: even the line about reading farrow.csv must
        // not show. Fatal, because both entries are indexed next.
        ASSERT_EQ(lines.size(), 2) << lines.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(lines[0], QStringLiteral("ERROR: the pedigree files of task 1 do not form one set: "
                                           "wombat/wombat_r_rep/ped.final differs from "
                                           "ped_maker/results/pedigree/ped.final — run task 1 (Pedigree Processing) again"));
        EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Diagnostic trace"))) << lines[1].toStdString();
        EXPECT_FALSE(QFileInfo::exists(work.path(NBA_FILE)));
        EXPECT_FALSE(QFileInfo::exists(stamp));
    }
}
