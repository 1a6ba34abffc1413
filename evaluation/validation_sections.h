#pragma once
// The five sections of task 0's report, one file each; shared only inside task 0.
#include "core/csv_reader.h"
#include "core/table.h"
#include "evaluation/validation_findings.h"

#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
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

struct ValidationContext {
    QString base_path;
    ValidationFindings &findings;
    // The animal column of pedi.csv, kept for the sections after it, and its IDs (views
    // into it); both empty when that section stopped early.
    Column pedigree_animals;
    ViewSet pedigree_ids;
    // growth.csv and farrow.csv, read on other threads while the pedigree is checked.
    std::future<CsvColumns> growth_read;
    std::future<CsvColumns> farrow_read;
};

// Start reading growth.csv / farrow.csv (when present) for the section that needs it.
void _start_growth_read(ValidationContext &context);
void _start_farrow_read(ValidationContext &context);

void _check_pedigree_file(ValidationContext &context);
void _check_growth_file(ValidationContext &context);
void _check_farrow_file(ValidationContext &context);
void _check_wombat_folders(ValidationContext &context);
void _check_button1_output(ValidationContext &context);

// The `used` columns of a CSV file (those that exist), every cell as text trimmed of
// surrounding white space. The checks read no other column, so keeping the rest would
// only cost memory and time.
CsvColumns _read_trimmed_csv(const QString &path, std::initializer_list<std::size_t> used);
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
void _report_group_sizes(ValidationFindings &findings, const TextCounter &groups, const QString &warning,
                         const QString &file);

inline QString qtext_of(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

} // namespace quellin
