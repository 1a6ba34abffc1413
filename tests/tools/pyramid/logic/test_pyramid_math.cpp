/*
 * Checks compute_pyramid, which carries breeding stock through three tiers (GGP, GP, PS), where
 * the supply of one tier sets the sow count of the next, and heads_text, which formats a figure.
 * all_results puts the twelve figures in tier order so that a case is one comparison.
 */
#include "tools/pyramid/pyramid_math.h"

#include <QString>

#include <gtest/gtest.h>
#include <vector>

using namespace quellin;

namespace {

std::vector<double> all_results(const PyramidResults &r)
{
    return {r.ggp_need, r.ggp_female_piglets, r.ggp_selected, r.ggp_supply, r.gp_sows, r.gp_need,
            r.gp_female_piglets, r.gp_supply, r.ps_sows, r.ps_need, r.ps_female_piglets, r.ps_market_pigs};
}

} // namespace

// Expected figures were worked out independently (Python's round also goes half to even).
TEST(PyramidMath, TiersFollowTheFormulas)
{
    struct Case {
        const char *name;
        PyramidInputs in;
        std::vector<double> expected;
    };
    // Traced for the three tiers: need 1000 x 40% = 400, female piglets 1000 x 25 / 2 = 12500,
    // selected 30% = 3750, supply 3750 - 400 = 3350. GP sows are 3350 / 40% x 80% = 6700. A
    // replacement rate of 0 gives zeros from that tier down instead of a division by zero, and a
    // negative supply becomes 0.
    const std::vector<Case> cases{
        {"all zero", {}, std::vector<double>(12, 0.0)},
        {"three tiers",
         {1000, 40, 25, 30, 40, 24, 20, 45, 26},
         {400, 12500, 3750, 3350, 6700, 2680, 80400, 16080, 28587, 12864, 371631, 743262}},
        {"half goes to even: round(2.5) = 2", {5, 50, 0, 0, 0, 0, 0, 0, 0}, {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"half goes to even: round(1.5) = 2", {3, 50, 1, 100, 50, 3, 50, 10, 1}, {2, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"GP replacement rate 0",
         {1000, 40, 25, 30, 0, 24, 20, 45, 26},
         {400, 12500, 3750, 3350, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"PS replacement rate 0",
         {1000, 40, 25, 30, 40, 24, 20, 0, 26},
         {400, 12500, 3750, 3350, 6700, 2680, 80400, 16080, 0, 0, 0, 0}},
        {"fewer selected than needed: no supply",
         {1000, 50, 10, 5, 40, 24, 20, 45, 26},
         {500, 5000, 250, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(all_results(compute_pyramid(c.in)), c.expected) << c.name;
}

TEST(PyramidMath, HeadsAreGroupedByThousands)
{
    const std::vector<std::pair<double, QString>> cases{
        {0, QStringLiteral("0 heads")},
        {999, QStringLiteral("999 heads")},
        {1234, QStringLiteral("1,234 heads")},
        {1000000, QStringLiteral("1,000,000 heads")},
        // Beyond a 64-bit integer: 1e7 sows at an MSY of 1e7 through the tiers.
        {19999999960000000688128.0, QStringLiteral("19,999,999,960,000,000,688,128 heads")},
    };
    // The last value is far above 2^64, so the digits must come from the stored double itself, not
    // from a 64-bit integer.
    for (const auto &[value, text] : cases)
        EXPECT_EQ(heads_text(value), text);
}
