#include "evaluation/sol_merge_pivot.h"

#include "parallel/thread_count.h"
#include "parallel/thread_pool.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

namespace quellin {

namespace {

constexpr std::uint32_t NONE = std::numeric_limits<std::uint32_t>::max();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::size_t CHUNK = 65536;

struct Group {
    std::size_t pair_row; // gives the animal
    double renum;
    double icoef;
};

struct PairIcoefHash {
    std::size_t operator()(const std::pair<std::size_t, std::uint64_t> &k) const
    {
        return std::hash<std::uint64_t>()(k.second * 0x9E3779B97F4A7C15ULL ^ k.first);
    }
};

// Groups rows by (ped.icoef row, icoef). Nearly every pedigree row has one icoef, so a
// per-row array answers; a second icoef of the same row goes to a small hash table.
class GroupIndex {
public:
    explicit GroupIndex(std::size_t pair_rows) : first_group_(pair_rows, NONE) {}

    std::uint32_t group_of(std::size_t pair_row, double renum, double icoef)
    {
        std::uint32_t &g = first_group_[pair_row];
        if (g == NONE) {
            g = add(pair_row, renum, icoef);
            return g;
        }
        if (same(groups_[g].icoef, icoef))
            return g;
        const auto key = std::make_pair(pair_row, std::bit_cast<std::uint64_t>(icoef == 0 ? 0.0 : icoef));
        auto [it, inserted] = others_.try_emplace(key, NONE);
        if (inserted)
            it->second = add(pair_row, renum, icoef);
        return it->second;
    }
    const std::vector<Group> &groups() const { return groups_; }

private:
    static bool same(double a, double b) { return a == b; }
    std::uint32_t add(std::size_t pair_row, double renum, double icoef)
    {
        groups_.push_back({pair_row, renum, icoef});
        return static_cast<std::uint32_t>(groups_.size() - 1);
    }

    std::vector<std::uint32_t> first_group_;
    std::vector<Group> groups_;
    std::unordered_map<std::pair<std::size_t, std::uint64_t>, std::uint32_t, PairIcoefHash> others_;
};

// The few trait names met so far; a linear search beats any map for five names.
struct TraitList {
    std::vector<std::string> names;
    std::size_t slot(std::string_view name)
    {
        for (std::size_t k = 0; k < names.size(); ++k)
            if (names[k] == name)
                return k;
        names.emplace_back(name);
        return names.size() - 1;
    }
};

// Sorts `order` by `less` (a strict weak order) in pieces side by side, then merges the
// pieces pairwise. Elements that compare equal may end in any order.
template <typename Less>
void parallel_sort(std::vector<std::uint32_t> &order, Less less)
{
    constexpr std::size_t MIN_PIECE = 65536;
    const std::size_t n = order.size();
    const auto pieces = static_cast<std::size_t>(parallel::thread_count(0, n / MIN_PIECE));
    if (pieces < 2) {
        std::sort(order.begin(), order.end(), less);
        return;
    }
    parallel::ThreadPool pool(static_cast<int>(pieces));
    std::vector<std::size_t> bounds(pieces + 1);
    for (std::size_t k = 0; k <= pieces; ++k)
        bounds[k] = n * k / pieces;
    pool.run(pieces, [&](std::size_t k) {
        std::sort(order.begin() + static_cast<std::ptrdiff_t>(bounds[k]),
                  order.begin() + static_cast<std::ptrdiff_t>(bounds[k + 1]), less);
    });
    std::vector<std::uint32_t> buffer(n);
    while (bounds.size() > 2) {
        const std::size_t pairs = (bounds.size() - 1) / 2;
        pool.run(pairs, [&](std::size_t k) {
            const auto at = [&](std::size_t b) { return static_cast<std::ptrdiff_t>(bounds[b]); };
            std::merge(order.begin() + at(2 * k), order.begin() + at(2 * k + 1), order.begin() + at(2 * k + 1),
                       order.begin() + at(2 * k + 2), buffer.begin() + at(2 * k), less);
        });
        // An odd last piece stays as it is.
        if ((bounds.size() - 1) % 2)
            std::copy(order.begin() + static_cast<std::ptrdiff_t>(bounds[bounds.size() - 2]), order.end(),
                      buffer.begin() + static_cast<std::ptrdiff_t>(bounds[bounds.size() - 2]));
        order.swap(buffer);
        std::vector<std::size_t> merged;
        for (std::size_t b = 0; b < bounds.size(); b += 2)
            merged.push_back(bounds[b]);
        if (merged.back() != n)
            merged.push_back(n);
        bounds.swap(merged);
    }
}

} // namespace

Table pivot_solutions(const std::vector<AttachedSolutions> &runs, const Table &icoef_pairs)
{
    const Column &ids = icoef_pairs.column(std::string_view("animal"));
    GroupIndex index(icoef_pairs.row_count());
    TraitList traits;

    // Pass 1: the group of every usable row, the trait names present and each row's
    // trait (a run's trait cells point at a few names: the last one is kept at hand).
    std::vector<std::vector<std::uint32_t>> row_group(runs.size());
    std::vector<std::vector<std::uint16_t>> row_trait(runs.size());
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const Table &t = runs[r].table;
        const auto renum = t.column(std::string_view("animal_renum")).number_data();
        const auto icoef = t.column(std::string_view("icoef")).number_data();
        const Column &tr = t.column(std::string_view("Tr"));
        auto &groups = row_group[r];
        auto &trait = row_trait[r];
        groups.assign(t.row_count(), NONE);
        trait.assign(t.row_count(), 0);
        std::string_view last;
        std::size_t last_slot = 0;
        bool have_last = false;
        // A run lists an animal's traits one after another: their group is found once.
        std::size_t last_pair = NO_ROW;
        double last_icoef = 0;
        std::uint32_t last_group = NONE;
        for (std::size_t i = 0; i < t.row_count(); ++i) {
            const std::size_t p = runs[r].pair_rows[i];
            if (p == NO_ROW || std::isnan(renum[i]) || std::isnan(icoef[i]) || tr.type_at(i) != CellType::Text)
                continue;
            if (p != last_pair || icoef[i] != last_icoef) {
                last_group = index.group_of(p, renum[i], icoef[i]);
                last_pair = p;
                last_icoef = icoef[i];
            }
            groups[i] = last_group;
            const std::string_view name = tr.text(i);
            if (!have_last || name.data() != last.data() || name.size() != last.size()) {
                last = name;
                last_slot = traits.slot(name);
                have_last = true;
                if (last_slot > UINT16_MAX)
                    throw std::length_error("too many trait names");
            }
            trait[i] = static_cast<std::uint16_t>(last_slot);
        }
    }

    // Output rows: groups in key order, groups with equal keys (one ID on two ped.icoef
    // lines under one number) merged.
    const auto &groups = index.groups();
    std::vector<std::uint32_t> order(groups.size());
    for (std::uint32_t g = 0; g < order.size(); ++g)
        order[g] = g;
    std::vector<std::string_view> key(groups.size());
    for (std::size_t g = 0; g < groups.size(); ++g)
        key[g] = ids.text(groups[g].pair_row);
    auto key_less = [&](std::uint32_t a, std::uint32_t b) {
        const std::string_view ia = key[a], ib = key[b];
        if (ia != ib)
            return ia < ib;
        if (groups[a].renum != groups[b].renum)
            return groups[a].renum < groups[b].renum;
        return groups[a].icoef < groups[b].icoef;
    };
    parallel_sort(order, key_less);
    parallel::ThreadPool pool(parallel::thread_count(0, std::max(traits.names.size(), order.size() / CHUNK)));
    // Where a new output row starts, found side by side; numbered in one pass.
    std::vector<std::uint8_t> starts(order.size());
    pool.for_chunks(order.size(), CHUNK, [&](std::size_t from, std::size_t to) {
        for (std::size_t k = from; k < to; ++k)
            starts[k] = k == 0 || key_less(order[k - 1], order[k]);
    });
    std::vector<std::uint32_t> out_row(groups.size());
    std::vector<std::size_t> first_pair;
    for (std::size_t k = 0; k < order.size(); ++k) {
        if (starts[k])
            first_pair.push_back(groups[order[k]].pair_row);
        out_row[order[k]] = static_cast<std::uint32_t>(first_pair.size() - 1);
    }
    const std::size_t rows = first_pair.size();

    // Pass 2: first non-missing solution per output row and trait, in pooled row order.
    std::vector<std::vector<double>> values(traits.names.size(), std::vector<double>(rows, NaN));
    std::vector<double> renum_out(rows), icoef_out(rows);
    for (std::size_t g = 0; g < groups.size(); ++g) {
        renum_out[out_row[g]] = groups[g].renum;
        icoef_out[out_row[g]] = groups[g].icoef;
    }
    // Every trait fills its own column: side by side, each over the pooled rows in order.
    pool.run(traits.names.size(), [&](std::size_t k) {
        std::vector<double> &column = values[k];
        for (std::size_t r = 0; r < runs.size(); ++r) {
            const auto solution = runs[r].table.column(std::string_view("Solution")).number_data();
            const auto &trait = row_trait[r];
            const auto &group = row_group[r];
            for (std::size_t i = 0; i < trait.size(); ++i) {
                if (trait[i] != k || group[i] == NONE)
                    continue;
                double &cell = column[out_row[group[i]]];
                if (std::isnan(cell))
                    cell = solution[i];
            }
        }
    });

    Table out;
    out.add_column(ids.take(first_pair));
    out.add_column(Column::from_numbers("animal_renum", std::move(renum_out)));
    out.add_column(Column::from_numbers("icoef", std::move(icoef_out)));
    std::vector<std::size_t> by_name(traits.names.size());
    for (std::size_t k = 0; k < by_name.size(); ++k)
        by_name[k] = k;
    std::sort(by_name.begin(), by_name.end(), [&](std::size_t a, std::size_t b) { return traits.names[a] < traits.names[b]; });
    for (std::size_t k : by_name)
        out.add_column(Column::from_numbers(traits.names[k], std::move(values[k])));
    return out;
}

} // namespace quellin
