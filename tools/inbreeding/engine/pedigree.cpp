/*
 * Answers questions about parents, inbreeding and kinship for animals given by name or index.
 * Names become indices first, then order_ancestry prepares the ancestry of the animals asked for;
 * those it marks LOOPED go to recursion_ instead. F and phi are single, memoised questions put to
 * individual_F and kinship_grid. kinship_grid fills its rows on several threads and settles the
 * looped pairs afterwards on the calling thread.
 */
#include "tools/inbreeding/engine/pedigree.h"

#include "tools/inbreeding/engine/kinship_sweep.h"
#include "parallel/thread_count.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

namespace quellin {

namespace {

// Marks a grid cell left for the recursion. NaN is unequal even to itself, so it has to be found
// with std::isnan.
constexpr double PENDING = std::numeric_limits<double>::quiet_NaN();

int thread_count(int wanted, std::size_t work)
{
    return parallel::thread_count(wanted, work);
}

// Ids that are not found keep their place as UNKNOWN, so results line up with ids by position.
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

// recursion_ is built from the member, as the parameter has been moved from by then; parents_ must
// therefore be declared before it.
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
    // Both levels have to be cleared, or one would go on serving old values.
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
    // The first index fills the upper 32 bits and the second the lower, so (3, 5) and (5, 3) are
    // separate entries. The casts through uint32 keep a sign from spreading into the upper half.
    const std::uint64_t key = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(*ia)) << 32) | static_cast<std::uint32_t>(*ib);
    if (const auto it = phi_memo_.find(key); it != phi_memo_.end())
        return it->second;
    const KinshipGrid grid = kinship_grid({std::string(*a)}, {std::string(*b)}, 1);
    // Must be tested before front(): after a depth error this grid of one cell is empty. Throwing
    // here also keeps the failed pair out of the memo.
    if (grid.depth_error)
        throw DepthError();
    phi_memo_[key] = grid.kinship.front();
    return grid.kinship.front();
}

std::vector<double> Pedigree::individual_F(const std::vector<int> &animals)
{
    const AncestryOrder order = order_ancestry(parents_, animals, true);
    std::vector<double> out;
    out.reserve(animals.size());
    for (const int a : animals) {
        const int local = order.local(a);
        // LOOPED is no position in order.f, so it has to be caught before the indexing.
        if (local == AncestryOrder::LOOPED)
            out.push_back(recursion_.F(a));
        else
            out.push_back(order.f[static_cast<std::size_t>(local)]);
    }
    return out;
}

// The result is stored row by row: sire r and dam j sit at r * dams.size() + j.
KinshipGrid Pedigree::kinship_grid(const std::vector<std::string> &sires, const std::vector<std::string> &dams,
                                   int threads)
{
    const std::vector<int> sire_index = lookup(parents_, sires);
    const std::vector<int> dam_index = lookup(parents_, dams);
    std::vector<int> targets = sire_index;
    targets.insert(targets.end(), dam_index.begin(), dam_index.end());
    const AncestryOrder order = order_ancestry(parents_, targets);

    std::vector<int> dam_local(dams.size());
    // The highest dam position; no relationship beyond it is read from a sweep.
    int last = 0;
    for (std::size_t j = 0; j < dams.size(); ++j) {
        dam_local[j] = order.local(dam_index[j]);
        last = std::max(last, dam_local[j]);
    }

    KinshipGrid grid;
    const std::size_t n_dams = dams.size();
    grid.kinship.assign(sires.size() * n_dams, 0.0);
    std::atomic<std::size_t> next{0};
    auto worker = [&]() {
        ColumnSweep sweep(order);
        // The atomic counter gives each row to one thread only, so the threads write to separate
        // cells without a lock. Each has its own sweep and shares only the constant order.
        for (std::size_t r = next++; r < sires.size(); r = next++) {
            double *row = grid.kinship.data() + r * n_dams;
            const int b = order.local(sire_index[r]);
            if (sire_index[r] == ParentMap::UNKNOWN) { // not in the pedigree: a lone founder
                // Names are compared because ids that were not found all share the index UNKNOWN.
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
                // Kinship is half the relationship: 0.5 becomes 0.25.
                row[j] = d == AncestryOrder::LOOPED ? PENDING : d == 0 ? 0.0 : 0.5 * sweep.relationship(d);
            }
        }
    };
    const int n_threads = thread_count(threads, sires.size());
    std::vector<std::thread> pool;
    // Counts from 1 because the calling thread works too: four threads means three started here.
    for (int t = 1; t < n_threads; ++t)
        pool.emplace_back(worker);
    worker();
    for (std::thread &t : pool)
        t.join();

    // Pairs touching a loop of ancestry, in computation order, by the literal recursion.
    for (std::size_t k = 0; k < grid.kinship.size(); ++k) {
        if (!std::isnan(grid.kinship[k]))
            continue;
        try {
            // With three dams, cell 7 is sire 2 and dam 1.
            grid.kinship[k] = recursion_.phi(sire_index[k / n_dams], dam_index[k % n_dams]);
        } catch (const DepthError &) {
            // Cuts the grid at the failing cell, so what remains holds finished values and no
            // PENDING.
            grid.kinship.resize(k);
            grid.depth_error = true;
            break;
        }
    }
    return grid;
}

} // namespace quellin
