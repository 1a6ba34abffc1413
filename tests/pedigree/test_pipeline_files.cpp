// The whole task on a small hand-checked herd: every file byte for byte, the log, the
// copies into the run folders, and the failures.
#include "core/atomic_file.h"
#include "ped_test_util.h"
#include "pedigree/ped_pipeline.h"
#include "pedigree/ped_pipeline_worker.h"

#include <QDateTime>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace quellin::test {
namespace {

// QUELLIN_TEST_DATA has to be a string literal, since it is joined with the path text at compile
// time.
const QString FIXTURE = QStringLiteral(QUELLIN_TEST_DATA "/pedigree/small");

// Each test gets a new object of this class, so it starts with its own empty folder and its own
// log. The folder goes away with tmp, and a test can leave any files or blocking folders behind.
class PipelineRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed assertion here keeps the test body from running, so no test works on an empty
        // base path.
        ASSERT_TRUE(tmp.isValid());
        base = tmp.path();
    }
    QString at(const QString &rel) const { return base + QLatin1Char('/') + rel; }
    QTemporaryDir tmp;
    QString base;
    // Tests that call both run_ped_r and ped_pipeline_main hand them this one log, so its lines
    // stand in the order of the two calls.
    LogCapture log;
};

TEST_F(PipelineRun, SmallHerdFilesMatchHandWrittenOnes)
{
    QFile::copy(FIXTURE + QStringLiteral("/pedi.csv"), at(QStringLiteral("pedi.csv")));
    // Two of the run folders exist before the run and wombat_r_rep does not. The checks further
    // down rely on this: the first two receive ped.final, and the third must not be created.
    QDir().mkpath(at(QStringLiteral("wombat/wombat_p")));
    QDir().mkpath(at(QStringLiteral("wombat/wombat_std_rep")));
    run_ped_r(base, log.fn());
    ped_pipeline_main(base, log.fn());

    // Pairs of the hand-written file's name and the path written below the base folder. ped.final
    // stands here three times, once for the result itself and once for each run folder that
    // receives a copy.
    const std::pair<const char *, const char *> files[] = {
        {"ped.first", "ped_maker/ped.first"},
        {"ped.stk", "ped_maker/results/stack/ped.stk"},
        {"stack22.cod", "ped_maker/results/stack/stack22.cod"},
        {"ped.rcd", "ped_maker/results/recode/ped.rcd"},
        {"recode.txt", "ped_maker/results/recode/recode.txt"},
        {"ped.icoef", "ped_maker/results/icoef/ped.icoef"},
        {"inbreeding.txt", "ped_maker/results/icoef/inbreeding.txt"},
        {"ped.final", "ped_maker/results/pedigree/ped.final"},
        {"ped.lineage", "ped_maker/results/pedigree/ped.lineage"},
        {"ped.final", "wombat/wombat_p/ped.final"},
        {"ped.final", "wombat/wombat_std_rep/ped.final"},
    };
    for (const auto &[expected, written] : files)
        EXPECT_EQ(read_bytes(at(QLatin1String(written))).toStdString(),
                  read_bytes(FIXTURE + QStringLiteral("/expected/") + QLatin1String(expected)).toStdString())
            << written;
    EXPECT_FALSE(QFileInfo::exists(at(QStringLiteral("wombat/wombat_r_rep"))));
    // No file of the sort folder is compared, only that the folder is there.
    EXPECT_TRUE(QFileInfo(at(QStringLiteral("ped_maker/results/sort"))).isDir());
    // The copy must carry the modification time of the file it was made from, not the time of
    // copying.
    EXPECT_EQ(QFileInfo(at(QStringLiteral("wombat/wombat_p/ped.final"))).lastModified(),
              QFileInfo(at(QStringLiteral("ped_maker/results/pedigree/ped.final"))).lastModified());

    const QString rule(60, QLatin1Char('='));
    // The log shows paths with the platform's separators, so the expected ones are converted in
    // the same way.
    const QString input = QDir::toNativeSeparators(at(QStringLiteral("ped_maker/ped.first")));
    const QString output = QDir::toNativeSeparators(at(QStringLiteral("ped_maker/results")));
    // The counts can be checked by hand. 7 animals and 1 phantom parent make 8, and the parent
    // classes 4 + 1 + 0 + 3 also make 8, so one animal is 12.50% and three are 37.50%. The breed
    // map leaves the phantom parent out: 3 + 2 + 2 = 7. "Ts" stands where a run prints its elapsed
    // time.
    const QStringList expected = {
        QStringLiteral("[1/2] Reading pedi.csv..."),
        QStringLiteral("  Duplicate IDs: 1 (later lines dropped, the first line of each kept)"),
        QStringLiteral("[ped.r] sire blank: 2  dam blank: 3"),
        QStringLiteral("[ped.r] wrote ped_maker/ped.first  lines: 7"),
        rule, QStringLiteral("  Pedigree Processing Pipeline"), QStringLiteral("  Developed by Tamsk"), rule,
        QStringLiteral("  Input:  ") + input, QStringLiteral("  Output: ") + output, QString(),
        QStringLiteral("[1/7] Reading pedigree..."), QStringLiteral("  7 records read (Ts)"),
        QStringLiteral("[2/7] Stacking (topological sort)..."),
        QStringLiteral("  Total: 8 (animals: 7, phantom parents: 1)"), QStringLiteral("  (Ts)"),
        QStringLiteral("[3/7] Recoding (string ID -> integer)..."),
        QStringLiteral("  Sire & dam:       4 (50.00%)"), QStringLiteral("  Sire only:        1 (12.50%)"),
        QStringLiteral("  Dam only:         0 (0.00%)"), QStringLiteral("  No parent:        3 (37.50%)"),
        QStringLiteral("  (Ts)"),
        QStringLiteral("[4/7] Computing inbreeding (Meuwissen & Luo, 1992)..."),
        QStringLiteral("  Done: 2 inbred out of 8 (Ts)"),
        QStringLiteral("[5/7] Computing pedigree completeness..."), QStringLiteral("  (Ts)"),
        QStringLiteral("[6/7] Tracing lineage (sire line per breed + dam line)..."),
        QStringLiteral("  Breed map: 7 animals (D=3, Y=2, L=2)"),
        QStringLiteral("  Yorkshire: 2 sire lines | Y2=5, Y1=1"),
        QStringLiteral("  Landrace: 1 sire lines | L2=2"),
        QStringLiteral("  Total: named=3 (top 8/breed), minor(Z)=0"), QStringLiteral("  (Ts)"),
        QStringLiteral("[7/7] Writing output files..."),
        QStringLiteral("  -> wombat/wombat_p/ped.final"), QStringLiteral("  -> wombat/wombat_std_rep/ped.final"),
        QStringLiteral("  (Ts)"), QString(), rule, QStringLiteral("  Pipeline complete in Ts"),
        QStringLiteral("  ped.final:      results/pedigree/ped.final"),
        QStringLiteral("  ped.lineage:    results/pedigree/ped.lineage"),
        QStringLiteral("  ped.icoef:      results/icoef/ped.icoef"),
        QStringLiteral("  inbreeding.txt: results/icoef/inbreeding.txt"),
        QStringLiteral("  ped.rcd:        results/recode/ped.rcd"), rule};
    // The lists are compared whole, so an extra, missing or moved line fails as well as a changed
    // one.
    EXPECT_EQ(log.masked(), expected);
}

TEST_F(PipelineRun, CountsInLogCarryThousandsSeparators)
{
    // 1,200 founders and 1,000 offspring of the first two.
    std::vector<std::tuple<std::string, std::string, std::string, std::string>> rows;
    // The numbers run from 10000 to 11199, all five digits long, so byte order and number order of
    // the identifiers agree.
    for (int k = 0; k < 1200; ++k)
        rows.emplace_back("F" + std::to_string(10000 + k), "D", "", "");
    // All offspring share two unrelated founders as parents, so both parents are known for 1,000
    // of 2,200 animals (45.45%) and nobody is inbred.
    for (int k = 0; k < 1000; ++k)
        rows.emplace_back("K" + std::to_string(10000 + k), "D", "F10000", "F10001");
    write_bytes(at(QStringLiteral("pedi.csv")), pedi_csv(rows));
    run_ped_r(base, log.fn());
    ped_pipeline_main(base, log.fn());
    const QStringList lines = log.masked();
    // Whole lines are looked up, so the padding counts too: 1,000 takes up leading spaces that the
    // 4 of the small herd leaves free. Each of the 1,200 founders starts a line; the one with
    // 1,000 offspring counts 1,001, eight lines are named and 1,192 remain. The separators are not
    // used everywhere: the minor(Z) count and the ped.r line print plain digits.
    for (const char *want : {"  2,200 records read (Ts)", "  Total: 2,200 (animals: 2,200, phantom parents: 0)",
                             "  Sire & dam:   1,000 (45.45%)", "  No parent:    1,200 (54.55%)",
                             "  Done: 0 inbred out of 2,200 (Ts)", "  Breed map: 2,200 animals (D=2,200, Y=0, L=0)",
                             "  Duroc: 8 sire lines | D1=1,001, D2=1, D3=1, D4=1, D5=1, D6=1, D7=1, D8=1",
                             "  Total: named=8 (top 8/breed), minor(Z)=1192", "[ped.r] wrote ped_maker/ped.first  lines: 2200"})
        EXPECT_TRUE(lines.contains(QLatin1String(want))) << want;
    // recode.txt keeps plain digits (2200, 1000), whereas ped.lineage below writes its minor count
    // as 1,192. The two files must not be given one common number format.
    const QByteArray recode = read_bytes(at(QStringLiteral("ped_maker/results/recode/recode.txt")));
    EXPECT_TRUE(recode.contains("Total 2200 animals were hashed.")) << recode.constData();
    EXPECT_TRUE(recode.contains("Animal with sire & dam      1000,  45.45%"));
    EXPECT_TRUE(read_bytes(at(QStringLiteral("ped_maker/results/pedigree/ped.lineage"))).contains("Named sire lines (>=500): 8  |  Minor (Z): 1,192"));
}

// One bad input and the error text that the worker must log for it.
struct FailureCase {
    const char *name;
    QByteArray pedi;         // empty: no pedi.csv
    const char *message;     // start of the text after "ERROR: "
};

TEST_F(PipelineRun, WorkerReportsFailuresWithDetailLine)
{
    const FailureCase cases[] = {
        {"missing", QByteArray(), "pedi.csv not found: "},
        {"eleven columns", "a,b,c,d,e,f,g,h,i,j,k\n1,A,,,,,,,,,,\n", "pedi.csv has only 11 columns (need >= 12)"},
        {"row longer than header", "c0,c1,c2,c3,c4,c5,c6,c7,c8,c9,c10,c11\n1,A,,,,,,,,,,,extra\n", "pedi.csv, line 2: 13 cells, but the header has 12 columns"},
        {"not UTF-8", "c0,c1,c2,c3,c4,c5,c6,c7,c8,c9,c10,c11\n1,\xff,,,,,,,,,,\n", "pedi.csv, line 2: the text is not valid UTF-8"},
        {"no animal", "c0,c1,c2,c3,c4,c5,c6,c7,c8,c9,c10,c11\n1, ,,,,,,S,,,,D\n", "ped.first holds no animal record"},
    };
    for (const FailureCase &c : cases) {
        // A folder for each case keeps the files of one failure from being found by the next.
        QTemporaryDir dir;
        if (!c.pedi.isEmpty())
            write_bytes(dir.path() + QStringLiteral("/pedi.csv"), c.pedi);
        PedPipelineWorker worker(dir.path());
        QStringList lines;
        // Connected before the run so that no line is missed. A lambda connected without a context
        // object is called directly by the emitting thread, so the lines are complete when
        // run_inline returns.
        QObject::connect(&worker, &PedPipelineWorker::log_signal, [&lines](const QString &l) { lines << l; });
        worker.run_inline();
        // The message names the file; the line after it carries the diagnostic detail.
        const auto error = std::find_if(lines.begin(), lines.end(), [](const QString &l) { return l.startsWith(QStringLiteral("ERROR: ")); });
        ASSERT_NE(error, lines.end()) << c.name;
        // Only part of the line is compared, because the missing-file message goes on with a path
        // that differs in each run.
        EXPECT_TRUE(error->contains(QLatin1String(c.message))) << c.name << ": " << error->toStdString();
        // Exactly one line may follow the error, and it must be the last. This also makes sure
        // that error[1] exists before it is read below.
        ASSERT_EQ(error + 2, lines.end()) << c.name;
        EXPECT_FALSE(error[1].isEmpty()) << c.name;
        // With no input, or with a wrong column count, the run must stop before the output folder
        // is made. The other two cases make no statement about the folder.
        if (c.pedi.isEmpty() || QByteArray(c.message).contains("columns")) {
            EXPECT_FALSE(QFileInfo::exists(dir.path() + QStringLiteral("/ped_maker"))) << c.name;
        }
    }
}

TEST_F(PipelineRun, EmptyPedigreeStopsAtRecodingAfterWritingEmptyStackFiles)
{
    // run_ped_r is left out and ped.first is written by hand, holding blank lines only. The file
    // exists, so the missing-file exit is not taken, yet it yields no record.
    write_bytes(at(QStringLiteral("ped_maker/ped.first")), "   \n\n");
    EXPECT_THROW(ped_pipeline_main(base, log.fn()), PedigreeError);
    // The heading of step 3 is logged before the exception, so stacking accepted zero records and
    // recoding refused them.
    EXPECT_EQ(log.lines.last(), QStringLiteral("[3/7] Recoding (string ID -> integer)..."));
    EXPECT_EQ(read_bytes(at(QStringLiteral("ped_maker/results/stack/ped.stk"))), QByteArray());
    EXPECT_EQ(read_bytes(at(QStringLiteral("ped_maker/results/stack/stack22.cod"))), QByteArray());
    EXPECT_FALSE(QFileInfo::exists(at(QStringLiteral("ped_maker/results/recode/ped.rcd"))));
    EXPECT_FALSE(QFileInfo::exists(at(QStringLiteral("ped_maker/results/recode/recode.txt"))));
}

TEST_F(PipelineRun, MissingPedFirstIsOneErrorLine)
{
    // A missing input is logged and the function returns normally, unlike the empty one above,
    // which throws. An exception here would fail the test.
    ped_pipeline_main(base, log.fn());
    // The whole log is compared, so not even the banner may appear before the input file is found.
    EXPECT_EQ(log.lines, QStringList{QStringLiteral("ERROR: Input file not found: ") +
                                     QDir::toNativeSeparators(at(QStringLiteral("ped_maker/ped.first")))});
}

TEST_F(PipelineRun, UnwritableOutputStopsAndKeepsEarlierFilesWhole)
{
    QFile::copy(FIXTURE + QStringLiteral("/pedi.csv"), at(QStringLiteral("pedi.csv")));
    run_ped_r(base, log.fn());
    // Known old content makes it visible whether the failed run replaced the file.
    write_bytes(at(QStringLiteral("ped_maker/results/pedigree/ped.final")), "old\r\n");
    // A folder where ped.icoef should go: the save cannot happen.
    QDir().mkpath(at(QStringLiteral("ped_maker/results/icoef/ped.icoef")));
    EXPECT_THROW(ped_pipeline_main(base, log.fn()), FileError);
    EXPECT_EQ(log.lines.last(), QStringLiteral("[7/7] Writing output files..."));
    // ped.rcd is saved ahead of ped.icoef, so it is complete and new although the run failed,
    // while ped.final comes later and keeps its old bytes.
    EXPECT_EQ(read_bytes(at(QStringLiteral("ped_maker/results/recode/ped.rcd"))), read_bytes(FIXTURE + QStringLiteral("/expected/ped.rcd")));
    EXPECT_EQ(read_bytes(at(QStringLiteral("ped_maker/results/pedigree/ped.final"))), QByteArray("old\r\n"));
    // Counts plain files only, so the blocking folder itself is not listed. Neither a temporary
    // file nor inbreeding.txt may be left behind.
    EXPECT_EQ(QDir(at(QStringLiteral("ped_maker/results/icoef"))).entryList(QDir::Files), QStringList());

    // The stack and recoding files are written while later stages compute, yet still in
    // their order: when ped.stk cannot be saved, neither ped.rcd nor any later file is
    // replaced and the run stamp stays away.
    QDir(at(QStringLiteral("ped_maker/results/icoef/ped.icoef"))).removeRecursively();
    // The first run left a good ped.rcd. It is overwritten with a marker, and recode.txt is
    // removed, so that anything written by the next run would show.
    write_bytes(at(QStringLiteral("ped_maker/results/recode/ped.rcd")), "old rcd\r\n");
    QFile::remove(at(QStringLiteral("ped_maker/results/recode/recode.txt")));
    // The file has to go first, because a folder cannot be made where a file of that name exists.
    QFile::remove(at(QStringLiteral("ped_maker/results/stack/ped.stk")));
    QDir().mkpath(at(QStringLiteral("ped_maker/results/stack/ped.stk")));
    EXPECT_THROW(ped_pipeline_main(base, log.fn()), FileError);
    EXPECT_EQ(read_bytes(at(QStringLiteral("ped_maker/results/recode/ped.rcd"))), QByteArray("old rcd\r\n"));
    EXPECT_FALSE(QFileInfo::exists(at(QStringLiteral("ped_maker/results/recode/recode.txt"))));
    EXPECT_EQ(read_bytes(at(QStringLiteral("ped_maker/results/pedigree/ped.final"))), QByteArray("old\r\n"));
    // The blocking folder was removed above, so anything found at this path would have been
    // written by the failed run.
    EXPECT_FALSE(QFileInfo::exists(at(QStringLiteral("ped_maker/results/icoef/ped.icoef"))));
    EXPECT_FALSE(QFileInfo::exists(at(QStringLiteral("ped_maker/results/run.stamp"))));
    // Clears the way for the third part, where every save must succeed and only the copy may fail.
    QDir(at(QStringLiteral("ped_maker/results/stack/ped.stk"))).removeRecursively();

    // A file where a run folder's ped.final should go fails the copy.
    QDir(at(QStringLiteral("ped_maker/results/icoef/ped.icoef"))).removeRecursively();
    QDir().mkpath(at(QStringLiteral("wombat/wombat_p/ped.final")));
    // Drops the lines of the two earlier runs, so that the last line checked below belongs to this
    // one.
    log.lines.clear();
    EXPECT_THROW(ped_pipeline_main(base, log.fn()), FileError);
    // No "->" line may follow the heading, since a copy is reported only once it has been made.
    EXPECT_EQ(log.lines.last(), QStringLiteral("[7/7] Writing output files..."));
}

} // namespace
} // namespace quellin::test
