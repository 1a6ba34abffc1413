/*
 * Runs the built program's inbreeding command on tiny pedigrees and compares the rows of the CSV
 * files it writes. Each test fills a temporary working folder with a pedigree and, where a plan is
 * to be ranked, a selection list under result/, then starts the program, waits for it and checks
 * the exit status along with the files. The cases cover a normal run, a limit on sows per boar,
 * wrong usage, and a failed run that must leave older files alone.
 */
#include "core/atomic_file.h"
#include "tests/support/missing_tool.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quellin;

// `quellin-cli inbreeding` writes what "Export ALL" and "Mating Plan" write.
TEST(InbreedingCli, WritesPairsAndPlan)
{
    const QString cli = QStringLiteral(QUELLIN_BIN_DIR "/quellin-cli");
    QUELLIN_REQUIRE_TOOL(QFile::exists(cli), "quellin-cli not built");
    QTemporaryDir dir;
    // Writes `text` under the temporary folder and returns the full path for the command line. The
    // parent folder is made first, which "result/selection_list.dat" needs.
    auto file = [&](const char *name, const char *text) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QDir().mkpath(QFileInfo(path).absolutePath());
        save_file_atomic(path, text);
        return path;
    };
    // W1 is a daughter of S1 and W2 a daughter of S2, so each sow has one sire she must not go to
    // and one unrelated to her.
    const QString ped = file("ped.txt", "animal,sire,dam\nB1,S1,D1\nW1,S1,D1\nW2,S2,D2\n");
    // W9 is not in the pedigree, which gives the "3 given, 2 matched, missing 1" expected below.
    const QString sows = file("sows.txt", "W1\nW2\nW9\n");
    // Only S1 has an index, so its plan row shows 110.0 and the row of S2 leaves that column
    // empty.
    file("result/selection_list.dat", "animal\tIndex\nS1\t110\n");
    QProcess run;
    run.start(cli, {QStringLiteral("--base"), dir.path(), QStringLiteral("inbreeding"), QStringLiteral("--pedigree"), ped,
                    QStringLiteral("--sows"), sows, QStringLiteral("--out"), dir.filePath(QStringLiteral("pairs.csv")),
                    QStringLiteral("--plan"), dir.filePath(QStringLiteral("plan.csv"))});
    ASSERT_TRUE(run.waitForFinished(30000));
    const QString out = QString::fromUtf8(run.readAllStandardOutput());
    EXPECT_EQ(run.exitCode(), 0) << out.toStdString() << run.readAllStandardError().toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("Sow IDs loaded: 3 given \u2192 2 matched (missing 1)")));
    EXPECT_TRUE(out.contains(QStringLiteral("Mating plan saved: 2 recommended, 0 caution, 0 no valid sire.\nSires used: 2")));
    QFile pairs(dir.filePath(QStringLiteral("pairs.csv")));
    ASSERT_TRUE(pairs.open(QIODevice::ReadOnly));
    // Two sires by two sows give four rows, sire by sire. Father and daughter have a relationship
    // of 0.5, and their offspring an inbreeding of half that, 0.25. The line ends are CR LF.
    EXPECT_EQ(pairs.readAll(),
              QByteArray("No,Sire_Ped,Sire_Notch,Sire_Breed,Sire_Line,Dam_Ped,Dam_Notch,Dam_Breed,Dam_Line,"
                         "Relationship_r,F_offspring,Advisory\r\n"
                         "1,S1,,,,W1,,,,0.500000,0.250000,Do not mate (high inbreeding)\r\n"
                         "2,S1,,,,W2,,,,0.000000,0.000000,Acceptable\r\n"
                         "3,S2,,,,W1,,,,0.000000,0.000000,Acceptable\r\n"
                         "4,S2,,,,W2,,,,0.500000,0.250000,Do not mate (high inbreeding)\r\n"));

    // Sows in the order of their first option; the selection list of the working folder.
    QFile plan(dir.filePath(QStringLiteral("plan.csv")));
    ASSERT_TRUE(plan.open(QIODevice::ReadOnly));
    // mid(1) drops the header. Splitting at LF leaves the CR on each row and an empty last piece,
    // which shows that the file ends with a line end. Each sow gets the sire that is not her
    // father.
    EXPECT_EQ(plan.readAll().split('\n').mid(1),
              QList<QByteArray>({"W2,,,,S1,,,,0.000000,0.000000,,110.0,Recommended\r",
                                 "W1,,,,S2,,,,0.000000,0.000000,,,Recommended\r", ""}));

    QProcess bad;
    // No pedigree is named, so the command is refused as wrong usage.
    bad.start(cli, {QStringLiteral("inbreeding"), QStringLiteral("--out"), QStringLiteral("x.csv")});
    ASSERT_TRUE(bad.waitForFinished(30000));
    EXPECT_EQ(bad.exitCode(), 2);
}

// --max-per-boar: the best boar takes one sow, the next-best the other; a limit below 1 is
// bad usage.
TEST(InbreedingCli, MaxPerBoarSpreadsThePlan)
{
    const QString cli = QStringLiteral(QUELLIN_BIN_DIR "/quellin-cli");
    ASSERT_TRUE(QFile::exists(cli));
    QTemporaryDir dir;
    const QString ped = dir.filePath(QStringLiteral("ped.txt"));
    // No --sows is passed below, so the plan covers the dams of the pedigree, D1 and D2. Neither
    // is related to S1 or S2, which leaves the index and the limit to decide.
    save_file_atomic(ped, "animal,sire,dam\nA,S1,D1\nB,S2,D2\n");
    QDir().mkpath(dir.filePath(QStringLiteral("result")));
    save_file_atomic(dir.filePath(QStringLiteral("result/selection_list.dat")), "animal\tIndex\nS1\t110\n");
    const QString plan_path = dir.filePath(QStringLiteral("plan.csv"));
    const struct {
        QStringList extra;
        int exit;
        // Plan rows after the header, with the empty piece behind the last line end; an empty list
        // means that no plan file may exist.
        QList<QByteArray> rows;
    } cases[] = {
        {{}, 0, {"D1,,,,S1,,,,0.000000,0.000000,,110.0,Recommended\r", "D2,,,,S1,,,,0.000000,0.000000,,110.0,Recommended\r", ""}},
        {{QStringLiteral("--max-per-boar"), QStringLiteral("1")}, 0,
         {"D1,,,,S1,,,,0.000000,0.000000,,110.0,Recommended\r", "D2,,,,S2,,,,0.000000,0.000000,,,Recommended\r", ""}},
        {{QStringLiteral("--max-per-boar=0")}, 2, {}},
        {{QStringLiteral("--max-per-boar"), QStringLiteral("two")}, 2, {}},
    };
    // Without a limit S1, the only boar with an index, takes both sows. With a limit of 1 he keeps
    // D1, and D2 goes to S2, whose index column is empty. The option is read both as two arguments
    // and joined with "=".
    for (const auto &c : cases) {
        // The cases share one plan path. A file left by the case before would make a refused run
        // look as if it had written a plan.
        QFile::remove(plan_path);
        QProcess run;
        run.start(cli, QStringList{QStringLiteral("--base"), dir.path(), QStringLiteral("inbreeding"),
                                   QStringLiteral("--pedigree"), ped, QStringLiteral("--plan"), plan_path}
                           + c.extra);
        ASSERT_TRUE(run.waitForFinished(30000));
        EXPECT_EQ(run.exitCode(), c.exit) << c.extra.join(QLatin1Char(' ')).toStdString();
        QFile plan(plan_path);
        if (c.rows.isEmpty()) {
            EXPECT_FALSE(plan.exists());
            continue;
        }
        ASSERT_TRUE(plan.open(QIODevice::ReadOnly));
        EXPECT_EQ(plan.readAll().split('\n').mid(1), c.rows) << c.extra.join(QLatin1Char(' ')).toStdString();
    }
}

// A run stopped at the depth limit (an animal among its own ancestors) writes nothing:
// the earlier exports stay as they were.
TEST(InbreedingCli, DepthLimitLeavesEarlierFilesAsTheyWere)
{
    const QString cli = QStringLiteral(QUELLIN_BIN_DIR "/quellin-cli");
    ASSERT_TRUE(QFile::exists(cli));
    QTemporaryDir dir;
    const QString ped = dir.filePath(QStringLiteral("ped.txt"));
    // A has B as sire and B has A, so following sires goes A, B, A and so on without an end until
    // the depth limit stops it.
    save_file_atomic(ped, "animal,sire,dam\nA,B,D1\nB,A,D2\n");
    const QString out = dir.filePath(QStringLiteral("pairs.csv"));
    const QString plan = dir.filePath(QStringLiteral("plan.csv"));
    // Both outputs exist beforehand with known text, so a file that was emptied, replaced or
    // removed is noticed. Asking for both also catches a run that writes the pairs before it fails
    // on the plan.
    save_file_atomic(out, "earlier pairs\r\n");
    save_file_atomic(plan, "earlier plan\r\n");
    QProcess run;
    run.start(cli, {QStringLiteral("--base"), dir.path(), QStringLiteral("inbreeding"), QStringLiteral("--pedigree"), ped,
                    QStringLiteral("--out"), out, QStringLiteral("--plan"), plan});
    ASSERT_TRUE(run.waitForFinished(60000));
    const QString err = QString::fromUtf8(run.readAllStandardError());
    // The command line is in order and the data are at fault, hence 1 and not 2.
    EXPECT_EQ(run.exitCode(), 1) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("ERROR: Recursion depth reached. ")) && err.contains(QStringLiteral("nothing is written")))
        << err.toStdString();
    // QByteArray is spelled out so that both pairs have the same type, which a braced list in a
    // range-for needs.
    for (const auto &[path, bytes] : {std::pair{out, QByteArray("earlier pairs\r\n")}, std::pair{plan, QByteArray("earlier plan\r\n")}}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), bytes) << path.toStdString();
    }
}
