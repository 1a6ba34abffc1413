#pragma once
#include <array>
#include <cstddef>

namespace quellin {

// The genetic and environmental model of the simulated herd. Trait order everywhere:
// growth group {backfat mm, days to 90 kg, loin area cm2}, litter group {number born
// alive, piglet uniformity = within-litter SD of birth weight, kg}. The two groups are
// genetically uncorrelated; within each group the (co)variance matrices below hold.
constexpr int BREED_COUNT = 3;              // breed index 0 D, 1 L, 2 Y
constexpr int GROWTH_TRAITS = 3;
constexpr int LITTER_TRAITS = 2;
constexpr int ALL_TRAITS = GROWTH_TRAITS + LITTER_TRAITS;
constexpr int MAX_PARITY = 8;

constexpr std::array<char, BREED_COUNT> BREED_CODES{'D', 'L', 'Y'};

template <std::size_t N> using Matrix = std::array<std::array<double, N>, N>;
using GrowthMatrix = Matrix<GROWTH_TRAITS>;
using LitterMatrix = Matrix<LITTER_TRAITS>;

struct TraitModel {
    GrowthMatrix genetic_growth{};
    GrowthMatrix residual_growth{};
    LitterMatrix genetic_litter{};
    LitterMatrix permanent_litter{};      // sow permanent environment, repeated litters
    LitterMatrix residual_litter{};

    // Fixed effects.
    std::array<std::array<double, ALL_TRAITS>, BREED_COUNT> breed_mean{};
    std::array<double, GROWTH_TRAITS> male_effect{};          // males minus females
    std::array<std::array<double, LITTER_TRAITS>, MAX_PARITY> parity_effect{};
    std::array<double, GROWTH_TRAITS> growth_group_sd{};      // birth year x test-end week
    std::array<double, LITTER_TRAITS> litter_group_sd{};      // farrowing year x month

    // Replacement: index of true breeding values plus noise giving this accuracy.
    std::array<std::array<double, ALL_TRAITS>, BREED_COUNT> index_weight{};
    double index_accuracy = 0.0;

    // Herd management.
    std::array<double, BREED_COUNT> sow_share{};
    int sows_per_boar = 0;
    std::array<double, MAX_PARITY> cull_after_parity{};
};

const TraitModel &default_trait_model();

// Lower Cholesky factor of a positive definite matrix.
template <std::size_t N> Matrix<N> cholesky(const Matrix<N> &m);

// Genetic variance over (genetic + residual [+ permanent]) variance, per trait.
std::array<double, ALL_TRAITS> heritabilities(const TraitModel &model);
// (Genetic + permanent) over phenotypic variance of the litter traits.
std::array<double, LITTER_TRAITS> repeatabilities(const TraitModel &model);
// Variance of the breed's index of true breeding values, w' G w.
double index_variance(const TraitModel &model, int breed);

} // namespace quellin
