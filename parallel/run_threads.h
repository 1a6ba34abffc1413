#pragma once
#include <cstddef>
#include <exception>
#include <future>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace quellin::parallel {

// The project's one way to run a few parts at once without a pool: task(k) for every k
// in [0, count), each part on its own thread (the caller takes the last one), returning
// when all are done. When a thread cannot be had, its part runs on the caller. If parts
// throw, the exception of the lowest k is rethrown, the one a single pass in order would
// have met first. Repeated steps of one job share a ThreadPool instead.
template <class Task> void run_threads(std::size_t count, Task &&task)
{
    if (count == 0)
        return;
    if (count == 1) {
        task(std::size_t{0});
        return;
    }
    std::vector<std::exception_ptr> errors(count);
    auto guarded = [&task, &errors](std::size_t k) {
        try {
            task(k);
        } catch (...) {
            errors[k] = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(count - 1);
    for (std::size_t k = 0; k + 1 < count; ++k) {
        try {
            threads.emplace_back(guarded, k);
        } catch (const std::system_error &) {
            guarded(k);
        }
    }
    guarded(count - 1);
    for (std::thread &t : threads)
        t.join();
    for (const std::exception_ptr &e : errors) {
        if (e)
            std::rethrow_exception(e);
    }
}

// The project's one way to start a single background part whose result is collected
// later (a file read or write overlapping other work): std::async on its own thread.
template <class Function, class... Args> auto start(Function &&function, Args &&...args)
{
    return std::async(std::launch::async, std::forward<Function>(function), std::forward<Args>(args)...);
}

// As start(), but the part runs on the collecting thread when `own_thread` is false.
template <class Function, class... Args> auto start_if(bool own_thread, Function &&function, Args &&...args)
{
    return std::async(own_thread ? std::launch::async : std::launch::deferred,
                      std::forward<Function>(function), std::forward<Args>(args)...);
}

} // namespace quellin::parallel
