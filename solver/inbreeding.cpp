// Inbreeding coefficients of the whole pedigree, generation by generation.
#include "solver/pedigree.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <memory>
#include <mutex>

namespace quellin::solver {

namespace {

// Generation depth: 0 for founders, else one more than the deeper parent. Animals of one
// depth depend only on shallower ones, so each depth is computed in parallel.
std::vector<std::vector<int32_t>> depth_layers(const Pedigree &ped)
{
    std::vector<int32_t> depth(static_cast<size_t>(ped.n) + 1, 0);
    std::vector<std::vector<int32_t>> layers;
    for (int32_t i = 1; i <= ped.n; ++i) {
        const int32_t s = ped.sire[static_cast<size_t>(i)], m = ped.dam[static_cast<size_t>(i)];
        int32_t d = 0;
        if (s > 0)
            d = std::max(d, depth[static_cast<size_t>(s)] + 1);
        if (m > 0)
            d = std::max(d, depth[static_cast<size_t>(m)] + 1);
        depth[static_cast<size_t>(i)] = d;
        if (static_cast<size_t>(d) >= layers.size())
            layers.resize(static_cast<size_t>(d) + 1);
        layers[static_cast<size_t>(d)].push_back(i);
    }
    return layers;
}

// A parent pair: F of its offspring is a(first, second) / 2. First is the sire: sires have
// many mates, so few columns serve many pairs.
struct Pair {
    int32_t first, second;
    bool operator<(const Pair &o) const { return first != o.first ? first < o.first : second < o.second; }
    bool operator==(const Pair &o) const { return first == o.first && second == o.second; }
};

// Columns a(., j) of A = T D T' for up to COLUMNS animals j at once, over the ancestors U
// of the animals involved only: one sweep from the young to the old (T' e_j), a scaling by
// D and one sweep back (T times that). Exact, and no animal is traced on its own.
class RelationshipSweeper {
public:
    static constexpr size_t COLUMNS = 16;

    // The two arrays over the pedigree are not filled here: the stamps come zeroed from the
    // system page by page as they are first touched, and a local number is read only where
    // this sweep stamped it. Filling 8 MB per thread took longer than the early generations.
    explicit RelationshipSweeper(const Pedigree &ped)
        : ped_(ped), stamp_of_(static_cast<uint32_t *>(std::calloc(static_cast<size_t>(ped.n) + 1, sizeof(uint32_t)))),
          local_(new int32_t[static_cast<size_t>(ped.n) + 1])
    {
        if (!stamp_of_)
            throw std::bad_alloc();
    }

    // value[k] = a(first, second) / 2 for pairs[begin, end), which hold at most COLUMNS
    // distinct first animals.
    void solve(const std::vector<Pair> &pairs, size_t begin, size_t end, const std::vector<double> &d,
               std::vector<double> &value)
    {
        ++stamp_;
        order_.clear();
        for (size_t k = begin; k < end; ++k) {
            collect(pairs[k].first);
            collect(pairs[k].second);
        }
        const size_t m = order_.size();
        x_.assign(m * COLUMNS, 0.0);
        size_t column = 0;
        for (size_t k = begin; k < end; ++k) {
            if (k > begin && pairs[k].first != pairs[k - 1].first)
                ++column;
            x_[static_cast<size_t>(local(pairs[k].first)) * COLUMNS + column] = 1.0;
        }
        for (size_t j = m; j-- > 0;) // young to old: parents receive half
            for (int32_t p : {ped_.sire[static_cast<size_t>(order_[j])], ped_.dam[static_cast<size_t>(order_[j])]})
                if (p > 0)
                    add_half(x_.data() + static_cast<size_t>(local(p)) * COLUMNS, x_.data() + j * COLUMNS);
        for (size_t j = 0; j < m; ++j) { // old to young: own D, plus half of each parent
            double *xj = x_.data() + j * COLUMNS;
            const double dj = d[static_cast<size_t>(order_[j])];
            for (size_t c = 0; c < COLUMNS; ++c)
                xj[c] *= dj;
            for (int32_t p : {ped_.sire[static_cast<size_t>(order_[j])], ped_.dam[static_cast<size_t>(order_[j])]})
                if (p > 0)
                    add_half(xj, x_.data() + static_cast<size_t>(local(p)) * COLUMNS);
        }
        column = 0;
        for (size_t k = begin; k < end; ++k) {
            if (k > begin && pairs[k].first != pairs[k - 1].first)
                ++column;
            value[k] = 0.5 * x_[static_cast<size_t>(local(pairs[k].second)) * COLUMNS + column];
        }
    }

private:
    static void add_half(double *to, const double *from)
    {
        for (size_t c = 0; c < COLUMNS; ++c)
            to[c] += 0.5 * from[c];
    }

    int32_t local(int32_t animal) const { return local_[static_cast<size_t>(animal)]; }

    // Depth-first, parents before offspring in order_.
    void collect(int32_t root)
    {
        if (stamp_of_[static_cast<size_t>(root)] == stamp_)
            return;
        stamp_of_[static_cast<size_t>(root)] = stamp_;
        stack_.push_back({root, 0});
        while (!stack_.empty()) {
            Frame &top = stack_.back();
            if (top.step < 2) {
                const size_t node = static_cast<size_t>(top.node);
                const int32_t p = top.step++ == 0 ? ped_.sire[node] : ped_.dam[node];
                if (p > 0 && stamp_of_[static_cast<size_t>(p)] != stamp_) {
                    stamp_of_[static_cast<size_t>(p)] = stamp_;
                    stack_.push_back({p, 0});
                }
                continue;
            }
            local_[static_cast<size_t>(top.node)] = static_cast<int32_t>(order_.size());
            order_.push_back(top.node);
            stack_.pop_back();
        }
    }

    struct Frame {
        int32_t node;
        int step;
    };
    struct Free {
        void operator()(uint32_t *p) const { std::free(p); }
    };
    const Pedigree &ped_;
    std::unique_ptr<uint32_t[], Free> stamp_of_;
    uint32_t stamp_ = 0;
    std::unique_ptr<int32_t[]> local_;
    std::vector<int32_t> order_;
    std::vector<Frame> stack_;
    std::vector<double> x_;
};

// Pieces of sorted pairs with at most COLUMNS distinct first animals each.
std::vector<std::pair<size_t, size_t>> pieces(const std::vector<Pair> &pairs)
{
    std::vector<std::pair<size_t, size_t>> out;
    for (size_t k = 0; k < pairs.size();) {
        const size_t begin = k;
        size_t firsts = 0;
        for (; k < pairs.size(); ++k)
            if (k == begin || pairs[k].first != pairs[k - 1].first)
                if (++firsts > RelationshipSweeper::COLUMNS)
                    break;
        out.emplace_back(begin, k);
    }
    return out;
}

// Sweepers are large (two arrays over the pedigree): one per thread at most, lent out.
class SweeperPool {
public:
    explicit SweeperPool(const Pedigree &ped) : ped_(ped) {}
    std::unique_ptr<RelationshipSweeper> borrow()
    {
        std::lock_guard lock(mutex_);
        if (free_.empty())
            return std::make_unique<RelationshipSweeper>(ped_);
        auto s = std::move(free_.back());
        free_.pop_back();
        return s;
    }
    void give_back(std::unique_ptr<RelationshipSweeper> s)
    {
        std::lock_guard lock(mutex_);
        free_.push_back(std::move(s));
    }

private:
    const Pedigree &ped_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<RelationshipSweeper>> free_;
};

} // namespace

Inbreeding compute_inbreeding(const Pedigree &ped, parallel::ThreadPool &pool)
{
    Inbreeding r;
    const size_t n1 = static_cast<size_t>(ped.n) + 1;
    r.f.assign(n1, 0.0);
    r.d.assign(n1, 1.0);
    auto parent_f = [&](int32_t p) { return p > 0 ? r.f[static_cast<size_t>(p)] : -1.0; };
    SweeperPool sweepers(ped);
    for (const auto &layer : depth_layers(ped)) {
        // Full sibs share F: one value per parent pair.
        std::vector<Pair> pairs;
        for (int32_t i : layer) {
            const int32_t s = ped.sire[static_cast<size_t>(i)], m = ped.dam[static_cast<size_t>(i)];
            r.d[static_cast<size_t>(i)] = 0.5 - 0.25 * (parent_f(s) + parent_f(m));
            if (s > 0 && m > 0)
                pairs.push_back({s, m});
        }
        std::sort(pairs.begin(), pairs.end());
        pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
        std::vector<double> pair_f(pairs.size());
        const auto work = pieces(pairs);
        pool.run(work.size(), [&](size_t k) {
            auto sweeper = sweepers.borrow();
            sweeper->solve(pairs, work[k].first, work[k].second, r.d, pair_f);
            sweepers.give_back(std::move(sweeper));
        });
        for (int32_t i : layer) {
            const int32_t s = ped.sire[static_cast<size_t>(i)], m = ped.dam[static_cast<size_t>(i)];
            if (s == 0 || m == 0)
                continue;
            const Pair key{s, m};
            const double f = pair_f[static_cast<size_t>(std::lower_bound(pairs.begin(), pairs.end(), key) - pairs.begin())];
            r.f[static_cast<size_t>(i)] = f;
            if (f > 1e-10)
                ++r.inbred;
        }
    }
    return r;
}

} // namespace quellin::solver
