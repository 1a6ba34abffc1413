#pragma once
#include <cstdint>

namespace quellin {

struct SimulationOptions {
    int sows = 600;                 // sows of the three breeds together
    int generations = 4;            // years of farrowing; about one generation each
    std::uint64_t seed = 20240917;
};

} // namespace quellin
