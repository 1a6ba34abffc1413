/*
 * Checks select_group, which takes the litters of one group and returns a flag for each at the
 * same position. The first test fixes how many flags are set, the second which ones: run turns
 * short rows into GroupLitter values and the flags back into positions that can be compared with
 * the expected list.
 */
#include "intact_male_fixture.h"
#include "tools/intact_male/select_group.h"

#include <gtest/gtest.h>

using namespace quellin;
using intact_test::ymd;

TEST(SelectGroup, QuotaIsThirtyPercentRoundedDownAtLeastOne)
{
    // 3 litters give 0.9, rounded down to 0 and raised to 1; 9 give 2.7 and so 2.
    const std::vector<std::pair<std::size_t, std::size_t>> cases{{1, 1}, {3, 1}, {6, 1}, {7, 2}, {9, 2},
                                                                 {10, 3}, {20, 6}, {30, 9}, {100, 30}};
    for (const auto &[n, quota] : cases) {
        EXPECT_EQ(group_quota(n), quota) << n << " litters";
        std::vector<GroupLitter> litters;
        for (std::size_t i = 0; i < n; ++i)
            litters.push_back({ymd(2026, 1, 5), "B" + std::to_string(i) + "|", 100.0 + static_cast<double>(i)});
        const auto picked = select_group(litters);
        EXPECT_EQ(static_cast<std::size_t>(std::count(picked.begin(), picked.end(), true)), quota) << n;
    }
}

namespace {

struct L {
    double expected; // NaN: no expected index
    int day;         // due day in January 2026
    const char *boar;
};

struct Case {
    const char *name;
    std::vector<L> litters;
    std::vector<int> picked; // positions of the recommended litters
};

// Positions come out in list order, not in the order of picking, so the expected lists must be
// ascending.
std::vector<int> run(const std::vector<L> &in)
{
    std::vector<GroupLitter> litters;
    for (const L &l : in) {
        // Stays empty for NaN, which is how a litter without an expected index reaches
        // select_group.
        std::optional<double> e;
        if (!std::isnan(l.expected))
            e = l.expected;
        litters.push_back({ymd(2026, 1, l.day), l.boar, e});
    }
    const auto flags = select_group(litters);
    std::vector<int> out;
    for (std::size_t i = 0; i < flags.size(); ++i) {
        if (flags[i])
            out.push_back(static_cast<int>(i));
    }
    return out;
}

constexpr double NA = std::numeric_limits<double>::quiet_NaN();

} // namespace

TEST(SelectGroup, PriorityPassesAndTies)
{
    // With 7 litters the quota is 2. In the first case boar A's 120 is taken, its 118 is passed
    // over because A is used, and B's 110 follows: positions 3 and 5. In the last case the 130 of
    // A goes first; no other boar is left, so the unindexed litter due on day 1 fills the second
    // place.
    const std::vector<Case> cases{
        {"second litter of a used boar gives way to another boar",
         {{100, 5, "C|"}, {118, 5, "A|"}, {90, 5, "D|"}, {120, 5, "A|"}, {95, 5, "E|"}, {110, 5, "B|"}, {80, 5, "F|"}},
         {3, 5}},
        {"one boar only: second pass fills the quota with the best",
         {{101, 5, "A|"}, {109, 5, "A|"}, {102, 5, "A|"}, {108, 5, "A|"}, {103, 5, "A|"},
          {107, 5, "A|"}, {104, 5, "A|"}, {106, 5, "A|"}, {105, 5, "A|"}, {100, 5, "A|"}},
         {1, 3, 5}},
        {"equal index: earlier due date wins", {{110, 9, "A|"}, {110, 7, "B|"}, {100, 5, "C|"}}, {1}},
        {"equal index and due date: earlier in the list wins", {{110, 7, "A|"}, {110, 7, "B|"}, {100, 5, "C|"}}, {0}},
        {"two notches of one pedigree ID are two boars",
         {{120, 5, "X|n1"}, {118, 5, "X|n2"}, {110, 5, "Y|n3"}, {1, 5, "Z|"}, {1, 5, "Z|"}, {1, 5, "Z|"},
          {1, 5, "Z|"}},
         {0, 1}},
        {"litters without an index come last, earliest first", {{NA, 9, "A|"}, {NA, 6, "B|"}, {NA, 8, "C|"}}, {1}},
        {"unindexed litters avoid boars already used",
         {{NA, 1, "A|"}, {NA, 2, "B|"}, {130, 9, "A|"}, {NA, 3, "C|"}, {NA, 4, "D|"}, {NA, 5, "E|"}, {NA, 6, "F|"}},
         {1, 2}},
        {"unindexed litters of used boars fill the rest",
         {{NA, 1, "A|"}, {130, 9, "A|"}, {NA, 2, "A|"}, {NA, 3, "A|"}, {NA, 4, "A|"}, {NA, 5, "A|"}, {NA, 6, "A|"}},
         {0, 1}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(run(c.litters), c.picked) << c.name;
}
