// Task 0 as a whole: the full report of a folder with faults in every file, a clean folder,
// and a validation that breaks off.
#include "evaluation/data_validation_worker.h"
#include "test_validation_support.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace quellin;
using namespace quellin::testing;

namespace {
// Returns the whole file decoded as UTF-8. The open check is an EXPECT because gtest's ASSERT
// macros need a function that returns void; if the file is missing, the failure names the path and
// the caller goes on with empty text.
QString read_text(const QString &path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return QString::fromUtf8(file.readAll());
}

// Faults in every file; the expected report is written by hand in mixed_report.txt.
void make_mixed_folder(const ValidationFolder &folder)
{
    // Each row is animal, breed, sire, dam. K1 is listed twice, K2 has a lower-case breed and a
    // sire padded with blanks, X1 has breed Q and full sibs as parents, and P is its own sire.
    folder.csv(QStringLiteral("pedi.csv"), 12,
               pedigree_rows({{"S1", "D", "", ""},
                              {"D1", "L", "", ""},
                              {"K1", "Y", "S1", "D1"},
                              {"K1", "Y", "S1", "D1"},
                              {"K2", "d", " S1 ", "D1"},
                              {"X1", "Q", "K1", "K2"},
                              {"P", "D", "P", ""}}));
    // Places ten values at their growth.csv column positions; the other columns of the 39 stay
    // empty. The positions must match the columns that the validation reads.
    auto growth = [](std::string id, std::string sex, std::string born, std::string ended, std::string bw,
                     std::string ew, std::string adg, std::string loin, std::string bf, std::string d90) {
        return Cells{{1, id},  {9, sex}, {11, born}, {13, ended}, {14, bw},
                     {16, ew}, {17, adg}, {23, loin}, {24, bf},  {27, d90}};
    };
    // K1 comes twice with different sexes, ZZ has no row in pedi.csv, and the numeric cells
    // include zeros and the non-number "abc". Changing one cell can move several report lines and
    // the counts checked below.
    folder.csv(QStringLiteral("growth.csv"), 39,
               {growth("K1", "M", "2023-11-20", "2024-03-05", "1.5", "100", "600", "0", "12", "150"),
                growth("K2", "F", "2023-11-21", "2024-03-06", "1.4", "101", "650", "55", "11", "155"),
                growth("ZZ", "m", "2023-12-01", "2024-04-01", "2.0", "95", "0", "60", "2.5", "160"),
                growth("K1", "F", "2023-11-20", "2024-03-05", "1.5", "100", "abc", "50", "12", "150")});
    auto litter = [](std::string id, std::string parity, std::string date, std::string tnb, std::string nba,
                     std::string std_dev) {
        return Cells{{1, id}, {9, parity}, {12, date}, {14, tnb}, {15, nba}, {21, std_dev}};
    };
    // D1's second litter has 12 in column 15 against 10 in column 14, K2 repeats parity 1, and Q9
    // is not in the pedigree, with a parity that is no number and an empty date.
    folder.csv(QStringLiteral("farrow.csv"), 25,
               {litter("D1", "1", "2024-03-05", "12", "11", "1.2"), litter("D1", "2", "2024-03-20", "10", "12", "1.1"),
                litter("K2", "1", "2024-04-02", "30", "10", "-0.5"),
                litter("K2", "1", "2024-03-09", "12.7", "12.9", "2.5"), litter("Q9", "x", "", "5", "4", "0.9")});
    // wombat_p gets two .par files, written b before a, so the order of writing is not the
    // alphabetical one. wombat_std_rep has an upper-case extension and a differently named binary,
    // and wombat_r_rep is not created at all.
    folder.write(QStringLiteral("wombat/wombat_p/b.par"), "b");
    folder.write(QStringLiteral("wombat/wombat_p/a.par"), "a");
    folder.write(QStringLiteral("wombat/wombat_p/wombat.exe"), "x");
    folder.write(QStringLiteral("wombat/wombat_std_rep/wombat.PAR"), "p");
    folder.write(QStringLiteral("wombat/wombat_std_rep/wombat64.exe"), "x");
    folder.write(QStringLiteral("ped_maker/results/recode/ped.rcd"), QByteArray(1234, 'x'));
}

} // namespace

TEST(ValidationReport, FaultsInEveryFileGiveTheFullReportInOrder)
{
    ValidationFolder folder;
    make_mixed_folder(folder);
    const auto run = folder.run();
    // QUELLIN_TEST_DATA has to be a string literal macro, since it is joined to the rest of the
    // path at compile time.
    const QString expected = read_text(QStringLiteral(QUELLIN_TEST_DATA "/evaluation/validation/mixed_report.txt"));
    // run.text() puts newlines only between lines, so one is added to match the newline that ends
    // the text file.
    EXPECT_EQ(run.text() + QLatin1Char('\n'), expected);
    // The text comparison covers the logged lines only; these counts check the result structure
    // that is returned beside them.
    EXPECT_EQ(run.result.critical.size(), 16);
    EXPECT_EQ(run.result.warning.size(), 13);
    EXPECT_EQ(run.result.ok.size(), 6);
    EXPECT_EQ(run.result.ok.first(), QStringLiteral("pedi.csv: no sire/dam sex conflicts"));
    EXPECT_EQ(validation_summary_line(run.result), QStringLiteral("⚠ Analysis BLOCKED: 16 critical, 13 warnings — review diagnostics above"));
}

TEST(ValidationReport, CleanFolderPassesEveryCheck)
{
    ValidationFolder folder;
    make_clean_folder(folder);
    const auto run = folder.run();
    // The whole report is streamed into the failure message, so an unexpected finding can be read
    // without running the test again.
    EXPECT_TRUE(run.result.critical.isEmpty()) << run.text().toStdString();
    EXPECT_TRUE(run.result.warning.isEmpty()) << run.text().toStdString();
    // The list is compared whole, so order matters too. The 42 records are 2 founders and 40
    // offspring, and only the founders lack parents. The farrow lines come from two litters of the
    // one sow M. The 30 bytes of ped.rcd are three numbers of 8 characters, 4 more characters and
    // CR LF. All three run folders hold a wombat.exe, but only the one in wombat_p is named.
    EXPECT_EQ(run.result.ok,
              (QStringList{QStringLiteral("pedi.csv: no duplicate IDs (42 records)"),
                           QStringLiteral("pedi.csv: no self-reference loops"),
                           QStringLiteral("pedi.csv: no 2-generation pedigree loops"),
                           QStringLiteral("pedi.csv: no sire/dam sex conflicts"),
                           QStringLiteral("pedi.csv: sire missing 2, dam missing 2 (founders normal)"),
                           QStringLiteral("pedi.csv: breed codes valid (D/Y/L)"),
                           QStringLiteral("growth.csv: all 40 animals found in pedi.csv"),
                           QStringLiteral("growth.csv: no duplicate animal records"),
                           QStringLiteral("growth.csv: sex codes OK"),
                           QStringLiteral("growth.csv: CG distribution OK (1 groups, min=40)"),
                           QStringLiteral("farrow.csv: all 2 animals found in pedi.csv"),
                           QStringLiteral("farrow.csv: no duplicate (animal, parity) records"),
                           QStringLiteral("farrow.csv: CG distribution OK (1 groups, min=2)"),
                           QStringLiteral("farrow.csv: 1/1 sows have ≥2 parity records (repeatability OK)"),
                           QStringLiteral("wombat/wombat_p/: .par found (wombat.par)"),
                           QStringLiteral("wombat/wombat_r_rep/: .par found (wombat.par)"),
                           QStringLiteral("wombat/wombat_std_rep/: .par found (wombat.par)"),
                           QStringLiteral("WOMBAT binary found: wombat/wombat_p/wombat.exe"),
                           QStringLiteral("ped.rcd exists (30 bytes) — Button 1 was completed"),
                           QStringLiteral("ped.first exists")}));
    // The report ends with a counts line and a verdict line between two rules of 60 characters.
    // The 20 in the counts line is the length of the list above.
    const QString rule(60, QChar(0x2501));
    EXPECT_EQ(run.lines.mid(run.lines.size() - 4),
              (QStringList{rule, QStringLiteral("  Result: 🔴 Critical 0  🟡 Warning 0  🟢 OK 20"),
                           QStringLiteral("  ✓ All checks passed — safe to run genetic evaluations"), rule}));
    EXPECT_EQ(validation_summary_line(run.result), QStringLiteral("✓ All checks passed — data integrity OK"));
}

TEST(ValidationReport, WarningsOnlyVerdictAndBigCountsWithSeparators)
{
    ValidationFolder folder;
    // Two founders and 1,200 offspring give the 1,202 rows expected below, enough to need a
    // thousands separator.
    std::vector<std::vector<std::string>> pedigree{{"S", "D", "", ""}, {"M", "D", "", ""}};
    for (int i = 0; i < 1200; ++i)
        pedigree.push_back({"B" + std::to_string(i), "D", "S", "M"});
    folder.csv(QStringLiteral("pedi.csv"), 12, pedigree_rows(pedigree));
    const auto run = folder.run();
    EXPECT_TRUE(run.lines.contains(QStringLiteral("  Loaded 1,202 rows × 12 cols")));
    EXPECT_TRUE(run.lines.contains(QStringLiteral("  🟢 pedi.csv: no duplicate IDs (1,202 records)")));
    // Missing growth.csv is only a warning; without the WOMBAT folder the verdict still blocks.
    EXPECT_TRUE(run.result.warning.contains(QStringLiteral("growth.csv not found — Button 2 (Growth Evaluation) cannot run")));
    // Checks the other side of the verdict: a missing growth.csv alone would not produce this
    // line.
    EXPECT_TRUE(run.lines.contains(QStringLiteral("  ⚠ Analysis BLOCKED — fix critical errors before running buttons 2/3/4")));

    // Reuses the folder: writing a file replaces its old content, so the large pedi.csv gives way
    // to the clean one. Removing ped.first afterwards leaves exactly one warning.
    make_clean_folder(folder);
    QFile::remove(folder.file(QStringLiteral("ped_maker/ped.first")));
    const auto warned = folder.run();
    EXPECT_EQ(warned.result.critical.size(), 0);
    EXPECT_EQ(warned.result.warning, QStringList{QStringLiteral("ped_maker/ped.first not found — run Button 1 first")});
    // The last line is the closing rule, so the verdict is the one before it.
    EXPECT_EQ(warned.lines.at(warned.lines.size() - 2),
              QStringLiteral("  ▲ Analysis can proceed but check warnings (some records will be excluded)"));
}

TEST(ValidationReport, UnreadableFileFailsTheWorkerAndTheSummarySaysSo)
{
    ValidationFolder folder;
    // The bytes 0xFF and 0xFE cannot occur in valid UTF-8, so the file exists and opens but cannot
    // be decoded.
    folder.write(QStringLiteral("pedi.csv"), "c0,c1\nA,\xff\xfe\n");
    DataValidationWorker worker(folder.path(), std::nullopt, AiDiagnosisOptions{});
    QStringList lines;
    // With no receiver object the lambda runs in whichever thread emits the signal, so the test
    // reads `lines` only after the worker has finished.
    QObject::connect(&worker, &WorkerThread::log_signal, [&lines](const QString &line) { lines.append(line); });
    QSignalSpy results(&worker, &DataValidationWorker::result_signal);
    // The spies are set up before start(), so that a fast worker cannot emit its signals unseen.
    QSignalSpy finished(&worker, &QThread::finished);
    worker.start();
    ASSERT_TRUE(finished.wait(20000));
    // A failing run must still deliver exactly one result. The ASSERT guards the first() calls
    // below, which need a non-empty list.
    ASSERT_EQ(results.size(), 1);
    const auto result = results.first().first().value<ValidationResult>();
    EXPECT_TRUE(result.failed);
    // With no findings in the three lists, a failed run would look like one without faults; only
    // the `failed` flag tells them apart.
    EXPECT_TRUE(result.critical.isEmpty() && result.warning.isEmpty() && result.ok.isEmpty());
    // The report had begun; then the error line and one trace message.
    ASSERT_GE(lines.size(), 3);
    // Counted from the end, because the number of report lines before the error is not fixed: the
    // error line is second to last and the trace message last.
    EXPECT_TRUE(lines.at(lines.size() - 2).startsWith(QStringLiteral("ERROR: ")));
    EXPECT_TRUE(lines.at(lines.size() - 2).contains(QStringLiteral("pedi.csv")));
    const QString summary = validation_summary_line(result);
    EXPECT_TRUE(summary.contains(QStringLiteral("failed"))) << summary.toStdString();
    EXPECT_FALSE(summary.contains(QStringLiteral("passed")));
}

TEST(ValidationReport, BannerIsAThreeLineBox)
{
    // 6 + 36 + 6 characters between the corners on every line: the box closes.
    const QString nbsp6(6, QChar(0x00A0));
    const QString bar(48, QChar(0x2550));
    EXPECT_EQ(validation_banner_lines(),
              (QStringList{QStringLiteral("╔") + bar + QStringLiteral("╗"),
                           QStringLiteral("║") + nbsp6 + QStringLiteral("Data Integrity Validation (Button 0)") + nbsp6
                               + QStringLiteral("║"),
                           QStringLiteral("╚") + bar + QStringLiteral("╝")}));
}
