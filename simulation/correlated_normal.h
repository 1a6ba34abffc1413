#pragma once
#include "simulation/sim_random.h"
#include "simulation/trait_model.h"

namespace quellin {

// scale * L z with z standard normal: a draw from N(0, scale^2 L L').
template <std::size_t N>
std::array<double, N> correlated_normal(SimRandom &rng, const Matrix<N> &chol, double scale = 1.0)
{
    std::array<double, N> z{};
    for (auto &v : z)
        v = rng.normal();
    std::array<double, N> x{};
    for (std::size_t i = 0; i < N; ++i) {
        for (std::size_t j = 0; j <= i; ++j)
            x[i] += chol[i][j] * z[j];
        x[i] *= scale;
    }
    return x;
}

} // namespace quellin
