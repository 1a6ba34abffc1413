// The thread-count rule and the thread pool shared by every parallel step.
#include "parallel/thread_count.h"
#include "parallel/thread_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

using namespace quellin::parallel;

TEST(ThreadCount, RequestedWinsAutomaticIsCappedAndParts)
{
    // hardware_concurrency may return 0 when the count is not known, hence the lower bound of 1.
    const int automatic = std::min(MAX_AUTO_THREADS, std::max(1, static_cast<int>(std::thread::hardware_concurrency())));
    struct Case {
        int requested;
        size_t parts;
        int expected;
    };
    const Case cases[] = {
        {3, SIZE_MAX, 3},
        {20, SIZE_MAX, 20},             // an explicit request is not capped
        {0, SIZE_MAX, automatic},
        {-1, SIZE_MAX, automatic},
        {0, 1, 1},
        {0, 0, 1},                      // nothing to split: still one thread
        {5, 2, 2},
    };
    for (const Case &c : cases)
        EXPECT_EQ(thread_count(c.requested, c.parts), c.expected) << c.requested << " " << c.parts;
    EXPECT_LE(thread_count(), MAX_AUTO_THREADS);
}

TEST(ThreadPool, EveryTaskRunsOnceOverManyReuses)
{
    ThreadPool pool(4);
    EXPECT_EQ(pool.threads(), 4);
    std::set<std::thread::id> seen;
    std::mutex seen_mutex;
    // Counts go up and down on one pool, including 0 and fewer tasks than threads, so state left
    // over from a larger run would show up in a smaller one.
    for (size_t count : {0, 1, 2, 7, 64, 1000, 3, 5000}) {
        for (int round = 0; round < 50; ++round) {
            std::vector<std::atomic<int>> hits(count);
            // The tasks hold references to hits, which is rebuilt every round, so run must not
            // return before its last task is done.
            pool.run(count, [&](size_t i) {
                hits[i].fetch_add(1);
                std::lock_guard lock(seen_mutex);
                seen.insert(std::this_thread::get_id());
            });
            for (size_t i = 0; i < count; ++i)
                ASSERT_EQ(hits[i].load(), 1) << "task " << i << " of " << count;
        }
    }
    EXPECT_GT(seen.size(), 1u); // the workers took part
    EXPECT_LE(seen.size(), 4u); // and no thread was started beyond them
}

TEST(ThreadPool, AFailingTaskIsRethrownAndThePoolStaysUsable)
{
    ThreadPool pool(3);
    EXPECT_THROW(pool.run(100, [](size_t i) {
        if (i == 42)
            throw std::runtime_error("task 42");
    }),
                 std::runtime_error);
    std::atomic<size_t> sum{0};
    // 0 + 1 + ... + 9 = 45, so each index ran once and nothing of the failed run was carried over.
    pool.run(10, [&](size_t i) { sum += i; });
    EXPECT_EQ(sum.load(), 45u);
}

TEST(ThreadPool, ChunksDependOnTheItemsOnlyNeverOnTheThreads)
{
    auto pieces = [](int threads) {
        ThreadPool pool(threads);
        std::vector<std::pair<size_t, size_t>> out(5);
        // Chunks start at multiples of 256, so begin / 256 gives each its own slot and no lock is
        // needed. 1000 items make four chunks, the last only 232 long; the fifth slot stays {0, 0}
        // and shows that no further chunk was made.
        pool.for_chunks(1000, 256, [&](size_t begin, size_t end) { out[begin / 256] = {begin, end}; });
        return out;
    };
    const std::vector<std::pair<size_t, size_t>> expected = {{0, 256}, {256, 512}, {512, 768}, {768, 1000}, {0, 0}};
    EXPECT_EQ(pieces(1), expected);
    EXPECT_EQ(pieces(3), expected);
    EXPECT_EQ(pieces(8), expected);
}
