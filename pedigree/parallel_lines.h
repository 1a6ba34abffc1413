#pragma once
#include "parallel/run_threads.h"
#include "parallel/thread_count.h"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace quellin {

// Splits `bytes` into up to `parts` pieces that end just after a line end (the last piece
// at the end of the bytes), so each piece holds whole lines.
inline std::vector<std::string_view> split_at_lines(std::string_view bytes, std::size_t parts)
{
    std::vector<std::string_view> pieces;
    std::size_t from = 0;
    for (std::size_t k = 1; k <= parts && from < bytes.size(); ++k) {
        std::size_t to = k == parts ? bytes.size() : std::max(from, bytes.size() / parts * k);
        if (to < bytes.size()) {
            const std::size_t nl = bytes.find('\n', to);
            to = nl == std::string_view::npos ? bytes.size() : nl + 1;
        }
        pieces.push_back(bytes.substr(from, to - from));
        from = to;
    }
    return pieces;
}

// Runs fn(k) for k = 0..count-1, each on its own thread (parallel::run_threads). When
// some throw, the exception of the smallest k is rethrown after all have finished, so the
// error reported is the one a single pass in order would have met first.
template <typename Fn> void run_parallel(std::size_t count, Fn fn)
{
    parallel::run_threads(count, fn);
}

// Threads worth using for a pass over `bytes` bytes.
inline std::size_t parallel_parts(std::size_t bytes)
{
    return static_cast<std::size_t>(parallel::thread_count(0, bytes >> 22));
}

// Lines 0..count-1 of an output file formatted in blocks on several threads and handed to
// out.write(std::string_view) in order; one round of blocks is held in memory at a time.
// format(begin, end, text) appends lines begin..end-1 to text.
template <typename Out, typename Fn> void write_in_blocks(Out &out, std::size_t count, Fn format)
{
    constexpr std::size_t BLOCK = std::size_t{1} << 15;
    const std::size_t threads = std::clamp<std::size_t>((count + BLOCK - 1) / BLOCK, 1, parallel_parts(~std::size_t{0}));
    std::vector<std::string> texts(threads);
    for (std::size_t base = 0; base < count; base += threads * BLOCK) {
        run_parallel(threads, [&](std::size_t k) {
            texts[k].clear();
            const std::size_t begin = std::min(count, base + k * BLOCK);
            format(begin, std::min(count, begin + BLOCK), texts[k]);
        });
        for (const std::string &text : texts)
            out.write(std::string_view(text));
    }
}

} // namespace quellin
