#include "kinship/kinship_sweep.h"

#include "pedigree/inbreeding.h"

#include <algorithm>

namespace quellin {

namespace {

enum : std::uint8_t { UNSEEN, OPEN, CLEAN, LOOPED };

// Depth-first search upwards without recursion; post-order gives parents first. A parent
// still open is on the current path: the path is a loop, and every animal finished with a
// looped parent is looped too.
void visit(const ParentMap &parents, int start, std::vector<std::uint8_t> &state, std::vector<int> &post)
{
    if (state[static_cast<std::size_t>(start)] != UNSEEN)
        return;
    std::vector<std::pair<int, int>> stack{{start, 0}}; // animal, next parent slot
    state[static_cast<std::size_t>(start)] = OPEN;
    while (!stack.empty()) {
        auto &[x, slot] = stack.back();
        if (slot < 2) {
            const int p = slot == 0 ? parents.sire(x) : parents.dam(x);
            ++slot;
            if (p != ParentMap::UNKNOWN && state[static_cast<std::size_t>(p)] == UNSEEN) {
                state[static_cast<std::size_t>(p)] = OPEN;
                stack.emplace_back(p, 0);
            }
            continue;
        }
        bool looped = false;
        for (const int p : {parents.sire(x), parents.dam(x)})
            if (p != ParentMap::UNKNOWN && state[static_cast<std::size_t>(p)] != CLEAN)
                looped = true; // open (on the path) or looped
        state[static_cast<std::size_t>(x)] = looped ? LOOPED : CLEAN;
        if (!looped)
            post.push_back(x);
        stack.pop_back();
    }
}

} // namespace

AncestryOrder order_ancestry(const ParentMap &parents, const std::vector<int> &targets, bool by_generation)
{
    const auto n = static_cast<std::size_t>(parents.size());
    std::vector<std::uint8_t> state(n, UNSEEN);
    std::vector<int> post;
    for (const int t : targets)
        if (t >= 0)
            visit(parents, t, state, post);
    if (by_generation) {
        // Founders first, then each generation: the inbreeding sweeps then find full sibs
        // and mates side by side, which the depth-first order scatters over a whole herd.
        std::vector<int> generation(n, 0);
        for (const int x : post) {
            int g = 0;
            for (const int p : {parents.sire(x), parents.dam(x)})
                if (p != ParentMap::UNKNOWN)
                    g = std::max(g, generation[static_cast<std::size_t>(p)] + 1);
            generation[static_cast<std::size_t>(x)] = g;
        }
        std::stable_sort(post.begin(), post.end(), [&generation](int a, int b) {
            return generation[static_cast<std::size_t>(a)] < generation[static_cast<std::size_t>(b)];
        });
    }

    AncestryOrder out;
    out.local_of.assign(n, 0);
    for (std::size_t i = 0; i < n; ++i)
        if (state[i] == LOOPED)
            out.local_of[i] = AncestryOrder::LOOPED;
    out.animal_of.reserve(post.size() + 1);
    out.animal_of.push_back(-1);
    for (const int x : post) {
        out.local_of[static_cast<std::size_t>(x)] = static_cast<int>(out.animal_of.size());
        out.animal_of.push_back(x);
    }
    const int m = out.m();
    out.sire.assign(static_cast<std::size_t>(m) + 1, 0);
    out.dam.assign(static_cast<std::size_t>(m) + 1, 0);
    for (int k = 1; k <= m; ++k) {
        const int a = out.animal_of[static_cast<std::size_t>(k)];
        out.sire[static_cast<std::size_t>(k)] = out.local(parents.sire(a));
        out.dam[static_cast<std::size_t>(k)] = out.local(parents.dam(a));
    }
    if (m > 0) {
        InbreedingResult fd = compute_inbreeding(m, out.sire, out.dam, 0, [](const QString &) {});
        out.f = std::move(fd.f);
        out.d = std::move(fd.d);
        out.f[0] = 0.0;
    } else {
        out.f.assign(1, 0.0);
        out.d.assign(1, 0.0);
    }
    return out;
}

std::vector<int> generation_numbers(const ParentMap &parents)
{
    const auto n = static_cast<std::size_t>(parents.size());
    std::vector<std::uint8_t> state(n, UNSEEN);
    std::vector<int> post;
    for (int x = 0; x < parents.size(); ++x)
        visit(parents, x, state, post);
    std::vector<int> gen(n, LOOPED_GENERATION);
    auto of = [&gen](int p) { return p == ParentMap::UNKNOWN ? 0 : gen[static_cast<std::size_t>(p)]; };
    for (const int x : post) // parents first
        gen[static_cast<std::size_t>(x)] = 1 + std::max(of(parents.sire(x)), of(parents.dam(x)));
    return gen;
}

ColumnSweep::ColumnSweep(const AncestryOrder &order)
    : order_(order), u_(static_cast<std::size_t>(order.m()) + 1, 0.0), w_(static_cast<std::size_t>(order.m()) + 1, 0.0)
{
}

void ColumnSweep::compute(int b, int last)
{
    // Clear what the previous column wrote; w_[0] (unknown parent) stays 0.
    std::fill(w_.begin() + lo_, w_.begin() + std::max(lo_, hi_ + 1), 0.0);
    const int *sire = order_.sire.data();
    const int *dam = order_.dam.data();
    double *u = u_.data();
    double *w = w_.data();
    // Upward: u = L' e_b, non-zero only on b's ancestors.
    u[b] = 1.0;
    int lo = b;
    for (int k = b; k >= 1; --k) {
        const double x = u[k];
        if (x == 0.0)
            continue;
        lo = k;
        u[sire[k]] += 0.5 * x;
        u[dam[k]] += 0.5 * x;
    }
    u[0] = 0.0;
    // Downward: w = L D u.
    const double *d = order_.d.data();
    const int hi = std::max(last, b);
    for (int k = lo; k <= hi; ++k) {
        w[k] = d[k] * u[k] + 0.5 * (w[sire[k]] + w[dam[k]]);
    }
    std::fill(u_.begin() + lo, u_.begin() + b + 1, 0.0);
    lo_ = lo;
    hi_ = hi;
}

} // namespace quellin
