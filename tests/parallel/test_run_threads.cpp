/*
 * Checks that a job split into numbered parts runs each part once, on a thread of its own, and
 * that a failure reaches the caller only when all parts have ended.
 */
#include "parallel/run_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using quellin::parallel::run_threads;

TEST(RunThreads, EveryPartRunsOnceEachOnItsOwnThread)
{
    for (std::size_t count : {0u, 1u, 2u, 7u}) {
        std::vector<int> runs(count, 0);
        std::set<std::thread::id> ids;
        std::mutex mutex;
        run_threads(count, [&](std::size_t k) {
            // Needs no lock, as each part writes its own element; the shared set below does.
            ++runs[k];
            std::lock_guard lock(mutex);
            ids.insert(std::this_thread::get_id());
        });
        EXPECT_EQ(runs, std::vector<int>(count, 1)) << count;
        EXPECT_EQ(ids.size(), count) << count;
        if (count == 1)
            EXPECT_TRUE(ids.count(std::this_thread::get_id())); // one part runs on the caller
    }
}

TEST(RunThreads, RethrowsTheLowestFailingPartAfterAllFinished)
{
    std::atomic<int> finished{0};
    try {
        run_threads(6, [&](std::size_t k) {
            // Counted before the throw, so failing parts are included in the six.
            ++finished;
            if (k == 4 || k == 2 || k == 5)
                throw std::runtime_error("part " + std::to_string(k));
        });
        FAIL() << "no exception";
    } catch (const std::runtime_error &e) {
        // Parts 2, 4 and 5 throw in no fixed order; the lowest number decides.
        EXPECT_STREQ(e.what(), "part 2");
    }
    EXPECT_EQ(finished.load(), 6);
}
