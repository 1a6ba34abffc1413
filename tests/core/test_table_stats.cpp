/*
 * Checks quantiles, deviations, sums and dense ranks against values worked out by hand. Functions
 * that take a column skip its missing cells, while the forms ending in _of take a plain vector. A
 * statistic that has too few values to be defined comes back as an empty optional, whereas a sum
 * is a plain number.
 */
#include "core/table_stats.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quellin;

namespace {

const double NA = std::nan("");

} // namespace

TEST(TableStats, QuantileInterpolatesBetweenOrderStatistics)
{
    std::vector<double> one_to_twenty;
    // Filled from 20 down to 1, so the function has to order the values itself.
    for (int i = 20; i >= 1; --i)
        one_to_twenty.push_back(i);
    // h = (n - 1) q: 19 * 0.05 = 0.95 -> 1 + 0.95 * (2 - 1).
    EXPECT_NEAR(*quantile_of(one_to_twenty, 0.05), 1.95, 1e-12);
    EXPECT_NEAR(*quantile_of(one_to_twenty, 0.08), 2.52, 1e-12); // h = 1.52
    EXPECT_NEAR(*quantile_of(one_to_twenty, 0.95), 19.05, 1e-12); // h = 18.05

    struct {
        double q;
        double expected;
    } cases[] = {{0.0, 1.0}, {0.25, 1.75}, {0.5, 2.5}, {0.9, 3.7}, {1.0, 4.0}};
    // Four values are present, so h = 3q: 0.9 gives h = 2.7 and 3 + 0.7 * (4 - 3) = 3.7. Counting
    // the missing cell would shift each inner result.
    const Column col = Column::from_numbers("x", {3, NA, 1, 4, 2});
    for (const auto &c : cases)
        EXPECT_NEAR(*quantile(col, c.q), c.expected, 1e-12) << c.q;
    EXPECT_EQ(*quantile_of({7.5}, 0.3), 7.5);
    EXPECT_FALSE(quantile(Column::from_numbers("x", {NA}), 0.5).has_value());
}

TEST(TableStats, StandardDeviationsAgainstHandValues)
{
    const Column col = Column::from_numbers("x", {2, 4, NA, 4, 4, 5, 5, 7, 9});
    // mean 5, squared deviations sum to 32.
    EXPECT_DOUBLE_EQ(*std_population(col), 2.0);
    // Eight values are present: the population form divides 32 by 8, the sample form by 7.
    EXPECT_NEAR(*std_sample(col), std::sqrt(32.0 / 7.0), 1e-14);
    EXPECT_DOUBLE_EQ(*mean(col), 5.0);
    EXPECT_DOUBLE_EQ(sum(col), 40.0);
    EXPECT_EQ(*min_value(col), 2.0);
    EXPECT_EQ(*max_value(col), 9.0);
    // One value leaves a divisor of n - 1 = 0, so there is no sample deviation; the population
    // form gives 0.
    EXPECT_FALSE(std_sample_of({3.0}).has_value());
    EXPECT_EQ(*std_population_of({3.0}), 0.0);
    EXPECT_FALSE(mean_of({}).has_value());

    // Pairwise summation keeps a long sum of 0.1 close to the exact 100000.
    const std::vector<double> tenths(1000000, 0.1);
    // 0.1 has no exact binary form, and a plain running total of a million terms drifts further
    // than this tolerance allows.
    EXPECT_NEAR(sum_of(tenths), 100000.0, 1e-9);
}

TEST(TableStats, DenseRankSharesRanksForTies)
{
    const Table t({Column::from_texts("center", {"X", "X", "Y", "Y", "Y", "X"}),
                   Column::from_numbers("index", {10, 30, 20, 30, NA, 10})});
    auto ranks = [](const Column &c) {
        std::vector<double> out;
        for (std::size_t i = 0; i < c.size(); ++i)
            out.push_back(c.is_missing(i) ? -1 : c.number(i));
        // Ranks start at 1, so -1 cannot be mistaken for one.
        return out;
    };
    // With true the largest value ranks first. Both 30s share rank 1 and 20 follows with 2, since
    // dense ranks leave no gap after a tie.
    EXPECT_EQ(ranks(dense_rank(t, "index", true)), (std::vector<double>{3, 1, 2, 1, -1, 3}));
    EXPECT_EQ(ranks(dense_rank(t, "index", false)), (std::vector<double>{1, 3, 2, 3, -1, 1}));
    // Within centers: X holds 10, 30, 10; Y holds 20, 30, missing.
    EXPECT_EQ(ranks(dense_rank(t, "index", true, "rank", {"center"})), (std::vector<double>{2, 1, 2, 1, -1, 2}));
}
