#include "kinship/pedigree.h"

#include "kinship/kinship_sweep.h"
#include "parallel/run_threads.h"
#include "parallel/thread_count.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

namespace quellin {

namespace {

constexpr double PENDING = std::numeric_limits<double>::quiet_NaN();

int thread_count(int wanted, std::size_t work)
{
    return parallel::thread_count(wanted, work);
}

std::vector<int> lookup(const ParentMap &map, const std::vector<std::string> &ids)
{
    std::vector<int> out;
    out.reserve(ids.size());
    for (const std::string &id : ids) {
        const auto index = map.find(id);
        out.push_back(index ? *index : ParentMap::UNKNOWN);
    }
    return out;
}

} // namespace

Pedigree::Pedigree(ParentMap parents, int depth_limit)
    : parents_(std::move(parents)), recursion_(parents_, depth_limit)
{
}

std::optional<int> Pedigree::_index(MaybeId id) const
{
    return id ? parents_.find(*id) : std::nullopt;
}

std::pair<std::optional<std::string>, std::optional<std::string>> Pedigree::get_parents(MaybeId id) const
{
    const auto index = _index(id);
    if (!index || !parents_.is_key(*index))
        return {};
    auto name = [this](int p) { return p == ParentMap::UNKNOWN ? std::nullopt : std::optional<std::string>(parents_.name(p)); };
    return {name(parents_.sire(*index)), name(parents_.dam(*index))};
}

void Pedigree::clear_F_memo()
{
    f_memo_.clear();
    recursion_.clear_F_memo();
}

void Pedigree::clear_phi_memo()
{
    phi_memo_.clear();
    recursion_.clear_phi_memo();
}

double Pedigree::F(MaybeId id)
{
    const auto index = _index(id);
    if (!index)
        return 0.0;
    if (const auto it = f_memo_.find(*index); it != f_memo_.end())
        return it->second;
    const double f = individual_F({*index}).front();
    f_memo_[*index] = f;
    return f;
}

double Pedigree::phi(MaybeId a, MaybeId b)
{
    if (!a || !b)
        return 0.0;
    const auto ia = _index(a);
    const auto ib = _index(b);
    if (!ia || !ib) // a founder unknown to the pedigree is related only to itself
        return *a == *b ? 0.5 : 0.0;
    const std::uint64_t key = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(*ia)) << 32) | static_cast<std::uint32_t>(*ib);
    if (const auto it = phi_memo_.find(key); it != phi_memo_.end())
        return it->second;
    const KinshipGrid grid = kinship_grid({std::string(*a)}, {std::string(*b)}, 1);
    if (grid.depth_error)
        throw DepthError();
    phi_memo_[key] = grid.kinship.front();
    return grid.kinship.front();
}

// The recursion nests at most g(i) + g(j) + 1 evaluations for phi(i, j) and g(s) + g(d) + 2
// for F of an animal with parents s and d (g: generation numbers; every level opens up an
// animal into a parent of smaller number). Within the limit the sweep gives the same value
// at any depth; beyond it, and on loops, the literal recursion decides, counting its depth:
// it ends in the depth error after at most `limit` levels, so a deep pedigree is refused
// quickly instead of numbering (quadratically) an ancestry deeper than the limit.
bool Pedigree::_phi_needs_recursion(int a, int b)
{
    const std::vector<int> &gen = recursion_.generations();
    if (a == ParentMap::UNKNOWN || b == ParentMap::UNKNOWN)
        return false;
    const long long ga = gen[static_cast<std::size_t>(a)], gb = gen[static_cast<std::size_t>(b)];
    return ga == LOOPED_GENERATION || gb == LOOPED_GENERATION || ga + gb + 1 > recursion_.depth_limit();
}

bool Pedigree::_F_needs_recursion(int a)
{
    const std::vector<int> &gen = recursion_.generations();
    const long long g = gen[static_cast<std::size_t>(a)];
    if (g == LOOPED_GENERATION || g >= recursion_.depth_limit())
        return true;
    const int s = parents_.sire(a), d = parents_.dam(a);
    return s != ParentMap::UNKNOWN && d != ParentMap::UNKNOWN
        && gen[static_cast<std::size_t>(s)] + gen[static_cast<std::size_t>(d)] + 2LL > recursion_.depth_limit();
}

bool Pedigree::_too_deep_to_number(int a)
{
    const std::vector<int> &gen = recursion_.generations();
    return a != ParentMap::UNKNOWN && gen[static_cast<std::size_t>(a)] >= recursion_.depth_limit();
}

std::vector<double> Pedigree::individual_F(const std::vector<int> &animals)
{
    std::vector<int> swept;
    for (const int a : animals)
        if (!_F_needs_recursion(a))
            swept.push_back(a);
    const AncestryOrder order = order_ancestry(parents_, swept, true);
    std::vector<double> out;
    out.reserve(animals.size());
    for (const int a : animals) {
        if (_F_needs_recursion(a))
            out.push_back(recursion_.F(a));
        else
            out.push_back(order.f[static_cast<std::size_t>(order.local(a))]);
    }
    return out;
}

KinshipGrid Pedigree::kinship_grid(const std::vector<std::string> &sires, const std::vector<std::string> &dams,
                                   int threads)
{
    const std::vector<int> sire_index = lookup(parents_, sires);
    const std::vector<int> dam_index = lookup(parents_, dams);
    std::vector<int> targets;
    for (const std::vector<int> *list : {&sire_index, &dam_index})
        for (const int x : *list)
            if (!_too_deep_to_number(x))
                targets.push_back(x);
    const AncestryOrder order = order_ancestry(parents_, targets);
    // Pairs the sweep may not answer: on a loop, or deep enough to reach the depth limit.
    std::vector<char> recursive(sires.size() * dams.size(), 0);
    for (std::size_t r = 0; r < sires.size(); ++r)
        for (std::size_t j = 0; j < dams.size(); ++j)
            recursive[r * dams.size() + j] = _phi_needs_recursion(sire_index[r], dam_index[j]);

    std::vector<int> sire_local(sires.size());
    for (std::size_t r = 0; r < sires.size(); ++r)
        sire_local[r] = _too_deep_to_number(sire_index[r]) ? AncestryOrder::LOOPED : order.local(sire_index[r]);
    std::vector<int> dam_local(dams.size());
    int last = 0;
    for (std::size_t j = 0; j < dams.size(); ++j) {
        dam_local[j] = _too_deep_to_number(dam_index[j]) ? AncestryOrder::LOOPED : order.local(dam_index[j]);
        last = std::max(last, dam_local[j]);
    }

    KinshipGrid grid;
    const std::size_t n_dams = dams.size();
    grid.kinship.assign(sires.size() * n_dams, 0.0);
    std::atomic<std::size_t> next{0};
    auto worker = [&]() {
        ColumnSweep sweep(order);
        for (std::size_t r = next++; r < sires.size(); r = next++) {
            double *row = grid.kinship.data() + r * n_dams;
            const int b = sire_local[r];
            if (sire_index[r] == ParentMap::UNKNOWN) { // not in the pedigree: a lone founder
                for (std::size_t j = 0; j < n_dams; ++j)
                    row[j] = sires[r] == dams[j] ? 0.5 : 0.0;
                continue;
            }
            if (b == AncestryOrder::LOOPED) {
                std::fill(row, row + n_dams, PENDING);
                continue;
            }
            sweep.compute(b, last);
            for (std::size_t j = 0; j < n_dams; ++j) {
                const int d = dam_local[j];
                row[j] = d == AncestryOrder::LOOPED || recursive[r * n_dams + j] ? PENDING
                         : d == 0                                               ? 0.0
                                                                                : 0.5 * sweep.relationship(d);
            }
        }
    };
    const int n_threads = thread_count(threads, sires.size());
    parallel::run_threads(static_cast<std::size_t>(n_threads), [&worker](std::size_t) { worker(); });

    // Pairs touching a loop of ancestry or too deep for the sweep, in computation order, by
    // the literal recursion.
    for (std::size_t k = 0; k < grid.kinship.size(); ++k) {
        if (!std::isnan(grid.kinship[k]))
            continue;
        try {
            grid.kinship[k] = recursion_.phi(sire_index[k / n_dams], dam_index[k % n_dams]);
        } catch (const DepthError &) {
            grid.kinship.resize(k);
            grid.depth_error = true;
            break;
        }
    }
    return grid;
}

} // namespace quellin
