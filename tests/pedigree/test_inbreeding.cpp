// Inbreeding coefficients, d, progress lines, completeness, and loops of ancestry.
#include "ped_test_util.h"
#include "pedigree/completeness.h"
#include "pedigree/inbreeding.h"
#include "pedigree/ped_pipeline.h"
#include "pedigree/ped_recode.h"
#include "pedigree/ped_stack.h"

#include <gtest/gtest.h>
#include <random>

namespace quellin::test {
namespace {

// Pedigree as 1-based parent pairs; returns (sire, dam) arrays with index 0 = 0.
std::pair<std::vector<int>, std::vector<int>> arrays(const std::vector<std::pair<int, int>> &parents)
{
    std::vector<int> s{0}, d{0};
    for (const auto &[a, b] : parents) {
        s.push_back(a);
        d.push_back(b);
    }
    return {s, d};
}

// Index 0 stands for the unknown parent, so the number of animals is one less than the array size.
// Callers that do not look at the log lines have them collected in a local sink.
InbreedingResult run(const std::vector<int> &s, const std::vector<int> &d, LogCapture *log = nullptr)
{
    LogCapture sink;
    return compute_inbreeding(static_cast<int>(s.size()) - 1, s, d, 10000, (log ? log : &sink)->fn());
}

// The expected values belong to the last animal of the list. The ones before it are there to build
// up its ancestry.
struct KnownCase {
    const char *name;
    std::vector<std::pair<int, int>> parents;
    double f_last;
    double d_last;
};

// The expected d follows 0.5 - 0.25 * (F of sire + F of dam), with -1 for an unknown parent. A
// founder gets 0.5 + 0.5 = 1, an animal with one non-inbred parent 0.5 + 0.25 = 0.75. In the last
// case the known parent has F = 1/4, so d = 0.5 - 0.25 * (0.25 - 1) = 0.6875.
TEST(Inbreeding, KnownValues)
{
    const KnownCase cases[] = {
        {"founder", {{0, 0}}, 0.0, 1.0},
        {"sire a founder, dam unknown", {{0, 0}, {1, 0}}, 0.0, 0.75},
        {"full-sib mating of unrelated founders", {{0, 0}, {0, 0}, {1, 2}, {1, 2}, {3, 4}}, 0.25, 0.5},
        {"parent-offspring mating", {{0, 0}, {0, 0}, {1, 2}, {1, 3}}, 0.25, 0.5},
        {"half-sib mating", {{0, 0}, {0, 0}, {0, 0}, {1, 2}, {1, 3}, {4, 5}}, 0.125, 0.5},
        {"sire and dam the same founder", {{0, 0}, {1, 1}}, 0.5, 0.5},
        // Repeated full-sib mating: 1/4, 3/8, 1/2; d of the last from its parents' F = 3/8.
        {"third full-sib generation", {{0, 0}, {0, 0}, {1, 2}, {1, 2}, {3, 4}, {3, 4}, {5, 6}, {5, 6}, {7, 8}}, 0.5, 0.3125},
        {"one inbred parent, other unknown", {{0, 0}, {0, 0}, {1, 2}, {1, 2}, {3, 4}, {5, 0}}, 0.0, 0.6875},
    };
    for (const KnownCase &c : cases) {
        const auto [s, d] = arrays(c.parents);
        const InbreedingResult r = run(s, d);
        EXPECT_DOUBLE_EQ(r.f.back(), c.f_last) << c.name;
        EXPECT_DOUBLE_EQ(r.d.back(), c.d_last) << c.name;
        // Entry 0 is part of the result's contract: F = -1 there lets the formula for d treat an
        // unknown parent like any other index.
        EXPECT_EQ(r.f[0], -1.0);
        EXPECT_EQ(r.d[0], 0.0);
    }
}

// Diagonal of the numerator relationship matrix by the tabular method, in the
// generator's own order (parents before offspring).
std::vector<double> tabular_f(const std::vector<int> &s, const std::vector<int> &d)
{
    const std::size_t n = s.size() - 1;
    std::vector<std::vector<double>> a(n + 1, std::vector<double>(n + 1, 0.0));
    for (std::size_t i = 1; i <= n; ++i) {
        // Row i is built from the rows of its parents, which are complete because parents have
        // lower numbers. An unknown parent adds nothing.
        for (std::size_t j = 1; j < i; ++j) {
            double v = 0.0;
            if (s[i] > 0)
                v += 0.5 * a[j][static_cast<std::size_t>(s[i])];
            if (d[i] > 0)
                v += 0.5 * a[j][static_cast<std::size_t>(d[i])];
            // Both halves are filled because a[j][parent] is read for a parent numbered above or
            // below j.
            a[i][j] = a[j][i] = v;
        }
        // An animal's own entry is 1 plus half the relationship of its parents. For the offspring
        // of full sibs 3 and 4 from unrelated founders, a[3][4] = 0.25 + 0.25 = 0.5, so the entry
        // is 1.25 and F = 0.25.
        a[i][i] = 1.0 + (s[i] > 0 && d[i] > 0 ? 0.5 * a[static_cast<std::size_t>(s[i])][static_cast<std::size_t>(d[i])] : 0.0);
    }
    // Entry 0 stays 0 here, unlike the -1 in InbreedingResult, so the caller must put in -1 itself
    // for an unknown parent.
    std::vector<double> f(n + 1, 0.0);
    for (std::size_t i = 1; i <= n; ++i)
        f[i] = a[i][i] - 1.0;
    return f;
}

// Each trial takes one random pedigree two ways: through records, stacking, recoding and
// compute_inbreeding, and straight through tabular_f in birth order. F, d and the count of inbred
// animals must agree.
TEST(Inbreeding, MatchesTabularMethodOnRandomPedigrees)
{
    // The fixed seed makes a failing trial repeat with the same pedigree, so the trial number in
    // the message is enough to find it again.
    std::mt19937 rng(20240611);
    for (int trial = 0; trial < 300; ++trial) {
        // Random herd in birth order; some parents unknown, some selfed, heavy reuse of
        // a few parents so relationships pile up. Identifiers are shuffled names so the
        // stacking reorders them.
        const int n = 5 + static_cast<int>(rng() % 60);
        std::vector<int> s{0}, d{0};
        std::vector<std::string> name{""};
        for (int i = 1; i <= n; ++i) {
            auto pick = [&](int unknown_pct) {
                // Animal 1 has nobody before it. The test also keeps the modulus below from being
                // zero.
                if (i == 1 || static_cast<int>(rng() % 100) < unknown_pct)
                    return 0;
                // The parent is one of the last eight animals at most. For i = 3 the window is 1
                // or 2, giving parent 2 or 1, so parents precede offspring as tabular_f needs.
                const int window = 1 + static_cast<int>(rng() % std::min(i - 1, 8));
                return i - window;
            };
            const int a = pick(20);
            int b = pick(25);
            // One in about thirty animals with a known sire gets him as dam too, which covers
            // selfing, where F is at least 0.5.
            if (a > 0 && rng() % 30 == 0)
                b = a;
            s.push_back(a);
            d.push_back(b);
            // The random part scrambles the text order, and the number at the end keeps names
            // distinct. Entry 0 of name is empty, which make_records reads as an unknown parent.
            name.push_back("id" + std::to_string(rng() % 100000) + "_" + std::to_string(i));
        }
        // Drop some records so their identifiers become phantom parents.
        std::vector<std::tuple<std::string, std::string, std::string>> rows;
        // Rows are written youngest first, so offspring stand before their parents and the
        // stacking has real work to do.
        for (int i = n; i >= 1; --i) {
            // Just animals with both parents unknown may lose their record. No parentage is lost
            // that way, so the reference computed from s and d still holds.
            const bool phantom = s[static_cast<std::size_t>(i)] == 0 && d[static_cast<std::size_t>(i)] == 0 && rng() % 3 == 0;
            if (!phantom)
                rows.emplace_back(name[static_cast<std::size_t>(i)], name[static_cast<std::size_t>(s[static_cast<std::size_t>(i)])],
                                  name[static_cast<std::size_t>(d[static_cast<std::size_t>(i)])]);
        }
        const PedRecords recs = make_records(rows);
        const StackResult st = stack_pedigree(recs);
        const Recoded rc = recode_pedigree(st);
        const InbreedingResult r = run(rc.sire, rc.dam);
        const std::vector<double> ref = tabular_f(s, d);

        long long inbred = 0;
        for (int i = 1; i <= n; ++i) {
            const int id = recs.ids.find(name[static_cast<std::size_t>(i)]);
            if (id < 0)
                continue; // an unused phantom never enters the pedigree
            // The reference is indexed by birth order and the result by recoded number. The way
            // from one to the other is name, then identifier, then number_of.
            const auto num = static_cast<std::size_t>(rc.number_of[static_cast<std::size_t>(id)]);
            ASSERT_NEAR(r.f[num], ref[static_cast<std::size_t>(i)], 1e-12) << "trial " << trial << " animal " << i;
            // An unknown parent counts as F = -1, which turns the formula below into 1 for a
            // founder and 0.75 for an animal with one non-inbred parent.
            const double fs = s[static_cast<std::size_t>(i)] ? ref[static_cast<std::size_t>(s[static_cast<std::size_t>(i)])] : -1.0;
            const double fd = d[static_cast<std::size_t>(i)] ? ref[static_cast<std::size_t>(d[static_cast<std::size_t>(i)])] : -1.0;
            ASSERT_NEAR(r.d[num], 0.5 - 0.25 * (fs + fd), 1e-12) << "trial " << trial << " animal " << i;
            // The threshold keeps rounding noise from counting as inbreeding. Phantoms skipped
            // above are founders with F = 0, so leaving them out does not change the count.
            inbred += ref[static_cast<std::size_t>(i)] > 1e-10;
        }
        EXPECT_EQ(r.inbred, inbred) << "trial " << trial;
    }
}

TEST(Inbreeding, ProgressLines)
{
    // 9,999 animals: only the closing line.
    {
        std::vector<int> s(10000, 0), d(10000, 0);
        LogCapture log;
        run(s, d, &log);
        EXPECT_EQ(log.masked(), QStringList{QStringLiteral("  Done: 0 inbred out of 9,999 (Ts)")});
    }
    // 20,000: animal 10,000 is the offspring of full sibs (traced), 20,000 has one parent.
    std::vector<int> s(20001, 0), d(20001, 0);
    // Animals 3 and up are full sibs from unrelated founders 1 and 2, so their F is 0 until the
    // parents of 10,000 are changed below.
    for (int i = 3; i <= 20000; ++i) {
        s[static_cast<std::size_t>(i)] = 1;
        d[static_cast<std::size_t>(i)] = 2;
    }
    s[10000] = 3;
    d[10000] = 4;
    d[20000] = 0;
    LogCapture log;
    const InbreedingResult r = run(s, d, &log);
    EXPECT_EQ(r.f[10000], 0.25);
    // The two progress lines differ on purpose: the one at 10,000 shows the inbred count, the one
    // at 20,000 does not. The closing line gives the total again.
    EXPECT_EQ(log.masked(), (QStringList{QStringLiteral("  ... 10,000/20,000 (Ts, 1 inbred)"),
                                         QStringLiteral("  ... 20,000/20,000 (Ts)"),
                                         QStringLiteral("  Done: 1 inbred out of 20,000 (Ts)")}));
}

TEST(Inbreeding, ParentNumberedAfterOffspringIsRefused)
{
    LogCapture log;
    // Animal 2 has sire 3 and animal 3 has sire 2, so no numbering could put both parents first.
    // The refusal must come before a progress or closing line is logged.
    const std::vector<int> s{0, 0, 3, 2}, d{0, 0, 0, 0};
    EXPECT_THROW(compute_inbreeding(3, s, d, 10000, log.fn()), PedigreeError);
    EXPECT_TRUE(log.lines.isEmpty());
}

TEST(Inbreeding, PipelineStopsOnLoopNamingTheAnimals)
{
    QTemporaryDir dir;
    // A and B are each other's sire; C descends from the loop; F0 is a plain founder.
    write_bytes(dir.path() + QStringLiteral("/ped_maker/ped.first"),
                "A                B                                  \n"
                "B                A                                  \n"
                "C                A                F0                \n"
                "F0                                                  \n");
    LogCapture log;
    try {
        ped_pipeline_main(dir.path(), log.fn());
        FAIL() << "no failure";
    } catch (const PedigreeError &e) {
        // The count of 3 takes in C, which is below the loop but not on it, while the names list
        // just A and B. F0 is in neither.
        EXPECT_EQ(std::string(e.what()), "loop of ancestry: A, B are their own ancestors (3 identifiers on or below a loop "
                                         "cannot follow their parents); correct their sire or dam in pedi.csv");
    }
    // The failure belongs to step 4: its heading is the last line logged, the recoded pedigree of
    // the earlier step is on disk, and no coefficient file has been left.
    EXPECT_EQ(log.lines.last(), QStringLiteral("[4/7] Computing inbreeding (Meuwissen & Luo, 1992)..."));
    EXPECT_TRUE(QFileInfo::exists(dir.path() + QStringLiteral("/ped_maker/results/recode/ped.rcd")));
    EXPECT_FALSE(QFileInfo::exists(dir.path() + QStringLiteral("/ped_maker/results/icoef/ped.icoef")));
}

struct CompletenessCase {
    const char *name;
    std::vector<std::pair<int, int>> parents;
    const char *code;
    const char *pattern;
};

// The pattern has 2, 4 and 8 places for parents, grandparents and great-grandparents, sire before
// dam, with a star for a known ancestor. The code gives the number of known parents and the
// deepest generation with a known ancestor. In "dam only, her sire known" the third grandparent
// place is the dam's sire, hence --*- and 1P02G. One known great-grandparent is enough for 03G,
// and an ancestor reached by two paths fills both places.
TEST(Completeness, CodesAndPatterns)
{
    const CompletenessCase cases[] = {
        {"founder", {{0, 0}}, "0P00G", "[--.----.--------]"},
        {"sire only", {{0, 0}, {1, 0}}, "1P01G", "[*-.----.--------]"},
        {"dam only, her sire known", {{0, 0}, {1, 0}, {0, 2}}, "1P02G", "[-*.--*-.--------]"},
        {"three full generations",
         {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}, {11, 12}, {13, 14}},
         "2P03G", "[**.****.********]"},
        {"deepest generation only partly known", {{0, 0}, {0, 1}, {0, 0}, {2, 3}, {0, 0}, {4, 5}}, "2P03G", "[**.**--.-*------]"},
        {"sire and dam the same", {{0, 0}, {0, 0}, {1, 2}, {3, 3}}, "2P02G", "[**.****.--------]"},
    };
    for (const CompletenessCase &c : cases) {
        const auto [s, d] = arrays(c.parents);
        const Completeness r = compute_pedigree_completeness(static_cast<int>(s.size()) - 1, s, d, 3);
        // The lengths are given because the comparison must not depend on a closing null: 5
        // characters for the code, and 1 + 2 + 1 + 4 + 1 + 8 + 1 = 18 for the pattern.
        EXPECT_EQ(std::string(r.code.back().data(), 5), c.code) << c.name;
        EXPECT_EQ(std::string(r.pattern.back().data(), 18), c.pattern) << c.name;
    }
}

} // namespace
} // namespace quellin::test
