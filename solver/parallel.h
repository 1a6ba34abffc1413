#pragma once
#include <algorithm>
#include <cstddef>
#include <thread>
#include <utility>
#include <vector>

namespace quellin::solver {

// 0 or less means every core.
inline int effective_threads(int requested)
{
    if (requested > 0)
        return requested;
    unsigned hw = std::thread::hardware_concurrency();
    return hw == 0 ? 1 : static_cast<int>(hw);
}

// Splits [0, n) into `threads` contiguous ranges and runs fn(begin, end, thread_id) on each;
// the calling thread takes the first range. Each thread gets at least `grain` items, so small
// ranges run on the caller alone (starting a thread costs more than a short loop).
template <class Fn>
void parallel_for(size_t n, int threads, Fn &&fn, size_t grain = 1 << 16)
{
    int t = std::max(1, std::min<int>(threads, static_cast<int>((n + grain - 1) / grain)));
    if (t == 1) {
        fn(size_t{0}, n, 0);
        return;
    }
    std::vector<std::thread> pool;
    pool.reserve(static_cast<size_t>(t) - 1);
    auto bound = [&](int k) { return n * static_cast<size_t>(k) / static_cast<size_t>(t); };
    for (int k = 1; k < t; ++k)
        pool.emplace_back([&, k] { fn(bound(k), bound(k + 1), k); });
    fn(size_t{0}, bound(1), 0);
    for (auto &th : pool)
        th.join();
}

} // namespace quellin::solver

namespace quellin::solver {

// Runs fn(thread_id) on `threads` threads, the caller being thread 0.
template <class Fn>
void run_threads(int threads, Fn &&fn)
{
    std::vector<std::thread> pool;
    for (int k = 1; k < threads; ++k)
        pool.emplace_back([&, k] { fn(k); });
    fn(0);
    for (auto &th : pool)
        th.join();
}

// The k-th of `parts` contiguous slices of [0, n).
inline std::pair<size_t, size_t> slice(size_t n, int k, int parts)
{
    return {n * static_cast<size_t>(k) / static_cast<size_t>(parts),
            n * static_cast<size_t>(k + 1) / static_cast<size_t>(parts)};
}

} // namespace quellin::solver
