#pragma once
// The five sections of task 0's report, one file each; shared only inside task 0.
#include "core/csv_reader.h"
#include "core/table.h"
#include "evaluation/validation_findings.h"
#include "parallel/thread_pool.h"

#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <exception>
#include <future>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace quellin {

// Hashing that lets string_view cells look up std::string keys without copies.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};
using TextSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;

// Distinct texts (views into cells that outlive it) in order of first appearance, in one
// open-addressing table: a million IDs cost two arrays instead of a million nodes.
class ViewSet {
public:
    void reserve(std::size_t n);
    // The text's number in order of appearance, and whether it was new.
    std::pair<std::size_t, bool> emplace(std::string_view text);
    bool contains(std::string_view text) const { return index_of(text) < order_.size(); }
    // The text's number, or size() when absent.
    std::size_t index_of(std::string_view text) const;
    const std::vector<std::string_view> &order() const { return order_; }
    std::size_t size() const { return order_.size(); }
    bool empty() const { return order_.empty(); }

private:
    static std::size_t hash(std::string_view text) { return std::hash<std::string_view>{}(text); }
    std::size_t locate(std::string_view text, std::size_t h) const;
    void grow(std::size_t capacity);
    // A slot keeps 32 bits of the hash beside the number, so most probes compare no text.
    struct Slot {
        std::uint32_t index; // 1 + number in order_; 0 = empty
        std::uint32_t tag;
    };
    static std::uint32_t tag_of(std::size_t h) { return static_cast<std::uint32_t>(h >> 32); }
    std::vector<Slot> slots_;
    std::vector<std::string_view> order_;
    std::size_t mask_ = 0;
};

// The distinct texts of a column (the empty text included) numbered in order of first
// appearance, with each text's first row and count: the hashing of a million IDs split
// over threads by hash shard. Shards and blocks are fixed, so the numbering is the same
// for any thread count (and the same as one pass in row order). The column's text must
// outlive the index.
class TextIndex {
public:
    static constexpr std::uint32_t NONE = 0xFFFFFFFFu;
    static constexpr std::size_t BLOCK_ROWS = 1 << 16;
    static constexpr int SHARD_BITS = 6;

    TextIndex() = default;
    TextIndex(parallel::ThreadPool &pool, const Column &column, std::size_t block_rows = BLOCK_ROWS,
              int shard_bits = SHARD_BITS);

    std::size_t size() const { return first_rows_.size(); }
    bool empty() const { return first_rows_.empty(); }
    std::string_view text(std::uint32_t id) const { return texts_[id]; }
    std::size_t first_row(std::uint32_t id) const { return first_rows_[id]; }
    std::uint32_t count(std::uint32_t id) const { return counts_[id]; }
    // The text's number, or NONE.
    std::uint32_t find(std::string_view text) const;
    bool contains(std::string_view text) const { return find(text) != NONE; }

private:
    struct Slot {
        std::uint32_t id; // 1 + number; 0 = empty
        std::uint32_t tag;
    };
    struct Shard {
        std::vector<Slot> cells;
        std::size_t mask = 0;
    };
    static std::size_t hash(std::string_view text) { return std::hash<std::string_view>{}(text); }

    int shard_bits_ = SHARD_BITS;
    std::vector<Shard> shards_;
    std::vector<std::string_view> texts_;
    std::vector<std::uint32_t> first_rows_;
    std::vector<std::uint32_t> counts_;
};

// Each row's text as a number: its number in `known`, or for a text `known` lacks,
// known.size() + its number among those texts in order of first appearance. Equal texts
// get equal numbers, so counting numbers counts texts.
struct RowIds {
    std::vector<std::uint32_t> ids;
    std::size_t known = 0; // ids below this are in the index
    std::size_t total = 0; // distinct numbers in use are below this
};
RowIds row_ids_in(parallel::ThreadPool &pool, const TextIndex &known, const Column &column);

// The distinct non-empty texts of a column in order of first appearance, counted in
// blocks on the pool (cheap when texts repeat, as parents do).
std::vector<std::string_view> distinct_texts(parallel::ThreadPool &pool, const Column &column);

namespace detail {
// Rows [0, n) matching `test`, counted over blocks on the pool; `first` receives the first
// `limit` matching rows in row order that `repeats(kept, row)` does not reject against the
// rows kept before them.
template <class Test, class Repeats>
std::size_t first_matching(parallel::ThreadPool &pool, std::size_t n, std::size_t limit, std::vector<std::size_t> &first,
                           Test &&test, Repeats &&repeats, std::size_t block_rows)
{
    const std::size_t blocks = (n + block_rows - 1) / block_rows;
    std::vector<std::size_t> counts(blocks, 0);
    std::vector<std::vector<std::size_t>> found(blocks);
    // A row among the first `limit` kept overall is among the first `limit` kept in its
    // own block, so each block keeps only those.
    pool.run(blocks, [&](std::size_t b) {
        const std::size_t end = std::min(n, (b + 1) * block_rows);
        for (std::size_t r = b * block_rows; r < end; ++r) {
            if (!test(r))
                continue;
            ++counts[b];
            if (found[b].size() < limit && !repeats(found[b], r))
                found[b].push_back(r);
        }
    });
    first.clear();
    std::size_t total = 0;
    for (std::size_t b = 0; b < blocks; ++b) {
        total += counts[b];
        for (std::size_t r : found[b])
            if (first.size() < limit && !repeats(first, r))
                first.push_back(r);
    }
    return total;
}
} // namespace detail

// Rows [0, n) matching `test`, counted over blocks on the pool; `first` receives the first
// `limit` matching rows in row order (as one pass in order would find them).
template <class Test>
std::size_t matching_rows(parallel::ThreadPool &pool, std::size_t n, std::size_t limit, std::vector<std::size_t> &first,
                          Test &&test, std::size_t block_rows = TextIndex::BLOCK_ROWS)
{
    return detail::first_matching(
        pool, n, limit, first, test, [](const std::vector<std::size_t> &, std::size_t) { return false; }, block_rows);
}

// As matching_rows, but `first` receives the rows of the first `limit` distinct texts
// (`text_of(row)`) among the matching rows, each at its first matching row.
template <class Test, class TextOf>
std::size_t matching_distinct(parallel::ThreadPool &pool, std::size_t n, std::size_t limit, std::vector<std::size_t> &first,
                              Test &&test, TextOf &&text_of, std::size_t block_rows = TextIndex::BLOCK_ROWS)
{
    const auto seen_in = [&](const std::vector<std::size_t> &rows, std::size_t row) {
        for (std::size_t other : rows)
            if (text_of(other) == text_of(row))
                return true;
        return false;
    };
    return detail::first_matching(pool, n, limit, first, test, seen_in, block_rows);
}

// Rows grouped by a short code, counted per code in order of first appearance.
using GroupCounts = std::vector<std::pair<std::string, std::size_t>>;
inline constexpr std::size_t GROUP_CODE_CHARS = 48;

// `code(row, out)` writes the row's code into `out` (GROUP_CODE_CHARS at most) and returns
// its length, 0 for a row without group. Blocks count on the pool; merged in block order,
// each block's new codes come after the earlier blocks' in order of first appearance.
template <class Code>
GroupCounts count_groups(parallel::ThreadPool &pool, std::size_t n, Code &&code,
                         std::size_t block_rows = TextIndex::BLOCK_ROWS)
{
    using Index = std::unordered_map<std::string, std::size_t, TextHash, std::equal_to<>>;
    const std::size_t blocks = (n + block_rows - 1) / block_rows;
    std::vector<GroupCounts> counted(blocks);
    pool.run(blocks, [&](std::size_t b) {
        Index index;
        GroupCounts &groups = counted[b];
        char text[GROUP_CODE_CHARS];
        for (std::size_t r = b * block_rows; r < std::min(n, (b + 1) * block_rows); ++r) {
            const std::size_t length = code(r, text);
            if (length == 0)
                continue;
            const std::string_view key(text, length);
            const auto at = index.find(key);
            if (at != index.end()) {
                ++groups[at->second].second;
                continue;
            }
            index.emplace(std::string(key), groups.size());
            groups.emplace_back(std::string(key), 1);
        }
    });
    Index index;
    GroupCounts all;
    for (const GroupCounts &groups : counted)
        for (const auto &[key, count] : groups) {
            const auto [at, added] = index.emplace(key, all.size());
            if (added)
                all.emplace_back(key, count);
            else
                all[at->second].second += count;
        }
    return all;
}

// A file with the columns its checks read as numbers and dates.
struct ConvertedFile {
    CsvColumns table;
    std::vector<Column> numbers;   // of `number_positions`, in that order
    std::vector<Column> dates;     // of `date_positions`
    std::exception_ptr date_error; // a date column failed to convert
};
// The `used` columns of a CSV file, trimmed (see _read_trimmed_csv); when the file has at
// least `min_columns`, the number and date columns converted side by side.
ConvertedFile _read_converted(const QString &path, const std::vector<std::size_t> &used, std::size_t min_columns,
                              const std::vector<std::size_t> &number_positions,
                              const std::vector<std::size_t> &date_positions);

struct ValidationContext {
    QString base_path;
    ValidationFindings &findings;
    parallel::ThreadPool &pool;
    // The animal column of pedi.csv, kept for the sections after it, and its IDs (views
    // into it); both empty when that section stopped early.
    Column pedigree_animals;
    TextIndex pedigree_ids;
    // growth.csv and farrow.csv, read and converted on other threads while the pedigree
    // is checked.
    std::future<ConvertedFile> growth_read;
    std::future<ConvertedFile> farrow_read;
};

// Start reading growth.csv / farrow.csv (when present) for the section that needs it.
void _start_growth_read(ValidationContext &context);
void _start_farrow_read(ValidationContext &context);

void _check_pedigree_file(ValidationContext &context);
void _check_growth_file(ValidationContext &context);
void _check_farrow_file(ValidationContext &context);
void _check_wombat_folders(ValidationContext &context);
void _check_button1_output(ValidationContext &context);
// Only when the herd has genotypes/genotypes.txt: its lines, codes and IDs.
void _check_genotype_files(ValidationContext &context);

// The `used` columns of a CSV file (those that exist), every cell as text trimmed of
// surrounding white space. The checks read no other column, so keeping the rest would
// only cost memory and time.
CsvColumns _read_trimmed_csv(const QString &path, const std::vector<std::size_t> &used);
QString _cell(const CsvColumns &table, std::size_t row, std::size_t column);
// "  Loaded {rows} rows × {cols} cols".
QString _loaded_line(std::size_t rows, std::size_t cols, bool thousands);

// Text counted per distinct value, with the values kept in order of first appearance.
class TextCounter {
public:
    void reserve(std::size_t n)
    {
        texts_.reserve(n);
        counts_.reserve(n);
    }
    void add(std::string_view text)
    {
        const auto [at, added] = texts_.emplace(text);
        if (added)
            counts_.push_back(0);
        ++counts_[at];
    }
    const std::vector<std::string_view> &order() const { return texts_.order(); }
    std::size_t count(std::string_view text) const { return counts_.at(texts_.index_of(text)); }
    // Counts in order of first appearance.
    const std::vector<std::size_t> &counts() const { return counts_; }
    std::size_t size() const { return texts_.size(); }

private:
    ViewSet texts_;
    std::vector<std::size_t> counts_;
};

// The contemporary-group check shared by growth.csv and farrow.csv: a warning naming the
// groups with one line (`warning` takes their count as %1), else the ok line for `file`.
void _report_group_sizes(ValidationFindings &findings, const GroupCounts &groups, const QString &warning,
                         const QString &file);

inline QString qtext_of(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

} // namespace quellin
