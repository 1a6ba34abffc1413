/*
 * Writes a large result table by formatting blocks of rows on a thread pool and appending them in
 * row order through one AtomicWriter. Number and date formats are settled per column before any
 * row is rendered, so a block never decides from its own rows alone. Two sets of text buffers
 * alternate: one is written while the other is filled, and at most one write runs at a time. Small
 * tables, tables with a mixed column and tables without columns go to write_result_table.
 */
#include "evaluation/sol_merge_writer.h"

#include "core/atomic_file.h"
#include "core/number_format.h"
#include "parallel/thread_count.h"
#include "parallel/thread_pool.h"
#include "parallel/run_threads.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <string>
#include <vector>

namespace quellin {

namespace {

constexpr std::size_t MIN_PARALLEL_ROWS = 65536;
constexpr std::size_t BLOCK_ROWS = 16384;
constexpr std::size_t PREFETCH_ROWS = 8;

// A number column whose whole values need ".0": any missing, fractional or non-finite cell.
bool needs_point(const Column &column)
{
    if (column.kind() != ColumnKind::Number)
        return false;
    // One such cell settles the whole column: 1, 2 and a missing value are written as 1.0, 2.0 and
    // an empty field.
    for (double v : column.number_data())
        if (!std::isfinite(v) || std::trunc(v) != v)
            return true;
    return false;
}

void append_digits(std::string &out, int value, int width)
{
    char buf[8];
    // Filled from the right and padded with zeros, so 7 in width 2 gives "07". The value must not
    // be negative, the width may be at most 8, and digits beyond the width are lost.
    for (int i = width - 1; i >= 0; --i) {
        buf[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    out.append(buf, static_cast<std::size_t>(width));
}

// format_date / format_date_time without their allocations for the years of any herd.
void append_date(std::string &out, DateTime date, bool with_time)
{
    int y = 0, m = 0, d = 0;
    date.to_ymd(y, m, d);
    // Other years do not fit the four digits used below and go to the general formatters.
    if (y < 0 || y > 9999) {
        out += with_time ? format_date_time(date) : format_date(date);
        return;
    }
    append_digits(out, y, 4);
    out += '-';
    append_digits(out, m, 2);
    out += '-';
    append_digits(out, d, 2);
    if (with_time) {
        // For example 3725 seconds give 3725 / 3600 = 1, 62 % 60 = 2 and 3725 % 60 = 5, written as
        // 01:02:05.
        const int sod = date.seconds_of_day();
        out += ' ';
        append_digits(out, sod / 3600, 2);
        out += ':';
        append_digits(out, sod / 60 % 60, 2);
        out += ':';
        append_digits(out, sod % 60, 2);
    }
}

// How one column is written, decided over the whole column as write_result_table does.
struct ColumnWriter {
    // Points into the table being written, which must stay unchanged until the last block is
    // formatted.
    const Column *column = nullptr;
    bool force_point = false;
    bool with_time = false;

    void append(std::string &out, std::size_t row) const
    {
        switch (column->kind()) {
        case ColumnKind::Text: append_result_field(out, column->text(row)); return;
        case ColumnKind::Number: {
            const double v = column->number_data()[row];
            // A missing number adds nothing. The caller writes the tabs, so the field stays in
            // place as an empty one.
            if (!std::isnan(v))
                append_shortest(out, v, force_point);
            return;
        }
        case ColumnKind::Date:
            if (const auto d = column->date(row))
                append_date(out, *d, with_time);
            return;
        case ColumnKind::Mixed: return; // not written here
        }
    }
};

} // namespace

void write_result_table_parallel(const QString &path, const Table &table, const ResultTableOptions &options,
                                 int threads)
{
    const std::size_t rows = table.row_count();
    const bool mixed = std::any_of(table.columns().begin(), table.columns().end(),
                                   [](const Column &c) { return c.kind() == ColumnKind::Mixed; });
    if (rows < MIN_PARALLEL_ROWS || mixed || table.column_count() == 0) {
        write_result_table(path, table, options);
        return;
    }
    std::vector<ColumnWriter> writers;
    for (const auto &c : table.columns()) {
        const bool decimal = std::find(options.decimal_columns.begin(), options.decimal_columns.end(), c.name())
                             != options.decimal_columns.end();
        // Listing a text or date column in decimal_columns has no effect.
        writers.push_back({&c, c.kind() == ColumnKind::Number && (decimal || needs_point(c)),
                           c.kind() == ColumnKind::Date && c.has_time()});
    }
    std::vector<const Column *> text_columns;
    for (const auto &c : table.columns())
        if (c.kind() == ColumnKind::Text)
            text_columns.push_back(&c);
    std::string header;
    for (std::size_t c = 0; c < writers.size(); ++c) {
        if (c)
            header += '\t';
        append_result_field(header, table.column(c).name());
    }
    header += options.line_end;

    // Fixed blocks of rows, formatted a round at a time on the pool; a round is written
    // on another thread while the next one is formatted. Only two rounds of text are
    // ever held, and the bytes do not depend on the number of threads.
    const std::size_t blocks = (rows + BLOCK_ROWS - 1) / BLOCK_ROWS;
    parallel::ThreadPool pool(parallel::thread_count(threads, blocks));
    const std::size_t per_round = 2 * static_cast<std::size_t>(pool.threads());
    std::vector<std::string> texts[2];
    AtomicWriter writer(path);
    writer.write(std::string_view(header));
    std::future<void> writing;
    int side = 0;
    for (std::size_t first = 0; first < blocks; first += per_round) {
        const std::size_t round = std::min(per_round, blocks - first);
        std::vector<std::string> &out = texts[side];
        out.resize(round);
        pool.run(round, [&](std::size_t k) {
            std::string &text = out[k];
            // Clearing keeps the string's capacity, so later rounds reuse the memory of earlier
            // ones.
            text.clear();
            const std::size_t from = (first + k) * BLOCK_ROWS;
            const std::size_t to = std::min(rows, from + BLOCK_ROWS);
            for (std::size_t r = from; r < to; ++r) {
                // Texts lie scattered through the files they came from: asked for ahead.
                if (r + PREFETCH_ROWS < to)
                    for (const Column *c : text_columns)
                        __builtin_prefetch(c->text(r + PREFETCH_ROWS).data());
                for (std::size_t c = 0; c < writers.size(); ++c) {
                    if (c)
                        text += '\t';
                    writers[c].append(text, r);
                }
                text += options.line_end;
            }
        });
        // Waiting here keeps the blocks in order and frees the other buffer set. Round 0 in
        // texts[0] is fully written before round 2 refills it, because round 1 ends with this
        // wait. A failed write is thrown again here.
        if (writing.valid())
            writing.get();
        // `out` refers to an element of texts, which outlives the loop pass, so the task may go on
        // using it in the next round.
        writing = parallel::start([&writer, &out] {
            for (const std::string &text : out)
                writer.write(std::string_view(text));
        });
        side ^= 1;
    }
    // The last round must be written before commit. If its write failed, the exception leaves the
    // function with commit not reached.
    if (writing.valid())
        writing.get();
    writer.commit();
}

} // namespace quellin
