/*
 * Runs the solution merge on fixture folders and checks the result files, the log lines and the
 * error text it leaves. Most tests build a SolMergeFolder, remove or rewrite some of its inputs,
 * call run_merge, and compare the outcome with the fixture's expected files. Together they
 * separate inputs whose absence stops the merge (growth.csv, pedi.csv) from those it can do
 * without (a solution file, ped.icoef, farrow.csv). One test goes through the stage worker
 * instead, where a failure shows up as a log line and not as an exception.
 */
#include "evaluation/evaluation_tasks.h"
#include "evaluation/sol_merge.h"
#include "evaluation/sol_merge_worker.h"
#include "test_sol_merge_fixture.h"

#include <QFileInfo>
#include <functional>

using namespace quellin;

namespace {

// The log is filled line by line while the merge runs, so after a failure it still holds what was
// logged before the exception.
struct RunResult {
    QStringList log;
    std::string error; // empty on success
};

// Turns an exception into text so that a test can compare it. Tests that expect success assert an
// empty error first, since the files and log lines checked afterwards mean little after a failed
// run.
RunResult run_merge(const SolMergeFolder &folder)
{
    RunResult result;
    try {
        run_sol_merge_data(folder.base(), [&](const QString &line) { result.log << line; });
    } catch (const std::exception &e) {
        result.error = e.what();
    }
    return result;
}

// Cleans the path before switching separators, so that it matches the form in which the merge
// prints paths in its errors on every platform.
std::string native(const QString &path) { return QDir::toNativeSeparators(QDir::cleanPath(path)).toStdString(); }

// The order matters: files_written in the failure cases counts from the front of this list, so a 4
// there means the first four files are new and the last two are still the older copies.
const char *const RESULT_FILES[] = {"sol_p.dat",          "sol_r.dat",         "sol_std.dat", "sol_merged__trans.dat",
                                    "farrow_records.dat", "selection_list.dat"};

// growth.csv of the fixture with every row cut to `columns` cells.
std::string cut_columns(const std::string &csv, int columns)
{
    std::string out;
    std::size_t pos = 0;
    while (pos < csv.size()) {
        std::size_t end = csv.find('\n', pos);
        // A last line without a line feed is still taken, and gains one in the output.
        if (end == std::string::npos)
            end = csv.size();
        std::string line = csv.substr(pos, end - pos);
        std::size_t cut = 0;
        // Finds the comma that ends the last wanted cell. The first search starts at 0 so that a
        // leading comma counts as ending an empty first cell; later ones start one past the
        // previous comma. For "a,b,c" and 2 columns, cut goes 1, then 3, and "a,b" is kept. A row
        // with too few commas ends at npos and is kept whole. Commas inside quotes would count as
        // separators too.
        for (int i = 0; i < columns && cut != std::string::npos; ++i)
            cut = line.find(',', cut + (i ? 1 : 0));
        out += line.substr(0, cut) + "\n";
        pos = end + 1;
    }
    return out;
}

} // namespace

TEST(SolMerge, FixtureGivesEveryResultFileAndLogLine)
{
    SolMergeFolder folder;
    const RunResult run = run_merge(folder);
    ASSERT_EQ(run.error, "");
    for (const char *file : RESULT_FILES)
        EXPECT_EQ(SolMergeFolder::read(folder.result(file)), folder.expected(file)) << file;
    // join puts line feeds only between the lines, so the final one is added to match the stored
    // log.
    const std::string log = run.log.join(QLatin1Char('\n')).toStdString() + "\n";
    const std::string expected_log = SolMergeFolder::read(
        QStringLiteral(QUELLIN_TEST_DATA "/evaluation/sol_merge/basic/expected/log.txt"));
    EXPECT_EQ(log, expected_log);
}

// Failures stop the stage with their message; files written before stay, later ones keep
// their older copies.
TEST(SolMerge, FailuresKeepEarlierFilesAndOlderCopies)
{
    // The cases fall into two groups. Bad solution files and a bad ped.icoef fail before any
    // result is replaced (0 files), even when the bad run is not the first one; trouble with
    // growth.csv or pedi.csv comes after four files have been rewritten.
    struct Case {
        const char *name;
        std::function<void(const SolMergeFolder &)> change;
        std::string message; // exact, or a part of it when `partial`
        bool partial;
        int files_written; // leading entries of RESULT_FILES rewritten before the failure
    };
    const std::vector<Case> cases{
        {"growth missing", [](const SolMergeFolder &f) { QFile::remove(f.path(QStringLiteral("growth.csv"))); },
         "growth.csv not found: ", false, 4},
        {"growth 27 columns",
         [](const SolMergeFolder &f) {
             f.write(QStringLiteral("growth.csv"),
                     cut_columns(SolMergeFolder::read(f.path(QStringLiteral("growth.csv"))), 27));
         },
         "growth.csv too few columns: 27", false, 4},
        {"pedi missing", [](const SolMergeFolder &f) { QFile::remove(f.path(QStringLiteral("pedi.csv"))); },
         "pedi.csv not found: ", false, 4},
        {"pedi 3 columns", [](const SolMergeFolder &f) { f.write(QStringLiteral("pedi.csv"), "a,b,c\n1,A1,x\n"); },
         "pedi.csv", true, 4},
        {"solution not a number",
         [](const SolMergeFolder &f) {
             f.write(QStringLiteral("wombat/wombat_std_rep/RnSoln_animal.dat"), "hdr\n1 1 1 0.1 0\n1 2 1 x.5 0\n");
         },
         "line 3: 'x.5' is not a number", true, 0},
        {"empty solution file",
         [](const SolMergeFolder &f) { f.write(QStringLiteral("wombat/wombat_r_rep/RnSoln_animal.dat"), ""); },
         "RnSoln_animal.dat", true, 0},
        {"solution header only",
         [](const SolMergeFolder &f) {
             // A header followed by a blank line holds no data row, and is refused just as an
             // empty file is.
             f.write(QStringLiteral("wombat/wombat_p/RnSoln_animal.dat"), " Run Animal Trait Solution\n\n");
         },
         "RnSoln_animal.dat", true, 0},
        {"icoef not a number",
         [](const SolMergeFolder &f) {
             f.write(QStringLiteral("ped_maker/results/icoef/ped.icoef"), "one 0 0 1.0 0.0 A1 0P00G\n");
         },
         "ped.icoef: line 1", true, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SolMergeFolder folder;
        QDir().mkpath(folder.path(QStringLiteral("result")));
        // Every result starts with a known text, so a file the merge did not reach can be told
        // from one it rewrote.
        for (const char *file : RESULT_FILES)
            folder.write(QStringLiteral("result/") + QLatin1String(file), "older copy\n");
        c.change(folder);
        const RunResult run = run_merge(folder);
        if (c.partial) {
            EXPECT_NE(run.error.find(c.message), std::string::npos) << run.error;
        } else if (c.message.back() == ' ') { // "... not found: " + the full path
            // The folder's path is known only at run time, so the expected message is completed
            // here. The name is the text before the first space: "growth.csv not found: " gives
            // "growth.csv".
            const QString file = QString::fromStdString(c.message.substr(0, c.message.find(' ')));
            EXPECT_EQ(run.error, c.message + native(folder.path(file)));
        } else {
            EXPECT_EQ(run.error, c.message);
        }
        // The bound is the length of RESULT_FILES and has to change with it.
        for (int i = 0; i < 6; ++i) {
            const std::string content = SolMergeFolder::read(folder.result(RESULT_FILES[i]));
            if (i < c.files_written) {
                EXPECT_EQ(content, folder.expected(RESULT_FILES[i])) << RESULT_FILES[i];
            } else {
                EXPECT_EQ(content, "older copy\n") << RESULT_FILES[i];
            }
        }
    }
}

// An absent solution file is only a warning, unlike an empty one, which stops the merge. Its
// result file is still written, with the header alone, and its trait column moves from among the
// other breeding values to just after brd. One animal with an Index at 11.1% means nine animals in
// the list.
TEST(SolMerge, MissingRunIsSkippedAndItsBreedingValueAddedAfterBreed)
{
    SolMergeFolder folder;
    QFile::remove(folder.path(QStringLiteral("wombat/wombat_r_rep/RnSoln_animal.dat")));
    const RunResult run = run_merge(folder);
    ASSERT_EQ(run.error, "");
    EXPECT_TRUE(run.log.contains(QStringLiteral("[sol_merge] WARNING: RnSoln_animal.dat not found \u2014 skipping")));
    EXPECT_TRUE(run.log.contains(QStringLiteral("  wombat_r_rep    :      0 animals  (nba_bv)")));
    EXPECT_TRUE(run.log.contains(QStringLiteral("  BV traits in table       : bf_bv, D90_bv, loin_bv, std_bv")));
    EXPECT_EQ(SolMergeFolder::read(folder.result("sol_r.dat")),
              std::string("animal\tanimal_renum\ticoef\tTr\tSolution") + platform_line_end());

    const std::string list = SolMergeFolder::read(folder.result("selection_list.dat"));
    const std::string header = list.substr(0, list.find_first_of("\r\n"));
    EXPECT_EQ(header, "animal\tanimal_renum\ticoef\tD90_bv\tbf_bv\tloin_bv\tstd_bv\tani_notch\tsire_notch\tsire\t"
                      "dam_notch\tdam\tsex\tbirth_date\tend_date\tbirth_wt\tend_wt\tadg\tloin\ta_bf\tage90\tbrd\t"
                      "nba_bv\tIndex\ttest_age\ttype_A\ttype_B\ttype_C\ttest_week");
    // Without NBA only the Duroc formula can be computed.
    EXPECT_TRUE(run.log.contains(QStringLiteral("  With Index       : 1  (11.1%)")));
}

// A missing ped.icoef is a warning, while a malformed one is an error. Without it no solution row
// gets an animal ID, so nothing is pivoted and the list is left with its header.
TEST(SolMerge, WithoutPedigreeLookupTheListIsEmpty)
{
    SolMergeFolder folder;
    QFile::remove(folder.path(QStringLiteral("ped_maker/results/icoef/ped.icoef")));
    const RunResult run = run_merge(folder);
    ASSERT_EQ(run.error, "");
    EXPECT_TRUE(run.log.contains(QStringLiteral("  WARNING: ped.icoef not found")));
    EXPECT_TRUE(run.log.contains(QStringLiteral("  Pedigree records loaded  : 0")));
    EXPECT_TRUE(run.log.contains(QStringLiteral("  Pivoted animals          : 0")));
    EXPECT_TRUE(run.log.contains(QStringLiteral("  Total animals    : 0")));
    EXPECT_TRUE(run.log.contains(QStringLiteral("  With Index       : 0")));
    EXPECT_FALSE(run.log.contains(QStringLiteral("  Top 3 by Index   :")));
    // Every solution row is kept in sol_p.dat, with an empty pedigree ID.
    const std::string sol_p = SolMergeFolder::read(folder.result("sol_p.dat"));
    // The first match must begin at the first line end of the file, which makes it the row right
    // after the header. The tab at its start is the empty ID.
    EXPECT_EQ(sol_p.find(std::string(platform_line_end()) + "\t1.0\t0.0\tbf_bv\t-1.0"), sol_p.find_first_of("\r\n"));
    const std::string list = SolMergeFolder::read(folder.result("selection_list.dat"));
    // Counting line feeds works for both kinds of line end; a single one means only the header is
    // there.
    EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 1);
}

// Unlike growth.csv and pedi.csv, an absent or too narrow farrow.csv neither stops the merge nor
// appears in the log. The earlier farrow_records.dat stays as it was, and the selection list comes
// out the same as with a usable file.
TEST(SolMerge, LitterRecordsAreCopiedOnlyFromAUsableFarrowFile)
{
    const std::vector<std::pair<const char *, std::function<void(const SolMergeFolder &)>>> cases{
        {"missing", [](const SolMergeFolder &f) { QFile::remove(f.path(QStringLiteral("farrow.csv"))); }},
        {"23 columns",
         [](const SolMergeFolder &f) {
             f.write(QStringLiteral("farrow.csv"),
                     cut_columns(SolMergeFolder::read(f.path(QStringLiteral("farrow.csv"))), 23));
         }},
    };
    for (const auto &[name, change] : cases) {
        SCOPED_TRACE(name);
        SolMergeFolder folder;
        folder.write(QStringLiteral("result/farrow_records.dat"), "older copy\n");
        change(folder);
        const RunResult run = run_merge(folder);
        ASSERT_EQ(run.error, "");
        EXPECT_EQ(SolMergeFolder::read(folder.result("farrow_records.dat")), "older copy\n");
        for (const QString &line : run.log)
            EXPECT_FALSE(line.contains(QStringLiteral("farrow.csv"))) << line.toStdString();
        EXPECT_EQ(SolMergeFolder::read(folder.result("selection_list.dat")), folder.expected("selection_list.dat"));
    }
}

TEST(SolMerge, TaskFiveWorkerReportsFailureThroughItsLog)
{
    SolMergeFolder folder;
    folder.stamp_as_one_run();
    QFile::remove(folder.path(QStringLiteral("pedi.csv")));
    const auto factory = stage_worker_factory(5);
    ASSERT_TRUE(factory);
    std::unique_ptr<WorkerThread> worker(factory(folder.base()));
    ASSERT_NE(dynamic_cast<SolMergePrepWorker *>(worker.get()), nullptr);
    QStringList lines;
    // Connected before the run, as lines emitted earlier would be lost.
    QObject::connect(worker.get(), &WorkerThread::log_signal, [&](const QString &line) { lines << line; });
    worker->run_inline();
    // Guards the index below: the error is expected as the last line but one, with a closing line
    // after it.
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[lines.size() - 2],
              QStringLiteral("ERROR: pedi.csv not found: ") + QString::fromStdString(native(folder.path(QStringLiteral("pedi.csv")))));
    EXPECT_TRUE(lines.first().startsWith(QString(52, QChar(0x2501))));
}

// After a single-step evaluation the list gains a last column "genotyped"; the rest of every
// file is as without genotypes.
TEST(SolMerge, SingleStepListMarksTheGenotypedAnimals)
{
    // The merge has to match animals by ID: the genotype file lists A3 before A1, and ZZ9 is not
    // in the list, so three genotype rows give a count of 2.
    SolMergeFolder folder;
    QDir(folder.base()).mkpath(QStringLiteral("genotypes"));
    const auto write = [&](const QString &rel, const QByteArray &bytes) {
        QFile f(folder.path(rel));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    write(QStringLiteral("genotypes/genotypes.txt"), "A3 0120\nZZ9 1111\nA1 2101\n");
    write(QStringLiteral("wombat/wombat_r_rep/wombat.par"), "PEDIGREE ped.final\nGENOTYPES genotypes.txt\n");
    const RunResult run = run_merge(folder);
    ASSERT_EQ(run.error, "");
    for (const char *file : RESULT_FILES) {
        std::string want = folder.expected(file);
        if (std::string(file) == "selection_list.dat") {
            // Each line of the list without genotypes, then a tab and the flag.
            std::string marked;
            std::size_t pos = 0;
            bool header = true;
            // The expected text must end with a line feed, because each step moves on from the one
            // just found.
            while (pos < want.size()) {
                const std::size_t end = want.find('\n', pos);
                const std::string line = want.substr(pos, end - pos);
                const std::string animal = line.substr(0, line.find('\t'));
                // Animals without genotypes still get the tab, with nothing after it, so every row
                // has as many cells as the header. The header flag is tested first, since that
                // line's first cell is a column name and not an ID.
                marked += line + "\t" + (header ? "genotyped" : animal == "A1" || animal == "A3" ? "Y" : "") + "\n";
                header = false;
                pos = end + 1;
            }
            want = marked;
        }
        EXPECT_EQ(SolMergeFolder::read(folder.result(file)), want) << file;
    }
    EXPECT_TRUE(run.log.contains(QStringLiteral("  Genotyped animals in the list: 2 (single-step)"))) << run.log.join('\n').toStdString();
}
