/*
 * Supplies the simulation's random numbers in two ways: SimRandom advances a sequence with each
 * draw, while keyed_normal() computes a value from seed and key alone.
 */
#include "simulation/sim_random.h"

#include <cmath>
#include <numbers>

namespace quellin {

namespace {
constexpr double TWO_POW_M53 = 1.0 / 9007199254740992.0;

std::uint64_t splitmix64(std::uint64_t x)
{
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}
} // namespace

double SimRandom::uniform()
{
    // Scaling by 2^-53 keeps the result below 1.
    return static_cast<double>(engine_() >> 11) * TWO_POW_M53;
}

int SimRandom::below(int n)
{
    // No number is drawn here, so the sequence does not advance.
    if (n <= 1)
        return 0;
    const int v = static_cast<int>(uniform() * n);
    return v < n ? v : n - 1;
}

// Both ends are included.
int SimRandom::between(int lo, int hi)
{
    return lo + below(hi - lo + 1);
}

double SimRandom::normal()
{
    // The spare means every second call draws nothing.
    if (has_spare_) {
        has_spare_ = false;
        return spare_;
    }
    // Marsaglia's polar method: two values per accepted pair.
    double u, v, s;
    do {
        u = 2.0 * uniform() - 1.0;
        v = 2.0 * uniform() - 1.0;
        s = u * u + v * v;
    } while (s >= 1.0 || s == 0.0);
    const double f = std::sqrt(-2.0 * std::log(s) / s);
    spare_ = v * f;
    has_spare_ = true;
    return u * f;
}

int SimRandom::poisson(double lambda)
{
    if (lambda <= 0.0)
        return 0;
    // Counts how many uniforms can be multiplied before the product falls to exp(-lambda) or
    // below.
    const double limit = std::exp(-lambda);
    int k = 0;
    double p = uniform();
    while (p > limit) {
        ++k;
        p *= uniform();
    }
    return k;
}

double keyed_normal(std::uint64_t seed, std::uint64_t key)
{
    const std::uint64_t a = splitmix64(seed ^ splitmix64(key));
    const std::uint64_t b = splitmix64(a);
    // The added half keeps u1 above zero, where the logarithm would be infinite.
    const double u1 = (static_cast<double>(a >> 11) + 0.5) * TWO_POW_M53;
    const double u2 = static_cast<double>(b >> 11) * TWO_POW_M53;
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2);
}

} // namespace quellin
