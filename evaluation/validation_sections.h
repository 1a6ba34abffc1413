#pragma once
// The five sections of task 0's report, one file each; shared only inside task 0.
#include "core/table.h"
#include "evaluation/validation_findings.h"

#include <QString>
#include <cstddef>
#include <functional>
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

using ViewSet = std::unordered_set<std::string_view>;

struct ValidationContext {
    QString base_path;
    ValidationFindings &findings;
    // The animal column of pedi.csv, kept for the sections after it, and its IDs (views
    // into it); both empty when that section stopped early.
    Column pedigree_animals;
    ViewSet pedigree_ids;
};

void _check_pedigree_file(ValidationContext &context);
void _check_growth_file(ValidationContext &context);
void _check_farrow_file(ValidationContext &context);
void _check_wombat_folders(ValidationContext &context);
void _check_button1_output(ValidationContext &context);

// A CSV file with every cell as text; the cells of `used` columns (those that exist) are
// trimmed of surrounding white space. The checks read no other column, so trimming the
// rest would only cost memory.
Table _read_trimmed_csv(const QString &path, std::initializer_list<std::size_t> used);
QString _cell(const Table &table, std::size_t row, std::size_t column);
// "  Loaded {rows} rows × {cols} cols".
QString _loaded_line(std::size_t rows, std::size_t cols, bool thousands);

// Text counted per distinct value, with the values kept in order of first appearance.
class TextCounter {
public:
    void reserve(std::size_t n)
    {
        counts_.reserve(n);
        order_.reserve(n);
    }
    void add(std::string_view text);
    const std::vector<std::string_view> &order() const { return order_; }
    std::size_t count(std::string_view text) const { return counts_.at(text); }
    std::size_t size() const { return order_.size(); }

private:
    std::unordered_map<std::string_view, std::size_t> counts_;
    std::vector<std::string_view> order_;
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
