/*
 * Tests kinship and inbreeding coefficients against values worked out by hand and against a dense
 * relationship matrix. Parent pairs go into a ParentMap, which is moved into a Pedigree that
 * answers for single pairs, whole sire by dam grids and lists of animals. Two relations tie the
 * numbers together: kinship is half the matrix entry, and an animal's F is the kinship of its
 * parents. Further tests cover ancestry loops, the depth limit, the advice texts and the bytes of
 * the exported CSV.
 */
#include "kinship/inbreeding_session.h"
#include "kinship/kinship_readers.h"
#include "kinship/pedigree.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>

using namespace quellin;

namespace {

// A null parent pointer means unknown. Animals that appear only as parents, such as S1 or X9, have
// no row of their own. map() builds a new ParentMap on each call, so a test may move it away.
struct Ped {
    std::vector<std::pair<const char *, std::pair<const char *, const char *>>> rows;
    ParentMap map() const
    {
        ParentMap m;
        for (const auto &[a, p] : rows)
            m.set_parents(a, p.first ? MaybeId(p.first) : std::nullopt, p.second ? MaybeId(p.second) : std::nullopt);
        return m;
    }
};

// Founders S1, S2 (boars), D1, D2 (sows); everything else from them.
const Ped FAMILY{{
    {"FS1", {"S1", "D1"}}, {"FS2", {"S1", "D1"}},      // full sibs
    {"HS1", {"S1", "D2"}},                             // half sib of FS1
    {"C1", {"FS1", "D2"}}, {"C2", {"FS2", "X9"}},      // first cousins through full brothers
    {"DAU", {"S1", "D2"}}, {"GDAU", {"DAU", "S2"}},    // daughter and granddaughter of S1
    {"ONE", {"S1", nullptr}},
}};

} // namespace

TEST(Kinship, CoefficientsOfKnownRelatives)
{
    Pedigree ped(FAMILY.map());
    // An animal with itself gives (1 + F) / 2, so 0.5 for a founder, and also for an ID the
    // pedigree does not know. Full sibs average four parent pairs: (0.5 + 0 + 0 + 0.5) / 4 = 0.25.
    // Half sibs keep one of them, 0.125. The cousins get a quarter of their fathers' 0.25, which
    // is 0.0625. DAU and S1 appear in both orders to check symmetry.
    struct Case {
        const char *a, *b;
        double phi;
    } cases[] = {
        {"S1", "S1", 0.5},   {"NOBODY", "NOBODY", 0.5}, {"S1", "S2", 0.0},  {"FS1", "FS2", 0.25},
        {"FS1", "HS1", 0.125}, {"C1", "C2", 0.0625},    {"S1", "DAU", 0.25}, {"S1", "GDAU", 0.125},
        {"DAU", "S1", 0.25}, {"S1", "NOBODY", 0.0},
    };
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(ped.phi(c.a, c.b), c.phi) << c.a << " x " << c.b;
    EXPECT_EQ(ped.phi(std::nullopt, "S1"), 0.0);
    EXPECT_EQ(ped.F("S1"), 0.0);
    // With one parent unknown there is no parent pair to be related, so F is 0.
    EXPECT_EQ(ped.F("ONE"), 0.0);
    EXPECT_EQ(ped.F(std::nullopt), 0.0);
    // The kinship of two mates is the F of their offspring, so it can go straight to the advice.
    // The cousins' 0.0625 lies exactly on the upper limit.
    EXPECT_EQ(advisory_from_F(ped.phi("FS1", "FS2")), QStringLiteral("Do not mate (high inbreeding)"));
    EXPECT_EQ(advisory_from_F(ped.phi("C1", "C2")), QStringLiteral("Do not mate (high inbreeding)"));
}

TEST(Kinship, AdvisoryThresholdsAndBreedFolding)
{
    // Both limits belong to the stricter class: 0.0625 and 0.03 themselves count. NaN compares
    // false with any limit, so without a case of its own it could slip through to "Acceptable".
    const std::pair<double, const char *> advice[] = {
        {NAN, "Unknown"}, {0.0625, "Do not mate (high inbreeding)"}, {0.0624, "Caution - elevated inbreeding"},
        {0.03, "Caution - elevated inbreeding"}, {0.0299, "Acceptable"}, {0.0, "Acceptable"}};
    for (const auto &[f, text] : advice)
        EXPECT_EQ(advisory_from_F(f), QString::fromLatin1(text)) << f;
    // Cells are trimmed and put in upper case, and a doubled letter shrinks to one. Two different
    // letters stay, as in "ly" to "LY", and so do longer names.
    const std::pair<const char *, const char *> breeds[] = {
        {"yy ", "Y"}, {"Y", "Y"}, {"YY", "Y"}, {"dd", "D"}, {" LL", "L"}, {"Duroc", "DUROC"}, {"ly", "LY"}, {"  ", ""}};
    for (const auto &[cell, folded] : breeds)
        EXPECT_EQ(normalize_breed(QString::fromLatin1(cell)), QString::fromLatin1(folded)) << cell;
}

// The tabular method on a random pedigree numbered parents-first; IDs are shuffled so
// their text order differs from the numbering.
TEST(Kinship, MatchesTheTabularRelationshipMatrixOnRandomPedigrees)
{
    // The fixed seed repeats the same pedigrees from run to run. The standard fixes the
    // generator's numbers but not those of the distribution or of shuffle, so another standard
    // library may produce different ones.
    std::mt19937 rng(7);
    for (int trial = 0; trial < 20; ++trial) {
        const int n = 80;
        std::vector<int> sire(n, -1), dam(n, -1);
        // Animals 0 to 9 are founders. Each later one draws its parents from lower numbers, and
        // each parent stays unknown, as -1, about one time in eight.
        for (int i = 10; i < n; ++i) {
            std::uniform_int_distribution<int> earlier(0, i - 1);
            if (rng() % 8)
                sire[i] = earlier(rng);
            if (rng() % 8)
                dam[i] = earlier(rng); // may equal the sire: selfing stresses the recursion
        }
        std::vector<std::vector<double>> A(n, std::vector<double>(n, 0.0));
        // Row i needs only rows of earlier animals, which is why parents must have lower numbers.
        // A parent may be numbered above or below j, so every value is stored on both sides of the
        // diagonal.
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < i; ++j) {
                const double a = (sire[i] >= 0 ? A[j][sire[i]] : 0.0) + (dam[i] >= 0 ? A[j][dam[i]] : 0.0);
                A[i][j] = A[j][i] = 0.5 * a;
            }
            // The diagonal is 1 + F. Parents that are full sibs have an entry of 0.5, which gives
            // 1.25; a founder used as both sire and dam has 1, which gives 1.5.
            A[i][i] = 1.0 + (sire[i] >= 0 && dam[i] >= 0 ? 0.5 * A[sire[i]][dam[i]] : 0.0);
        }
        // In trial 0, animal 1 becomes "A37_1" and animal 3 "A14_3", so 3 sorts before 1. The
        // suffix keeps the IDs unique.
        std::vector<std::string> id(n);
        for (int i = 0; i < n; ++i)
            id[i] = "A" + std::to_string((i * 37 + trial) % 97) + "_" + std::to_string(i);
        ParentMap map;
        std::vector<int> rows(n);
        std::iota(rows.begin(), rows.end(), 0);
        std::shuffle(rows.begin(), rows.end(), rng); // file order need not be parents-first
        for (const int i : rows)
            map.set_parents(id[i], sire[i] >= 0 ? MaybeId(id[sire[i]]) : std::nullopt,
                            dam[i] >= 0 ? MaybeId(id[dam[i]]) : std::nullopt);
        Pedigree ped(std::move(map));
        // A second engine works on the same parents, so a mismatch shows which of the two departs
        // from the matrix.
        RecursiveKinship literal(ped.parents());
        for (int i = 0; i < n; ++i) {
            ASSERT_NEAR(ped.F(id[i]), A[i][i] - 1.0, 1e-12) << "trial " << trial << " animal " << i;
            // Every seventh animal is enough of a sample: 12 partners for each of the 80 animals.
            for (int j = 0; j < n; j += 7) {
                ASSERT_NEAR(ped.phi(id[i], id[j]), 0.5 * A[i][j], 1e-12);
                ASSERT_NEAR(literal.phi(*ped.parents().find(id[i]), *ped.parents().find(id[j])), 0.5 * A[i][j], 1e-12);
            }
        }
        // Sires are animals 40 to 59 and dams 30 to 79. The ranges overlap, so the grid also holds
        // animals paired with themselves.
        std::vector<std::string> sires(id.begin() + 40, id.begin() + 60), dams(id.begin() + 30, id.end());
        // The result must not depend on the number of threads.
        for (const int threads : {1, 3}) {
            const KinshipGrid grid = ped.kinship_grid(sires, dams, threads);
            ASSERT_FALSE(grid.depth_error);
            ASSERT_EQ(grid.kinship.size(), sires.size() * dams.size());
            // The grid is stored sire by sire with 50 dams each: r = 123 is sire 40 + 2 and dam 30
            // + 23.
            for (std::size_t r = 0; r < grid.kinship.size(); ++r)
                ASSERT_NEAR(grid.kinship[r], 0.5 * A[40 + r / dams.size()][30 + r % dams.size()], 1e-12);
        }
    }
}

TEST(Kinship, LoopOfAncestryEndsInTheDepthErrorWithEarlierPairsKept)
{
    // LOOPA and LOOPB are each other's sire, so a walk up from either never reaches a founder. KID
    // hangs below the loop, while OK1 has no link to it.
    ParentMap map;
    map.set_parents("LOOPA", "LOOPB", "D1");
    map.set_parents("LOOPB", "LOOPA", "D1");
    map.set_parents("KID", "LOOPA", "D2");
    map.set_parents("OK1", "S1", "D1");
    Pedigree ped(std::move(map));
    // Sire OK1 first: its row is sound until the dam below the loop.
    const KinshipGrid grid = ped.kinship_grid({"OK1", "S1"}, {"D1", "D2", "KID"}, 2);
    EXPECT_TRUE(grid.depth_error);
    // OK1 with its own dam D1 gives 0.5 / 2 = 0.25, and with D2 it gives 0. The third pair, with
    // KID, runs into the loop, so nothing after it is kept, not even the sound pairs of S1.
    ASSERT_EQ(grid.kinship.size(), 2u);
    EXPECT_DOUBLE_EQ(grid.kinship[0], 0.25);
    EXPECT_DOUBLE_EQ(grid.kinship[1], 0.0);
    EXPECT_THROW(ped.F("KID"), DepthError);
    // Unlike the grid, which sets a flag and keeps the earlier values, the list of F values throws
    // and returns nothing.
    EXPECT_THROW(ped.individual_F({*ped.parents().find("LOOPA")}), DepthError);
    EXPECT_DOUBLE_EQ(ped.F("OK1"), 0.0); // animals beside the loop still work
}

TEST(Kinship, DeepPedigreeWorksUpToTheDepthLimitAndEndsInTheDepthErrorBeyondIt)
{
    // Sire lines: X<g> has sire X<g-1> and either no dam or an unrelated founder dam D<g>.
    auto sire_line = [](int generations, bool dams) {
        // X0 gets no row of its own and exists only as the sire of X1. SOW is entered without
        // parents, as an animal unrelated to the line.
        ParentMap line;
        for (int g = 1; g <= generations; ++g)
            line.set_parents("X" + std::to_string(g), "X" + std::to_string(g - 1),
                             dams ? MaybeId("D" + std::to_string(g)) : std::nullopt);
        line.set_parents("SOW", std::nullopt, std::nullopt);
        return line;
    };
    // No coefficient can be negative, so -1 cannot be mistaken for an expected value.
    const double ERROR = -1; // the depth error expected
    const int LIMIT = RecursiveKinship::DEFAULT_DEPTH_LIMIT;
    // All animals of the line have F = 0, so each generation between two of them halves the
    // kinship: neighbours have 0.5 / 2 = 0.25 and X3 with X1 has 0.125. For X1 with X990 the
    // result is 2^-990, still a normal double, so a contribution lost on the way would show.
    struct Case {
        int limit;
        int generations;
        bool dams;
        const char *a, *b; // phi(a, b); b null: F(a)
        double expected;
    } cases[] = {
        // Within the limit every depth works (a lower limit keeps the numbering of the
        // ancestry, quadratic in the depth, quick).
        {1000, 990, true, "X990", "SOW", 0.0},
        {1000, 990, true, "X990", nullptr, 0.0},
        {1000, 990, true, "X990", "X989", 0.25},
        {1000, 990, true, "X1", "X990", 0.5 * std::ldexp(1.0, -989)},
        {1000, 990, true, "X3", "X1", 0.125},
        // Beyond it the recursion, nesting once per generation, ends in the depth error...
        {1000, 1001, true, "X1001", "SOW", ERROR},
        {LIMIT, 12000, false, "X12000", "SOW", ERROR},
        {LIMIT, 100001, true, "X100001", "SOW", ERROR},
        {LIMIT, 100001, true, "X100001", nullptr, ERROR},
        {LIMIT, 100001, true, "X100001", "X100000", ERROR}, // through F of the sire, whose dam is known
        {LIMIT, 100001, false, "X1", "X100001", ERROR},
        // ... unless it stays shallow: F of an animal with an unknown parent is 0 at once.
        {LIMIT, 100001, false, "X100001", "X100000", 0.25},
        {LIMIT, 100001, false, "X100001", "X99999", 0.125},
        {LIMIT, 100001, false, "X100001", nullptr, 0.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.generations) + (c.dams ? " with dams: " : ": ") + c.a + " " + (c.b ? c.b : "F"));
        Pedigree ped(sire_line(c.generations, c.dams), c.limit);
        // Wrapped in a lambda so that the calculation runs inside EXPECT_THROW or
        // EXPECT_DOUBLE_EQ; building the pedigree stays outside and must not throw.
        auto value = [&] { return c.b ? ped.phi(c.a, c.b) : ped.F(c.a); };
        if (c.expected == ERROR)
            EXPECT_THROW(value(), DepthError);
        else
            EXPECT_DOUBLE_EQ(value(), c.expected);
    }

    // The grid keeps the pairs before the first one that fails, in computation order.
    Pedigree deep(sire_line(100001, true));
    // D5 joins the line only at X5, so it is unrelated to both SOW and X3: two zeros. The next
    // pair, X100001 with SOW, fails, and the pairs of X3 are dropped although they are shallow.
    const KinshipGrid grid = deep.kinship_grid({"D5", "X100001", "X3"}, {"SOW", "X3"}, 2);
    EXPECT_TRUE(grid.depth_error);
    EXPECT_EQ(grid.kinship, (std::vector<double>{0.0, 0.0}));
    // One animal that is too deep spoils the whole list, even after a good one. The next line
    // shows that the same pedigree still answers for shallow animals.
    EXPECT_THROW(deep.individual_F({*deep.parents().find("X3"), *deep.parents().find("X100001")}), DepthError);
    EXPECT_EQ(deep.individual_F({*deep.parents().find("X3"), *deep.parents().find("X9")}), (std::vector<double>{0.0, 0.0}));

    // Full-sib mating: F_t = 1/4 + F_{t-1}/2 + F_{t-2}/4, which tends to 1.
    ParentMap sibs;
    std::string prev_sire = "S0", prev_dam = "D0";
    // Both offspring take the previous pair as parents, so the names move on only after both are
    // entered. S0 and D0 are unrelated, which makes generation 1 full sibs with F = 0.
    for (int g = 1; g <= 200; ++g) {
        const std::string s = "S" + std::to_string(g), d = "D" + std::to_string(g);
        sibs.set_parents(s, prev_sire, prev_dam);
        sibs.set_parents(d, prev_sire, prev_dam);
        prev_sire = s, prev_dam = d;
    }
    Pedigree ped(std::move(sibs));
    EXPECT_NEAR(ped.F("S2"), 0.25, 1e-15);
    // By the formula, S3 gets 1/4 + 1/8 + 0 = 0.375 and S4 gets 1/4 + 0.1875 + 0.0625 = 0.5. The
    // paths back to the founders double with each generation, so by S200 they are far too many to
    // walk one by one.
    EXPECT_NEAR(ped.F("S3"), 0.375, 1e-15);
    EXPECT_NEAR(ped.F("S4"), 0.5, 1e-15);
    EXPECT_NEAR(ped.F("S200"), 1.0, 1e-12);
}

TEST(Kinship, IndividualFExportInByteOrderOfTheIds)
{
    // IDs alike in their first sixteen bytes, one the start of others, a comma and a quote
    // (quoted in the file), letters past ASCII (UTF-8: after every ASCII letter).
    PedigreeFile file;
    // In byte order this ID comes before the two that extend it, and the ending "10" comes before
    // "2", which sorting by number would reverse.
    const std::string inbred = "ABCDEFGHIJKLMNOP";
    // The literal of the non-ASCII ID is split after its two bytes, because the "c" that follows
    // is a hex digit and would be read as part of the escape.
    const std::vector<std::pair<std::string, std::pair<const char *, const char *>>> rows{
        {"Zulu", {nullptr, nullptr}},     {"S", {nullptr, nullptr}},           {"D", {nullptr, nullptr}},
        {inbred + "2", {"S", "D"}},       {inbred + "10", {"S", "D"}},         {"a", {nullptr, nullptr}},
        {"\xc3\x89" "clair", {nullptr, nullptr}}, {"A,1", {nullptr, nullptr}}, {"Q\"x", {nullptr, nullptr}},
    };
    // Parents and breeds are separate tables joined by the ID, so each animal goes into both.
    for (const auto &[id, p] : rows) {
        file.parents.set_parents(id, p.first ? MaybeId(p.first) : std::nullopt, p.second ? MaybeId(p.second) : std::nullopt);
        file.breeds.insert(QString::fromStdString(id), id == "a" ? QStringLiteral("L") : QStringLiteral("Y"));
    }
    // Offspring of the two full sibs: F = 1/4.
    const std::string child_sire = inbred + "10", child_dam = inbred + "2";
    file.parents.set_parents(inbred, MaybeId(child_sire), MaybeId(child_dam));
    // A breed name outside ASCII, which must come out of the export as the same UTF-8 bytes.
    file.breeds.insert(QString::fromStdString(inbred), QString::fromUtf8("\xeb\x93\x80\xeb\xa1\x9d"));
    InbreedingSession session;
    session.load_pedigree(std::move(file));

    QTemporaryDir dir;
    // Every call writes to the same path, so the shorter exports below match only if the earlier
    // content is replaced.
    auto exported = [&](const QString &breed) {
        const QString path = dir.filePath(QStringLiteral("f.csv"));
        write_individual_F(path, session.individual_F(breed));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    };
    // Rows are ordered by the bare ID, not by the quoted text: Q"x stands between D and S although
    // its line starts with a quote. Fields with a comma or quote are quoted and inner quotes
    // doubled. Lower-case "a" follows "Zulu", and lines end in CR LF.
    EXPECT_EQ(exported(ALL_BREEDS), QByteArray("ID,Breed,F\r\n"
                                               "\"A,1\",Y,0.000000\r\n"
                                               "ABCDEFGHIJKLMNOP,\xeb\x93\x80\xeb\xa1\x9d,0.250000\r\n"
                                               "ABCDEFGHIJKLMNOP10,Y,0.000000\r\n"
                                               "ABCDEFGHIJKLMNOP2,Y,0.000000\r\n"
                                               "D,Y,0.000000\r\n"
                                               "\"Q\"\"x\",Y,0.000000\r\n"
                                               "S,Y,0.000000\r\n"
                                               "Zulu,Y,0.000000\r\n"
                                               "a,L,0.000000\r\n"
                                               "\xc3\x89" "clair,Y,0.000000\r\n"));
    // The breed filter chooses the rows only. The parents are of breed Y and missing here, yet F
    // stays 0.25, because it is calculated from the whole pedigree.
    EXPECT_EQ(exported(QString::fromUtf8("\xeb\x93\x80\xeb\xa1\x9d")),
              QByteArray("ID,Breed,F\r\nABCDEFGHIJKLMNOP,\xeb\x93\x80\xeb\xa1\x9d,0.250000\r\n"));
    EXPECT_EQ(exported(QStringLiteral("L")), QByteArray("ID,Breed,F\r\na,L,0.000000\r\n"));
}
