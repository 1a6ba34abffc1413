#include "evaluation/sol_merge_writer.h"

#include "core/atomic_file.h"
#include "parallel/thread_count.h"


#include <algorithm>
#include <cmath>
#include <future>
#include <vector>

namespace quellin {

namespace {

constexpr std::size_t MIN_BLOCK_ROWS = 65536;
constexpr int MAX_BLOCKS = 8;

// A number column whose whole values need ".0": any missing, fractional or non-finite cell.
bool needs_point(const Column &column)
{
    if (column.kind() != ColumnKind::Number)
        return false;
    for (double v : column.number_data())
        if (!std::isfinite(v) || std::trunc(v) != v)
            return true;
    return false;
}

// Dates written in one block with a time of day and in another without would differ.
bool has_mixed_forms(const Table &table)
{
    for (const auto &c : table.columns())
        if (c.kind() == ColumnKind::Mixed || (c.kind() == ColumnKind::Date && c.has_time()))
            return true;
    return false;
}

} // namespace

void write_result_table_parallel(const QString &path, const Table &table, const ResultTableOptions &options)
{
    const std::size_t rows = table.row_count();
    const int threads = std::min(MAX_BLOCKS, parallel::thread_count(0, rows / MIN_BLOCK_ROWS));
    if (threads < 2 || has_mixed_forms(table)) {
        write_result_table(path, table, options);
        return;
    }
    ResultTableOptions block_options = options;
    for (const auto &c : table.columns())
        if (needs_point(c))
            block_options.decimal_columns.push_back(c.name());
    const std::size_t header_size = static_cast<std::size_t>(result_table_bytes(table.head(0), block_options).size());

    // Blocks of MIN_BLOCK_ROWS rows, one round of `threads` blocks at a time, each round
    // written before the next starts: only a round's text is ever held.
    const std::size_t blocks = (rows + MIN_BLOCK_ROWS - 1) / MIN_BLOCK_ROWS;
    AtomicWriter writer(path);
    for (std::size_t first = 0; first < blocks; first += static_cast<std::size_t>(threads)) {
        const std::size_t round = std::min(static_cast<std::size_t>(threads), blocks - first);
        std::vector<std::future<QByteArray>> parts;
        for (std::size_t b = first; b < first + round; ++b) {
            const std::size_t from = b * MIN_BLOCK_ROWS;
            const std::size_t to = std::min(rows, from + MIN_BLOCK_ROWS);
            parts.push_back(std::async(std::launch::async, [&, from, to] {
                std::vector<std::size_t> range(to - from);
                for (std::size_t i = 0; i < range.size(); ++i)
                    range[i] = from + i;
                return result_table_bytes(table.take(range), block_options);
            }));
        }
        // Every block but the first starts with its own copy of the header line.
        for (std::size_t k = 0; k < parts.size(); ++k) {
            const QByteArray bytes = parts[k].get();
            const qint64 skip = first + k == 0 ? 0 : static_cast<qint64>(header_size);
            writer.write(bytes.constData() + skip, bytes.size() - skip);
        }
    }
    writer.commit();
}

} // namespace quellin
