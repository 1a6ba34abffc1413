// Loads growth.csv into a Table with the growth layout's conversions and prints
// throughput and peak memory. Usage: growth_load FILE [--threads N] [--repeat N]
#include "core/column_convert.h"
#include "core/csv_reader.h"
#include "core/table.h"
#include "parallel/thread_count.h"

#include <QFileInfo>
#include <QString>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

using namespace quellin;

namespace {

// Positions of growth.csv that hold dates and numbers.
constexpr int DATE_POSITIONS[] = {11, 13};
constexpr int NUMBER_POSITIONS[] = {14, 16, 17, 23, 24, 27};
constexpr int ID_POSITION = 1; // trimmed

// Linux reports ru_maxrss in KiB. It is a high-water mark of the whole process, so it does not
// fall between repeats.
long peak_rss_kb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Converts the typed columns, one thread per column.
void convert_columns(Table &table)
{
    // All slots are made before the first thread starts. Each thread writes only its own element,
    // and growing the vector later could move the elements away under running threads.
    std::vector<std::pair<int, Column>> converted;
    for (int p : DATE_POSITIONS)
        converted.emplace_back(p, Column());
    for (int p : NUMBER_POSITIONS)
        converted.emplace_back(p, Column());
    converted.emplace_back(ID_POSITION, Column());
    std::vector<std::thread> pool;
    for (std::size_t i = 0; i < converted.size(); ++i) {
        pool.emplace_back([&table, &converted, i] {
            const int p = converted[i].first;
            const Column &src = table.column(static_cast<std::size_t>(p));
            // The kind of conversion follows from the slot order: slots 0 and 1 are dates, 2 to 7
            // numbers, and slot 8 is the ID column. A new date position therefore has to go into
            // DATE_POSITIONS, whose length sets the limit.
            if (i < std::size(DATE_POSITIONS))
                converted[i].second = to_date(src);
            else if (p == ID_POSITION)
                converted[i].second = trimmed(src);
            else
                converted[i].second = to_number(src);
        });
    }
    // The threads read the source columns from the table, so it may be changed only after the last
    // of them has ended.
    for (auto &t : pool)
        t.join();
    for (auto &[p, col] : converted)
        table.column(static_cast<std::size_t>(p)) = std::move(col);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s growth.csv [--threads N] [--repeat N]\n", argv[0]);
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    CsvOptions options;
    int repeat = 1;
    // Options are read as name and value pairs. An unknown pair is skipped, and so is a last
    // option without a value.
    for (int i = 2; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--threads") == 0)
            options.threads = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--repeat") == 0)
            repeat = std::max(1, std::atoi(argv[i + 1]));
    }
    const double mb = static_cast<double>(QFileInfo(path).size()) / 1e6;

    // Larger than a real run time, so the first repeat sets the best value.
    double best = 1e300;
    double read_secs = 0.0;
    std::size_t rows = 0, cols = 0, missing_numbers = 0;
    for (int r = 0; r < repeat; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        // The table is local to the pass and is freed before the next read, so two loaded copies
        // do not add up in the peak memory.
        Table table = read_csv_file(path, options);
        // This comes before convert_columns, which uses positions up to 27 without testing the
        // width itself.
        if (table.column_count() < 39) {
            std::fprintf(stderr, "%s has only %zu columns\n", argv[1], table.column_count());
            return 1;
        }
        const auto t1 = std::chrono::steady_clock::now();
        convert_columns(table);
        read_secs = std::chrono::duration<double>(t1 - t0).count();
        // Measured from t0, so it covers reading and conversion; subtracting read_secs leaves the
        // conversions.
        const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (secs < best)
            std::fprintf(stderr, "  read+parse %.3f s, conversions %.3f s\n", read_secs, secs - read_secs);
        best = std::min(best, secs);
        rows = table.row_count();
        cols = table.column_count();
        // Position 24 is one of NUMBER_POSITIONS, so this counts the missing values as they stand
        // after to_number.
        missing_numbers = table.column(24).missing_count();
    }
    const int threads = parallel::thread_count(options.threads);
    std::printf("rows=%zu cols=%zu mb=%.1f seconds=%.3f rows_per_s=%.0f mb_per_s=%.1f peak_mb=%.1f "
                "threads=%d a_bf_missing=%zu\n",
                rows, cols, mb, best, static_cast<double>(rows) / best, mb / best,
                static_cast<double>(peak_rss_kb()) / 1024.0, threads, missing_numbers);
    return 0;
}
