#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <thread>

namespace quellin::parallel {

// Most threads chosen automatically: the passes we parallelise are bound by memory
// bandwidth well before eight cores, and our machines are shared.
inline constexpr int MAX_AUTO_THREADS = 8;

// Processors the system reports, at least 1.
inline int machine_threads()
{
    const unsigned hw = std::thread::hardware_concurrency();
    return hw == 0 ? 1 : static_cast<int>(hw);
}

// The project's one rule for "how many threads": `requested` when positive, else the
// machine's processors up to MAX_AUTO_THREADS; never more than `parts` (the pieces the job
// can be split into), never fewer than 1.
inline int thread_count(int requested = 0, std::size_t parts = SIZE_MAX)
{
    const int wanted = requested > 0 ? requested : std::min(MAX_AUTO_THREADS, machine_threads());
    return static_cast<int>(std::max<std::size_t>(1, std::min(static_cast<std::size_t>(wanted), parts)));
}

} // namespace quellin::parallel
