#include "solver/pedigree.h"

#include "solver/solver_error.h"
#include "solver/text_fields.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <queue>

namespace quellin::solver {

namespace {

struct PedLine {
    int32_t animal, sire, dam;
};

} // namespace

Pedigree parse_pedigree(std::istream &in, const std::string &name)
{
    LineReader reader(in, name);
    std::vector<PedLine> lines;
    std::vector<std::string_view> fields;
    std::string_view line;
    int32_t max_id = 0;
    while (reader.next(line)) {
        split_whitespace(line, fields);
        if (fields.empty())
            continue;
        if (fields.size() < 3)
            reader.fail("expected animal, sire and dam numbers, found " + std::to_string(fields.size()) +
                        " field(s)");
        int64_t v[3];
        for (int k = 0; k < 3; ++k)
            if (!parse_int(fields[static_cast<size_t>(k)], v[k]) || v[k] < 0 || v[k] > INT32_MAX)
                reader.fail("'" + std::string(fields[static_cast<size_t>(k)]) + "' is not an animal number");
        if (v[0] == 0)
            reader.fail("animal number 0 is reserved for unknown parents");
        lines.push_back({static_cast<int32_t>(v[0]), static_cast<int32_t>(v[1]), static_cast<int32_t>(v[2])});
        max_id = std::max(max_id, static_cast<int32_t>(v[0]));
    }
    Pedigree ped;
    ped.n = max_id;
    ped.sire.assign(static_cast<size_t>(max_id) + 1, 0);
    ped.dam.assign(static_cast<size_t>(max_id) + 1, 0);
    ped.listed.assign(static_cast<size_t>(max_id) + 1, 0);
    for (size_t k = 0; k < lines.size(); ++k) {
        const PedLine &p = lines[k];
        auto &listed = ped.listed[static_cast<size_t>(p.animal)];
        if (listed)
            throw SolverError(name + ", line " + std::to_string(k + 1) + ": animal " +
                              std::to_string(p.animal) + " is listed twice");
        listed = 1;
        // Parents must come first; a link that breaks this (an ancestry loop) is dropped.
        auto keep = [&](int32_t parent) {
            if (parent == 0)
                return 0;
            if (parent >= p.animal) {
                ++ped.dropped_links;
                return 0;
            }
            return parent;
        };
        ped.sire[static_cast<size_t>(p.animal)] = keep(p.sire);
        ped.dam[static_cast<size_t>(p.animal)] = keep(p.dam);
    }
    return ped;
}

Pedigree read_pedigree(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw SolverError("pedigree file not found or not readable: " + path);
    return parse_pedigree(in, path);
}

namespace {

// Generation depth: 0 for founders, else one more than the deeper parent. Animals of one
// depth depend only on shallower ones, so each depth is computed in parallel.
std::vector<std::vector<int32_t>> depth_layers(const Pedigree &ped)
{
    std::vector<int32_t> depth(static_cast<size_t>(ped.n) + 1, 0);
    std::vector<std::vector<int32_t>> layers;
    for (int32_t i = 1; i <= ped.n; ++i) {
        int32_t s = ped.sire[static_cast<size_t>(i)], m = ped.dam[static_cast<size_t>(i)];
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

// Meuwissen and Luo: F(i) = sum over ancestors j of l(i,j)^2 d(j) - 1, ancestors taken
// youngest first from a max-heap so each one is reached with its full contribution.
class AncestorTracer {
public:
    explicit AncestorTracer(const Pedigree &ped) : ped_(ped), contribution_(static_cast<size_t>(ped.n) + 1, 0.0) {}

    double self_relationship_minus_one(int32_t s, int32_t m, const std::vector<double> &d)
    {
        // The animal itself contributes l = 1 with its d; its parents start at 0.5 each.
        double sum = 0.0;
        add(s, 0.5);
        add(m, 0.5);
        while (!heap_.empty()) {
            int32_t j = heap_.top();
            heap_.pop();
            double l = contribution_[static_cast<size_t>(j)];
            if (l == 0.0)
                continue;
            contribution_[static_cast<size_t>(j)] = 0.0;
            sum += l * l * d[static_cast<size_t>(j)];
            add(ped_.sire[static_cast<size_t>(j)], 0.5 * l);
            add(ped_.dam[static_cast<size_t>(j)], 0.5 * l);
        }
        return sum;
    }

private:
    void add(int32_t p, double amount)
    {
        if (p <= 0)
            return;
        double &c = contribution_[static_cast<size_t>(p)];
        if (c == 0.0)
            heap_.push(p);
        c += amount;
    }

    const Pedigree &ped_;
    std::vector<double> contribution_;
    std::priority_queue<int32_t> heap_;
};

} // namespace

Inbreeding compute_inbreeding(const Pedigree &ped, parallel::ThreadPool &pool)
{
    Inbreeding r;
    const size_t n1 = static_cast<size_t>(ped.n) + 1;
    r.f.assign(n1, 0.0);
    r.d.assign(n1, 1.0);
    auto parent_f = [&](int32_t p) { return p > 0 ? r.f[static_cast<size_t>(p)] : -1.0; };
    // One tracer per thread at most: each piece of work borrows a free one.
    std::vector<std::unique_ptr<AncestorTracer>> free_tracers;
    std::mutex tracer_mutex;
    auto borrow = [&] {
        std::lock_guard lock(tracer_mutex);
        if (free_tracers.empty())
            return std::make_unique<AncestorTracer>(ped);
        auto t = std::move(free_tracers.back());
        free_tracers.pop_back();
        return t;
    };
    auto give_back = [&](std::unique_ptr<AncestorTracer> t) {
        std::lock_guard lock(tracer_mutex);
        free_tracers.push_back(std::move(t));
    };
    for (const auto &layer : depth_layers(ped)) {
        // Full sibs share F; trace one animal per parent pair.
        std::map<std::pair<int32_t, int32_t>, size_t> pair_index;
        std::vector<std::pair<int32_t, int32_t>> pairs;
        std::vector<size_t> pair_of(layer.size(), SIZE_MAX);
        for (size_t k = 0; k < layer.size(); ++k) {
            int32_t i = layer[k], s = ped.sire[static_cast<size_t>(i)], m = ped.dam[static_cast<size_t>(i)];
            r.d[static_cast<size_t>(i)] = 0.5 - 0.25 * (parent_f(s) + parent_f(m));
            if (s == 0 || m == 0)
                continue;
            auto [it, fresh] = pair_index.emplace(std::make_pair(std::min(s, m), std::max(s, m)), pairs.size());
            if (fresh)
                pairs.emplace_back(s, m);
            pair_of[k] = it->second;
        }
        std::vector<double> pair_f(pairs.size());
        pool.for_chunks(pairs.size(), 64, [&](size_t begin, size_t end) {
            auto tracer = borrow();
            for (size_t p = begin; p < end; ++p) {
                // F(i) = sum - 1 with the animal's own term d(i) = 0.5 - 0.25 (F(s) + F(m)) included.
                auto [s, m] = pairs[p];
                double own = 0.5 - 0.25 * (parent_f(s) + parent_f(m));
                pair_f[p] = tracer->self_relationship_minus_one(s, m, r.d) + own - 1.0;
            }
            give_back(std::move(tracer));
        });
        for (size_t k = 0; k < layer.size(); ++k) {
            if (pair_of[k] == SIZE_MAX)
                continue;
            double f = pair_f[pair_of[k]];
            r.f[static_cast<size_t>(layer[k])] = f;
            if (f > 1e-10)
                ++r.inbred;
        }
    }
    return r;
}

} // namespace quellin::solver
