// Sire and dam lines: ranking, ties, labels, the minor rows, and the breed map.
#include "ped_test_util.h"
#include "pedigree/lineage.h"
#include "pedigree/lineage_writer.h"
#include "pedigree/ped_recode.h"
#include "pedigree/ped_stack.h"

#include <gtest/gtest.h>
#include <map>

namespace quellin::test {
namespace {

// Keeps the results of every step together, because the founders in lineage are identifiers that
// need recs.ids to turn back into text.
struct Traced {
    PedRecords recs;
    StackResult stack;
    BreedMap breeds;
    LineageResult lineage;
    QByteArray file;

    // Maps each founder's name to the label of its sire line, so tests need not know the order of
    // sire_lines.
    std::map<std::string, std::string> sire_labels() const
    {
        std::map<std::string, std::string> out;
        for (const SireLine &l : lineage.sire_lines)
            out[std::string(recs.ids.text(l.founder))] = l.label;
        return out;
    }
};

// rows: (animal, breed, sire, dam); the breed column feeds pedi.csv.
Traced trace(const std::vector<std::tuple<std::string, std::string, std::string, std::string>> &rows)
{
    // The same rows go in twice: parents through make_records, breeds through a pedi.csv on disk.
    // The written file is read back before returning, because the temporary directory is removed
    // with dir.
    Traced t;
    QTemporaryDir dir;
    write_bytes(dir.path() + QStringLiteral("/pedi.csv"), pedi_csv(rows));
    std::vector<std::tuple<std::string, std::string, std::string>> recs;
    for (const auto &[a, b, s, d] : rows)
        recs.emplace_back(a, s, d);
    t.recs = make_records(recs);
    t.stack = stack_pedigree(t.recs);
    t.breeds = _read_breed_map(dir.path());
    t.lineage = trace_lineage(t.stack, t.recs.ids, t.breeds);
    const Recoded rc = recode_pedigree(t.stack);
    write_lineage(dir.path() + QStringLiteral("/ped.lineage"), t.stack, rc, t.recs.ids, t.lineage);
    t.file = read_bytes(dir.path() + QStringLiteral("/ped.lineage"));
    return t;
}

// Lower-case letters and an empty cell are not breed codes, so the map stays empty and no line can
// be ranked within a breed. S with A and B makes 3 animals and P makes 1, which gives the 4
// animals and 100.0% of the single minor row.
TEST(Lineage, NoBreedCodesMeansEveryLineMinor)
{
    const Traced t = trace({{"S", "d", "", ""}, {"A", "y", "S", ""}, {"B", "", "S", ""}, {"P", "l", "", ""}});
    for (const auto &[founder, label] : t.sire_labels())
        EXPECT_EQ(label, "Z") << founder;
    EXPECT_EQ(lineage_summary(t.breeds, t.lineage),
              (QStringList{QStringLiteral("  Breed map: 0 animals (D=0, Y=0, L=0)"),
                           QStringLiteral("  Total: named=0 (top 8/breed), minor(Z)=2")}));
    // Cuts out the text from the first heading up to the second, so the dam lines do not matter
    // here.
    const QByteArray sire_part = t.file.mid(t.file.indexOf("SIRE LINES"), t.file.indexOf("DAM LINES") - t.file.indexOf("SIRE LINES"));
    EXPECT_EQ(sire_part.toStdString(), "SIRE LINES (paternal lineage) \xE2\x80\x94 top 8 per breed, minor: Z\r\n\r\n"
                                       "  Z        (other: 2 founders)        4  100.0%\r\n\r\n" +
                                           std::string(85, '=') + "\r\n");
}

TEST(Lineage, TenFoundersInABreed)
{
    // Founders F0..F9 with lines of 10 down to 1 Duroc animals.
    std::vector<std::tuple<std::string, std::string, std::string, std::string>> rows;
    for (int f = 0; f < 10; ++f) {
        const std::string founder = "F" + std::to_string(f);
        rows.emplace_back(founder, "D", "", "");
        // Founder Ff gets 9 - f offspring and so a line of 10 - f animals. The ten lines add up to
        // 55.
        for (int k = 1; k < 10 - f; ++k)
            rows.emplace_back(founder + "k" + std::to_string(k), "D", founder, "");
    }
    const Traced t = trace(rows);
    const auto labels = t.sire_labels();
    for (int f = 0; f < 8; ++f)
        EXPECT_EQ(labels.at("F" + std::to_string(f)), "D" + std::to_string(f + 1));
    EXPECT_EQ(labels.at("F8"), "Z");
    EXPECT_EQ(labels.at("F9"), "Z");
    EXPECT_EQ(lineage_summary(t.breeds, t.lineage)[1],
              QStringLiteral("  Duroc: 8 sire lines | D1=10, D2=9, D3=8, D4=7, D5=6, D6=5, D7=4, D8=3"));
    // F7 has 3 of 55 animals, 5.5%. F8 and F9 are beyond the eighth place and share the minor row
    // with 2 + 1 = 3 animals.
    EXPECT_TRUE(t.file.contains("\r\n  D8       F7                       3    5.5%\r\n\r\n"
                                "  Z        (other: 2 founders)        3    5.5%\r\n"))
        << t.file.constData();
    // No dam is known, so each of the 55 animals founds a dam line of its own, and these all count
    // as minor.
    EXPECT_TRUE(t.file.endsWith("Named sire lines (>=500): 8  |  Minor (Z): 2\r\nNamed dam  lines (>=500): 0  |  Minor (0): 55\r\n"));
}

TEST(Lineage, TiesAndLabelsAcrossBreeds)
{
    // S1 (no breed) sorts before S2, but S2's line meets a Duroc first (S2 itself):
    // equal Duroc counts rank S2 first. T's line is top in Landrace and in Yorkshire and
    // keeps its Yorkshire label; U is 2nd in Landrace.
    const Traced t = trace({{"S1", "", "", ""},
                            {"S2", "D", "", ""},
                            {"a1", "D", "S1", ""},
                            {"a2", "D", "S2", ""},
                            {"a3", "D", "S1", ""},
                            {"T", "L", "", ""},
                            {"t1", "Y", "T", ""},
                            {"U", "L", "", ""}});
    const auto labels = t.sire_labels();
    // Both lines hold two Duroc animals: S2 and a2 in one, a1 and a3 in the other. The tie
    // therefore decides D1 and D2, although S1's line is larger with 3 animals.
    EXPECT_EQ(labels.at("S2"), "D1");
    EXPECT_EQ(labels.at("S1"), "D2");
    EXPECT_EQ(labels.at("T"), "Y1");
    // T keeps first place in Landrace even though its label comes from Yorkshire, so U does not
    // move up to L1.
    EXPECT_EQ(labels.at("U"), "L2");
    // Summary order within a breed: total size, ties by first occurrence (S1 before S2).
    EXPECT_EQ(lineage_summary(t.breeds, t.lineage)[1], QStringLiteral("  Duroc: 2 sire lines | D2=3, D1=2"));
}

TEST(Lineage, DamLineOf500IsNamedAnd499IsNot)
{
    std::vector<std::tuple<std::string, std::string, std::string, std::string>> rows;
    rows.emplace_back("M1", "Y", "", "");
    rows.emplace_back("M2", "Y", "", "");
    // The founder counts as a member of her own line: M1 with 499 offspring reaches 500, M2 with
    // 498 stops at 499.
    for (int k = 0; k < 499; ++k)
        rows.emplace_back("x" + std::to_string(10000 + k), "Y", "", "M1");
    for (int k = 0; k < 498; ++k)
        rows.emplace_back("y" + std::to_string(10000 + k), "Y", "", "M2");
    const Traced t = trace(rows);
    // An ASSERT, because the next lines index both entries. The ranking holds positions in
    // dam_lines, largest line first here, and label 0 marks a minor line.
    ASSERT_EQ(t.lineage.dam_ranking.size(), 2u);
    const DamLine &first = t.lineage.dam_lines[static_cast<std::size_t>(t.lineage.dam_ranking[0])];
    const DamLine &second = t.lineage.dam_lines[static_cast<std::size_t>(t.lineage.dam_ranking[1])];
    EXPECT_EQ(first.size, 500);
    EXPECT_EQ(first.label, 1);
    EXPECT_EQ(second.size, 499);
    EXPECT_EQ(second.label, 0);
    // The pedigree has 999 animals, so the shares are 500/999 = 50.1% and 499/999 = 49.9%.
    EXPECT_TRUE(t.file.contains("\r\n1        M1                     500   50.1%\r\n"
                                "0        (other: 1 founders)      499   49.9%\r\n"));
}

TEST(Lineage, SireLoopIsReportedNotFollowedForever)
{
    // C hangs on the loop through her dam alone. Her sire is unknown, so she starts a sire line of
    // her own and must not be named in the message.
    const PedRecords recs = make_records({{"A", "B", ""}, {"B", "A", ""}, {"C", "", "A"}});
    const StackResult st = stack_pedigree(recs);
    try {
        trace_lineage(st, recs.ids, BreedMap{});
        FAIL() << "no failure";
    } catch (const PedigreeError &e) {
        EXPECT_EQ(std::string(e.what()), "loop of sire links: A, B reach themselves when followed upwards; correct their parents in pedi.csv");
    }
}

// The row with x does not undo the earlier Y of A, and the blanks around L are trimmed. C has just
// a lower-case letter, so it gets no entry and breed_of answers X, which is why the map holds 2
// animals and not 3.
TEST(Lineage, BreedMapTakesTheLastValidRow)
{
    QTemporaryDir dir;
    write_bytes(dir.path() + QStringLiteral("/pedi.csv"),
                pedi_csv({{"A", "D", "", ""}, {"A", "Y", "", ""}, {"A", "x", "", ""}, {"B", " L ", "", ""}, {"C", "l", "", ""}}));
    const BreedMap map = _read_breed_map(dir.path());
    EXPECT_EQ(map.breed_of("A"), 'Y');
    EXPECT_EQ(map.breed_of("B"), 'L');
    EXPECT_EQ(map.breed_of("C"), 'X');
    EXPECT_EQ(map.ids.size(), 2);
    // A file with too few columns and a directory without pedi.csv both give an empty map rather
    // than an error, so a pedigree without breeds can still be traced.
    write_bytes(dir.path() + QStringLiteral("/pedi.csv"), "a,b,c\n1,A,D\n");
    EXPECT_EQ(_read_breed_map(dir.path()).ids.size(), 0);
    EXPECT_EQ(_read_breed_map(dir.path() + QStringLiteral("/nowhere")).ids.size(), 0);
}

} // namespace
} // namespace quellin::test
