#include "core/atomic_file.h"
#include "core/xlsx_reader.h"
#include "kinship/mating_plan.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <numeric>

using namespace quellin;

namespace {

CandidateInfo who(const char *id, const char *breed, const char *line, const char *notch = "")
{
    return {QString::fromLatin1(id), QString::fromLatin1(breed), QString::fromLatin1(notch), QString::fromLatin1(line)};
}

// Sires in computation order B2, B1, B3 (not sorted, so a tie broken by ID is visible).
ComputedPairs herd()
{
    ComputedPairs p;
    p.sires = {who("B2", "Y", "A1", "n-2"), who("B1", "Y", "A2", "n-1"), who("B3", "Y", "Z")};
    p.dams = {who("W1", "Y", "A1", "w-1"), who("W2", "Y", ""), who("W3", "Y", "Z"),
              who("W4", "L", "A2"), who("W5", "Y", "A2"), who("W6", "Y", "Z")};
    p.kinship = {
        // W1    W2    W3      W4     W5     W6
        0.01, 0.02, 0.07,   0.0,   0.07,  0.035, // B2
        0.02, 0.02, 0.0625, 0.01,  0.01,  0.0625, // B1
        0.09, 0.02, 0.08,   0.035, 0.065, 0.04,  // B3
    };
    return p;
}

QStringList row(std::initializer_list<const char *> cells)
{
    QStringList out;
    for (const char *c : cells)
        out << QString::fromUtf8(c);
    return out;
}

} // namespace

TEST(MatingPlan, ChoosesByLineThenFThenIndexThenId)
{
    const ComputedPairs pairs = herd();
    const QHash<QString, double> index{{QStringLiteral("B2"), 10.0}, {QStringLiteral("B1"), 5.0},
                                       {QStringLiteral("W1"), 101.25}, {QStringLiteral("W4"), 0.0}};
    const MatingPlan plan = make_mating_plan(pairs, ALL_BREEDS, index);
    // Sows with the fewest options first (W5: 1; W1, W6: 2; W2: 3), then the sows without a
    // valid sire by ID: the Landrace sow W4 is not given a Yorkshire boar even under "All".
    const std::vector<QStringList> expected = {
        row({"W5", "", "Y", "A2", "B1", "n-1", "Y", "A2", "0.010000", "0.020000", "", "5.0", "Same line (caution)"}),
        row({"W1", "w-1", "Y", "A1", "B1", "n-1", "Y", "A2", "0.020000", "0.040000", "101.2", "5.0", "Recommended"}),
        row({"W6", "", "Y", "Z", "B2", "n-2", "Y", "A1", "0.035000", "0.070000", "", "10.0", "Elevated F (caution)"}),
        row({"W2", "", "Y", "", "B2", "n-2", "Y", "A1", "0.020000", "0.040000", "", "10.0", "Recommended"}),
        row({"W3", "", "Y", "Z", "\u2014", "", "", "", "", "", "", "", "NO VALID SIRE"}),
        row({"W4", "", "L", "A2", "\u2014", "", "", "", "", "", "", "", "NO VALID SIRE"}),
    };
    EXPECT_EQ(plan.rows, expected);
    ASSERT_EQ(plan.usage.size(), 2u);
    EXPECT_EQ(plan.usage[0].sire, 1u); // two sows each: B1, assigned first, before B2
    EXPECT_EQ(plan.usage[0].dams, 2);
    EXPECT_EQ(plan.usage[1].dams, 2);
    EXPECT_EQ(mating_plan_message(plan),
              QStringLiteral("Mating plan saved: 2 recommended, 2 caution, 2 no valid sire.\nSires used: 2"));

    // Without indexes every tie on line and F falls to the sire ID: B1 before B2.
    const MatingPlan bare = make_mating_plan(pairs, ALL_BREEDS, {});
    EXPECT_EQ(bare.rows[3][0], QStringLiteral("W2"));
    EXPECT_EQ(bare.rows[3][4], QStringLiteral("B1"));
    EXPECT_EQ(bare.rows[3][10], QString());

    // Breed filter Y: the Landrace sow has no option and joins W3 at the end, by ID.
    const MatingPlan yorkshire = make_mating_plan(pairs, QStringLiteral("Y"), index);
    ASSERT_EQ(yorkshire.rows.size(), 6u);
    EXPECT_EQ(yorkshire.rows[4][0], QStringLiteral("W3"));
    EXPECT_EQ(yorkshire.rows[5][0], QStringLiteral("W4"));
    EXPECT_EQ(yorkshire.rows[5][12], QStringLiteral("NO VALID SIRE"));
}

TEST(MatingPlan, AtMostNSowsPerBoarMovesToTheNextBestBoar)
{
    const ComputedPairs pairs = herd();
    const QHash<QString, double> index{{QStringLiteral("B2"), 10.0}, {QStringLiteral("B1"), 5.0},
                                       {QStringLiteral("W1"), 101.25}};
    // One sow each: W5 takes B1, so W1 falls to B2 (her own line), W6 to B3, and W2 finds
    // every admissible boar taken.
    const MatingPlan plan = make_mating_plan(pairs, ALL_BREEDS, index, 1);
    const std::vector<QStringList> expected = {
        row({"W5", "", "Y", "A2", "B1", "n-1", "Y", "A2", "0.010000", "0.020000", "", "5.0", "Same line (caution)"}),
        row({"W1", "w-1", "Y", "A1", "B2", "n-2", "Y", "A1", "0.010000", "0.020000", "101.2", "10.0", "Same line (caution)"}),
        row({"W6", "", "Y", "Z", "B3", "", "Y", "Z", "0.040000", "0.080000", "", "", "Elevated F (caution)"}),
        row({"W2", "", "Y", "", "\u2014", "", "", "", "", "", "", "", "NO VALID SIRE"}),
        row({"W3", "", "Y", "Z", "\u2014", "", "", "", "", "", "", "", "NO VALID SIRE"}),
        row({"W4", "", "L", "A2", "\u2014", "", "", "", "", "", "", "", "NO VALID SIRE"}),
    };
    EXPECT_EQ(plan.rows, expected);
    EXPECT_EQ(mating_plan_message(plan),
              QStringLiteral("Mating plan saved: 0 recommended, 3 caution, 3 no valid sire.\nSires used: 3"));
    // A limit no boar reaches changes nothing.
    EXPECT_EQ(make_mating_plan(pairs, ALL_BREEDS, index, 4).rows, make_mating_plan(pairs, ALL_BREEDS, index).rows);
}

TEST(MatingPlan, UnknownBreedsMateAcrossAndFewBoarsAreNamed)
{
    ComputedPairs pairs;
    for (int b = 1; b <= 11; ++b)
        pairs.sires.push_back(who(b == 1 ? "B1" : "Bx", b == 1 ? "" : "Y", ""));
    pairs.sires[1].id = QStringLiteral("B2");
    pairs.dams = {who("W1", "L", ""), who("W2", "", "")};
    pairs.kinship.assign(22, 0.02);
    pairs.kinship[0] = 0.0; // B1 (breed unknown) x W1 (L)
    pairs.kinship[3] = 0.0; // B2 (Y) x W2 (breed unknown)
    const MatingPlan plan = make_mating_plan(pairs, ALL_BREEDS, {});
    ASSERT_EQ(plan.rows.size(), 2u);
    EXPECT_EQ(plan.rows[0][4], QStringLiteral("B1"));
    EXPECT_EQ(plan.rows[1][4], QStringLiteral("B2"));
    // Two of eleven boars is not fewer than a tenth.
    EXPECT_EQ(mating_plan_message(plan),
              QStringLiteral("Mating plan saved: 2 recommended, 0 caution, 0 no valid sire.\nSires used: 2"));
    pairs.kinship[3] = 0.02; // W2 now also takes B1, first by ID
    const MatingPlan narrow = make_mating_plan(pairs, ALL_BREEDS, {});
    EXPECT_EQ(mating_plan_message(narrow),
              QStringLiteral("Mating plan saved: 2 recommended, 0 caution, 0 no valid sire.\nSires used: 1\n"
                             "Only 1 of the 11 boars offered are used; a limit of sows per boar spreads the plan."));
}

TEST(MatingPlan, OneBoarForEverySowAndTheWorkbook)
{
    ComputedPairs pairs;
    pairs.sires = {who("B1", "Y", "A1"), who("B2", "Y", "A2")};
    pairs.dams = {who("W1", "Y", ""), who("W2", "Y", ""), who("W3", "Y", "")};
    pairs.kinship = {0.0, 0.0, 0.0, 0.1, 0.1, 0.1};
    const MatingPlan plan = make_mating_plan(pairs, ALL_BREEDS, {});
    EXPECT_EQ(mating_plan_message(plan),
              QStringLiteral("Mating plan saved: 3 recommended, 0 caution, 0 no valid sire.\nSires used: 1"));

    QTemporaryDir dir;
    const QString xlsx = dir.filePath(QStringLiteral("plan.xlsx"));
    write_mating_plan(xlsx, pairs, plan);
    const XlsxWorkbook book = read_xlsx(xlsx);
    ASSERT_EQ(book.sheet_names(), QStringList({QStringLiteral("Mating Plan"), QStringLiteral("Sire Usage")}));
    EXPECT_EQ(book.sheets[0].row_count(), 4);
    EXPECT_EQ(xlsx_cell_text(book.sheets[0].cell(0, 12)), QStringLiteral("Status"));
    const XlsxSheet &usage = book.sheets[1];
    ASSERT_EQ(usage.row_count(), 2);
    EXPECT_EQ(xlsx_cell_text(usage.cell(0, 4)), QStringLiteral("Dams_Assigned"));
    EXPECT_EQ(usage.cell(1, 4).type, XlsxCellType::Number);
    EXPECT_EQ(usage.cell(1, 4).number, 3.0);

    const QString csv = dir.filePath(QStringLiteral("plan.csv"));
    write_mating_plan(csv, pairs, plan);
    QFile f(csv);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("Dam_Ped,Dam_Notch,Dam_Breed,Dam_Line,Assigned_Sire,Sire_Notch,Sire_Breed,"
                                      "Sire_Line,F_offspring,Relationship_r,Dam_Index,Sire_Index,Status\r\n"
                                      "W1,,Y,,B1,,Y,A1,0.000000,0.000000,,,Recommended\r\n"
                                      "W2,,Y,,B1,,Y,A1,0.000000,0.000000,,,Recommended\r\n"
                                      "W3,,Y,,B1,,Y,A1,0.000000,0.000000,,,Recommended\r\n"));
}

TEST(MatingPlan, SelectionIndexFromTheSelectionList)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("result"));
    const QString list = dir.filePath(QStringLiteral("result/selection_list.dat"));
    save_file_atomic(list, "animal\tbrd\tIndex\nB1\tY\t120.5\n B2\tY\t99\nB3\tY\t\nB1\tY\t130\nB4\tD\tabc\n");
    const QHash<QString, double> index = read_selection_index(dir.path());
    EXPECT_EQ(index.size(), 2);
    EXPECT_EQ(index.value(QStringLiteral("B1")), 130.0);          // the later row wins
    EXPECT_EQ(index.value(QStringLiteral(" B2")), 99.0);          // the animal text is not trimmed
    save_file_atomic(list, "animal\tIdx\nB1\t1\n");
    EXPECT_TRUE(read_selection_index(dir.path()).isEmpty());
    EXPECT_TRUE(read_selection_index(dir.filePath(QStringLiteral("nowhere"))).isEmpty());
}

TEST(PairExport, AWorkbookTooLongForOneSheetIsRefusedBeforeWriting)
{
    ComputedPairs pairs;
    pairs.sires.assign(1024, who("S", "Y", ""));
    pairs.dams.assign(1024, who("D", "Y", ""));
    pairs.kinship.assign(1024 * 1024, 0.0); // 1,048,576 pairs + the heading row
    std::vector<std::size_t> all(pairs.size());
    std::iota(all.begin(), all.end(), std::size_t{0});
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.xlsx"));
    EXPECT_THROW(write_pair_export(path, pairs, all, true), FileError);
    EXPECT_FALSE(QFile::exists(path));
    const QString small = dir.filePath(QStringLiteral("fits.xlsx"));
    write_pair_export(small, pairs, {0, 1}, true);
    EXPECT_TRUE(QFile::exists(small));
}
