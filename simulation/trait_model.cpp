/*
 * Holds the numbers behind the simulated herd and the algebra that derives other quantities from
 * them. make_default builds covariance matrices from standard deviations and correlations, and
 * default_trait_model hands out one shared read-only instance. The other functions compute a
 * matrix factor, variance ratios and the index variance from what they are given; the model stores
 * none of these, so a changed variance shows up in them at once.
 */
#include "simulation/trait_model.h"

#include <cmath>
#include <stdexcept>

namespace quellin {

namespace {

template <std::size_t N>
Matrix<N> from_sd_and_correlation(const std::array<double, N> &sd, const Matrix<N> &corr)
{
    Matrix<N> m{};
    for (std::size_t i = 0; i < N; ++i)
        for (std::size_t j = 0; j < N; ++j)
            m[i][j] = std::round(corr[i][j] * sd[i] * sd[j] * 1e12) / 1e12;   // 6.76, not 6.760000000000001
    return m;
}

TraitModel make_default()
{
    TraitModel t;
    // Growth: backfat, days to 90 kg, loin area. Faster growth goes with more fat and a
    // larger loin, so backfat and days to 90 kg are negatively correlated.
    t.genetic_growth = from_sd_and_correlation<3>({1.5, 6.0, 2.6},
        {{{1.0, -0.20, -0.30}, {-0.20, 1.0, -0.10}, {-0.30, -0.10, 1.0}}});
    t.residual_growth = from_sd_and_correlation<3>({1.7, 8.0, 3.0},
        {{{1.0, -0.10, -0.20}, {-0.10, 1.0, -0.05}, {-0.20, -0.05, 1.0}}});
    // Litter: number born alive, within-litter SD of birth weight (larger litters vary more).
    t.genetic_litter = from_sd_and_correlation<2>({1.0, 0.02}, {{{1.0, 0.30}, {0.30, 1.0}}});
    t.permanent_litter = from_sd_and_correlation<2>({0.8, 0.02}, {{{1.0, 0.20}, {0.20, 1.0}}});
    t.residual_litter = from_sd_and_correlation<2>({2.6, 0.06}, {{{1.0, 0.25}, {0.25, 1.0}}});

    t.breed_mean = {{{11.8, 155.0, 44.0, 9.6, 0.26},    // D
                     {10.6, 152.0, 41.5, 12.0, 0.30},   // L
                     {10.9, 150.0, 42.0, 12.4, 0.30}}}; // Y
    t.male_effect = {-1.2, -4.0, -1.0};
    t.parity_effect = {{{-1.2, -0.010}, {-0.4, 0.000}, {0.0, 0.005}, {0.2, 0.010},
                        {0.1, 0.015}, {-0.3, 0.020}, {-0.7, 0.025}, {-1.0, 0.030}}};
    t.growth_group_sd = {0.8, 4.0, 1.5};
    t.litter_group_sd = {0.6, 0.015};

    // The herd's own selection index weights (backfat, days, loin, NBA, uniformity).
    t.index_weight = {{{-4.1694, -2.7823, 1.9179, 0.0, 0.0},
                       {-2.7846, -1.5407, 0.0, 18.4568, -70.675},
                       {-2.7846, -1.5407, 0.0, 18.4568, -70.675}}};
    t.index_accuracy = 0.5;

    // The shares follow BREED_CODES and add up to 1.
    t.sow_share = {0.2, 0.4, 0.4};
    t.sows_per_boar = 20;
    t.cull_after_parity = {0.14, 0.16, 0.20, 0.25, 0.35, 0.55, 0.75, 1.0};
    return t;
}

} // namespace

const TraitModel &default_trait_model()
{
    // Built on the first call, with initialisation that is thread-safe in C++; the reference stays
    // valid until the program ends.
    static const TraitModel model = make_default();
    return model;
}

// Works column by column and reads only the lower triangle of m; the upper triangle of the result
// stays zero. For genetic_growth the first column starts 1.5, -1.8 / 1.5 = -1.2, and the next
// pivot is 36 - 1.44 = 34.56.
template <std::size_t N> Matrix<N> cholesky(const Matrix<N> &m)
{
    Matrix<N> l{};
    for (std::size_t j = 0; j < N; ++j) {
        double d = m[j][j];
        for (std::size_t k = 0; k < j; ++k)
            d -= l[j][k] * l[j][k];
        // Zero is refused as well, because the column below is divided by the square root of d.
        if (d <= 0.0)
            throw std::invalid_argument("covariance matrix is not positive definite");
        l[j][j] = std::sqrt(d);
        for (std::size_t i = j + 1; i < N; ++i) {
            double s = m[i][j];
            for (std::size_t k = 0; k < j; ++k)
                s -= l[i][k] * l[j][k];
            l[i][j] = s / l[j][j];
        }
    }
    return l;
}

// The template body is visible only here, so each size used elsewhere needs its own line; another
// N would compile but not link.
template Matrix<2> cholesky<2>(const Matrix<2> &);
template Matrix<3> cholesky<3>(const Matrix<3> &);

// Group variances are not counted in the denominator. Backfat: 2.25 / (2.25 + 2.89) = 0.44; number
// born alive: 1 / (1 + 0.64 + 6.76) = 0.12.
std::array<double, ALL_TRAITS> heritabilities(const TraitModel &t)
{
    std::array<double, ALL_TRAITS> h{};
    for (int i = 0; i < GROWTH_TRAITS; ++i)
        h[i] = t.genetic_growth[i][i] / (t.genetic_growth[i][i] + t.residual_growth[i][i]);
    for (int i = 0; i < LITTER_TRAITS; ++i) {
        const double p = t.genetic_litter[i][i] + t.permanent_litter[i][i] + t.residual_litter[i][i];
        h[GROWTH_TRAITS + i] = t.genetic_litter[i][i] / p;
    }
    return h;
}

// Never below the heritability, since the permanent variance joins the numerator: number born
// alive gives 1.64 / 8.4 = 0.20.
std::array<double, LITTER_TRAITS> repeatabilities(const TraitModel &t)
{
    std::array<double, LITTER_TRAITS> r{};
    for (int i = 0; i < LITTER_TRAITS; ++i) {
        const double g = t.genetic_litter[i][i] + t.permanent_litter[i][i];
        r[i] = g / (g + t.residual_litter[i][i]);
    }
    return r;
}

// Growth and litter parts are summed apart because their genetic covariance is zero. breed must be
// 0 to BREED_COUNT - 1.
double index_variance(const TraitModel &t, int breed)
{
    const auto &w = t.index_weight[breed];
    double v = 0.0;
    for (int i = 0; i < GROWTH_TRAITS; ++i)
        for (int j = 0; j < GROWTH_TRAITS; ++j)
            v += w[i] * w[j] * t.genetic_growth[i][j];
    for (int i = 0; i < LITTER_TRAITS; ++i)
        for (int j = 0; j < LITTER_TRAITS; ++j)
            v += w[GROWTH_TRAITS + i] * w[GROWTH_TRAITS + j] * t.genetic_litter[i][j];
    return v;
}

} // namespace quellin
