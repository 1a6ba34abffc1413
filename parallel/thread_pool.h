#pragma once
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace quellin::parallel {

// A fixed set of threads started once and reused by every parallel step of a job, so a
// step costs a wake-up instead of thread starts. The caller is one of the threads.
//
// run(count, task) calls task(i) once for every i in [0, count) and returns when all are
// done. Which thread runs which i is not fixed, so results must not depend on it: a task
// writes only its own outputs, and sums over tasks are combined by the caller in index
// order. Tasks must not call run() themselves.
class ThreadPool {
public:
    explicit ThreadPool(int threads)
    {
        const int extra = std::max(1, threads) - 1;
        workers_.reserve(static_cast<std::size_t>(extra));
        for (int k = 0; k < extra; ++k)
            workers_.emplace_back([this] { worker_loop(); });
    }

    ~ThreadPool()
    {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        for (std::thread &t : workers_)
            t.join();
    }

    ThreadPool(const ThreadPool &) = delete;
    ThreadPool &operator=(const ThreadPool &) = delete;

    int threads() const { return static_cast<int>(workers_.size()) + 1; }

    template <class Task> void run(std::size_t count, Task &&task)
    {
        if (count == 0)
            return;
        if (workers_.empty() || count == 1) {
            for (std::size_t i = 0; i < count; ++i)
                task(i);
            return;
        }
        using Fn = std::remove_reference_t<Task>;
        Job job;
        job.call = [](void *context, std::size_t i) { (*static_cast<Fn *>(context))(i); };
        job.context = const_cast<void *>(static_cast<const void *>(&task));
        job.count = count;
        {
            std::lock_guard lock(mutex_);
            job_ = &job;
            ++generation_;
        }
        wake_.notify_all();
        work(job);
        std::unique_lock lock(mutex_);
        job_ = nullptr; // no late joiners
        idle_.wait(lock, [this] { return joined_ == 0; });
        if (job.error)
            std::rethrow_exception(job.error);
    }

    // fn(begin, end) over [0, n) in pieces of `chunk` items: the pieces depend on n and
    // chunk only, never on the number of threads.
    template <class Fn> void for_chunks(std::size_t n, std::size_t chunk, Fn &&fn)
    {
        chunk = std::max<std::size_t>(1, chunk);
        run((n + chunk - 1) / chunk, [&](std::size_t k) { fn(k * chunk, std::min(n, (k + 1) * chunk)); });
    }

private:
    struct Job {
        void (*call)(void *, std::size_t) = nullptr;
        void *context = nullptr;
        std::size_t count = 0;
        std::atomic<std::size_t> next{0};
        std::exception_ptr error;
        std::mutex error_mutex;
    };

    static void work(Job &job)
    {
        for (std::size_t i; (i = job.next.fetch_add(1, std::memory_order_relaxed)) < job.count;) {
            try {
                job.call(job.context, i);
            } catch (...) {
                std::lock_guard lock(job.error_mutex);
                if (!job.error)
                    job.error = std::current_exception();
                job.next.store(job.count, std::memory_order_relaxed); // skip what is left
            }
        }
    }

    void worker_loop()
    {
        std::uint64_t seen = 0;
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
            if (stop_)
                return;
            seen = generation_;
            Job *job = job_;
            if (!job)
                continue; // woke after that job had finished
            ++joined_;
            lock.unlock();
            work(*job);
            lock.lock();
            if (--joined_ == 0)
                idle_.notify_one();
        }
    }

    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    Job *job_ = nullptr;
    std::uint64_t generation_ = 0;
    int joined_ = 0;
    bool stop_ = false;
};

// `task(k)` for k < count on the pool, or in order on the calling thread without one.
template <class Task> void run_on(ThreadPool *pool, std::size_t count, Task &&task)
{
    if (pool)
        pool->run(count, task);
    else
        for (std::size_t k = 0; k < count; ++k)
            task(k);
}

} // namespace quellin::parallel
