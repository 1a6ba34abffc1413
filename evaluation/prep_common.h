#pragma once
#include <QString>
#include <algorithm>
#include <cstdint>
#include <cstddef>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quellin {

// What the growth and farrowing preparations share: the field forms of the WOMBAT data
// files, the examples of unmatched IDs, threads and the writing of the data file.

// Missing-value code of the WOMBAT data files.
inline constexpr const char *PREP_MISSING_CODE = "-123456789";

// The first `limit` distinct IDs in ascending text order, fed one by one.
class UnmatchedIds {
public:
    explicit UnmatchedIds(std::size_t limit = 10) : limit_(limit) {}
    void add(std::string_view id);
    // Adds the examples of `other` (IDs seen in another part of the same rows).
    void merge(const UnmatchedIds &other);
    // "['a', 'b']"
    QString examples() const;

private:
    std::size_t limit_;
    std::set<std::string> ids_;
};

// A trait value as the data files hold it: the missing code for NaN and for infinities
// (no reader takes "inf" as a record), a whole value as an integer, else %g.
void append_trait_value(std::string &out, double value);
// A recoded animal number: an integer, or its shortest form if it has a fraction.
void append_renum(std::string &out, double value);
// Breed code of the data files: Y 4, L 3, D 5; anything else unchanged.
std::string_view breed_code(std::string_view breed);

// True when `text` reads back as exactly one field of a line split at blanks and tabs:
// something other than blanks, no blank or tab between its characters and no line break.
// Blanks at either end are harmless and are written as they stand.
bool is_single_field(std::string_view text);

// A zero-padded decimal of `width` digits appended to `out` (years, weeks, months).
void append_padded(std::string &out, int value, int width);

// Runs the jobs on their own threads and rethrows the first failure.
void run_parallel(const std::vector<std::function<void()>> &jobs);
// Threads worth using for `items` pieces of work: 1 for small inputs, else the machine's
// hardware threads, at most 8.
std::size_t prep_threads(std::size_t items);
// Calls body(first, last) on `threads` consecutive ranges covering [0, n).
void parallel_ranges(std::size_t n, std::size_t threads, const std::function<void(std::size_t, std::size_t)> &body);

// Positions 0 .. keys.size()-1 in ascending order of their keys, equal keys in position
// order: what a stable sort gives, sorted in pieces side by side and merged. Keys compare
// with < and must not be NaN.
template <typename Key> std::vector<std::uint32_t> stable_order(const std::vector<Key> &keys)
{
    struct Item {
        Key key;
        std::uint32_t pos;
    };
    const auto less = [](const Item &a, const Item &b) { return a.key < b.key || (!(b.key < a.key) && a.pos < b.pos); };
    const std::size_t n = keys.size();
    std::vector<Item> items(n);
    for (std::size_t i = 0; i < n; ++i)
        items[i] = Item{keys[i], static_cast<std::uint32_t>(i)};
    const std::size_t parts = std::max<std::size_t>(1, std::min(prep_threads(n), n));
    std::vector<std::size_t> bounds(parts + 1);
    for (std::size_t k = 0; k <= parts; ++k)
        bounds[k] = n * k / parts;
    parallel_ranges(parts, parts, [&](std::size_t first, std::size_t last) {
        for (std::size_t k = first; k < last; ++k)
            std::sort(items.begin() + static_cast<std::ptrdiff_t>(bounds[k]),
                      items.begin() + static_cast<std::ptrdiff_t>(bounds[k + 1]), less);
    });
    // Sorted runs merged pairwise, the pairs of a round side by side.
    std::vector<Item> merged(n);
    for (std::size_t width = 1; width < parts; width *= 2) {
        const std::size_t pairs = (parts + 2 * width - 1) / (2 * width);
        parallel_ranges(pairs, pairs, [&](std::size_t first, std::size_t last) {
            for (std::size_t p = first; p < last; ++p) {
                const std::size_t a = bounds[2 * width * p];
                const std::size_t mid = bounds[std::min(parts, 2 * width * p + width)];
                const std::size_t b = bounds[std::min(parts, 2 * width * (p + 1))];
                std::merge(items.begin() + static_cast<std::ptrdiff_t>(a), items.begin() + static_cast<std::ptrdiff_t>(mid),
                           items.begin() + static_cast<std::ptrdiff_t>(mid), items.begin() + static_cast<std::ptrdiff_t>(b),
                           merged.begin() + static_cast<std::ptrdiff_t>(a), less);
            }
        });
        items.swap(merged);
    }
    std::vector<std::uint32_t> order(n);
    for (std::size_t i = 0; i < n; ++i)
        order[i] = items[i].pos;
    return order;
}

// Full path of `relative` under the working folder, in the platform's form.
QString native_path(const QString &base_path, const QString &relative);

// Writes a data file through atomic saving (an earlier file stays until the new one is
// complete). format(i, out) appends the lines of item i, line ends included; items are
// formatted in blocks on several threads and written in order.
using ItemFormatter = std::function<void(std::size_t item, std::string &out)>;
void write_data_file(const QString &path, std::size_t items, const ItemFormatter &format);

// While one lives on a thread, write_data_file on that thread calls its `gate` before it
// writes anything; the gate may throw to stop the write. Lets a check that runs beside a
// preparation hold the data file back until its verdict is in.
class DataFileGate {
public:
    explicit DataFileGate(std::function<void()> gate);
    ~DataFileGate();
    DataFileGate(const DataFileGate &) = delete;
    DataFileGate &operator=(const DataFileGate &) = delete;

    // Calls the gates alive on this thread, innermost first.
    static void pass();

private:
    std::function<void()> gate_;
    DataFileGate *outer_;
};

} // namespace quellin
