/*
 * Marks litters greedily until the group's quota is full. The litters are split by whether they
 * have an expected index, each part is sorted, and each is walked twice: first for boars not yet
 * used, then for the litters passed over. One picker carries the quota, marks and used boars
 * through all four walks, so their order sets the priority.
 */
#include "tools/intact_male/select_group.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <set>

namespace quellin {

// Seven litters give 2.1, so 2; three give 0.9, which the minimum raises to 1. Zero litters also
// give 1, which is why select_group handles an empty group itself.
std::size_t group_quota(std::size_t litters)
{
    const auto whole = static_cast<std::size_t>(std::floor(static_cast<double>(litters) * SELECTION_SHARE));
    return std::max<std::size_t>(whole, 1);
}

namespace {

// Holds a reference to the caller's litters, so it must not outlive them. `count` equals the
// number of true entries in `taken`.
struct Picker {
    const std::vector<GroupLitter> &litters;
    std::size_t quota;
    std::vector<bool> taken;
    std::set<std::string> used_keys;
    std::size_t count = 0;

    bool full() const { return count >= quota; }
    void take(std::size_t i)
    {
        taken[i] = true;
        used_keys.insert(litters[i].boar_key);
        ++count;
    }
    // One walk over `order`: with `fresh_boars_only` a litter whose boar is used is skipped.
    void walk(const std::vector<std::size_t> &order, bool fresh_boars_only)
    {
        for (std::size_t i : order) {
            // Checked before every pick, so the quota is never exceeded and later walks end at
            // once when it is full.
            if (full())
                return;
            if (taken[i] || (fresh_boars_only && used_keys.count(litters[i].boar_key)))
                continue;
            take(i);
        }
    }
};

} // namespace

std::vector<bool> select_group(const std::vector<GroupLitter> &litters)
{
    Picker picker{litters, group_quota(litters.size()), std::vector<bool>(litters.size(), false), {}};
    if (litters.empty())
        return picker.taken;

    // Positions are sorted instead of the litters, so the returned marks still line up with the
    // input order.
    std::vector<std::size_t> with_index;
    std::vector<std::size_t> without_index;
    for (std::size_t i = 0; i < litters.size(); ++i)
        (litters[i].expected_index ? with_index : without_index).push_back(i);

    std::stable_sort(with_index.begin(), with_index.end(), [&litters](std::size_t a, std::size_t b) {
        const double ea = *litters[a].expected_index;
        const double eb = *litters[b].expected_index;
        if (ea != eb)
            return ea > eb;
        return litters[a].due_date < litters[b].due_date;
    });
    // With quota 2 and best litters 120 (boar A), 118 (A) and 110 (B), this walk marks 120 and
    // 110. The next walk would return to 118 only if a place were left.
    picker.walk(with_index, true);
    picker.walk(with_index, false);

    std::stable_sort(without_index.begin(), without_index.end(), [&litters](std::size_t a, std::size_t b) {
        return litters[a].due_date < litters[b].due_date;
    });
    // Boars used by indexed litters still count as used here.
    picker.walk(without_index, true);
    picker.walk(without_index, false);
    return picker.taken;
}

} // namespace quellin
