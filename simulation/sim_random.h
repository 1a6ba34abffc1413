#pragma once
#include <cstdint>
#include <random>

namespace quellin {

// Random numbers whose sequence is fixed by the seed on every platform: the engine is
// mt19937_64 and every distribution is our own (the standard library's are not portable).
class SimRandom {
public:
    explicit SimRandom(std::uint64_t seed) : engine_(seed) {}

    std::uint64_t next() { return engine_(); }
    double uniform();                  // [0, 1)
    int below(int n);                  // 0 .. n-1
    int between(int lo, int hi);       // lo .. hi, both included
    bool chance(double p) { return uniform() < p; }
    double normal();                   // standard normal
    int poisson(double lambda);        // small means only (Knuth's product method)

private:
    std::mt19937_64 engine_;
    double spare_ = 0.0;
    bool has_spare_ = false;
};

// A standard normal value fixed by (seed, key) alone, independent of the order of draws:
// used for effects of contemporary groups, which are met in no fixed order.
double keyed_normal(std::uint64_t seed, std::uint64_t key);

} // namespace quellin
