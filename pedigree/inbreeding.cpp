/*
 * Computes the inbreeding coefficient F and the diagonal d of D for the animals in number order.
 * Animals with the same two parents form a family, which is solved once. A family joins the
 * pending list when its later-numbered parent has its F and d; the list is solved in one batch
 * when an animal needs a value that is not there yet. ChunkRunner splits the batch by sire and
 * hands the chunks to RelationshipSweeper, which reads d through a reference to the result being
 * filled. All of this relies on parents being numbered before their offspring, so check_order()
 * runs first.
 */
#include "pedigree/inbreeding.h"

#include "core/number_format.h"
#include "parallel/run_threads.h"
#include "parallel/thread_count.h"

#include <QElapsedTimer>
#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <cmath>
#include <cstdint>
#include <limits>

namespace quellin {

namespace {

// F of an animal is half the relationship of its parents, so full sibs share one value.
// Relationships come from A = L D L': for a sire s, the column A e_s over the ancestors U
// of s and its mates is one upward sweep (L' e_s), a scaling by D and one downward sweep
// (L times that). Several sires share a sweep over the union of their ancestors. This is
// exact and gives the numbers of Meuwissen and Luo's trace without tracing each animal.
constexpr int COLUMNS = 8;

// ready holds the families grouped by the larger of their two parent numbers; ready_start[p] and
// ready_start[p + 1] bound the group of number p.
struct Families {
    std::vector<int> of_animal;   // by number; -1 unless both parents are known
    std::vector<int> sire, dam;   // by family, sorted by (sire, dam)
    std::vector<int> ready_start; // by number + 1: families whose parents are all <= that number
    std::vector<int> ready;
};

// Sorted keys without duplicates make a family's index its rank by sire, then dam. A counting sort
// then builds the ready groups. With n = 4, where 3 and 4 are both offspring of 1 and 2, there is
// one family, ready_start is 0 0 0 1 1 1, and number 2 lists family 0.
Families group_families(int n, const std::vector<int> &sire, const std::vector<int> &dam)
{
    std::vector<std::uint64_t> keys;
    for (int i = 1; i <= n; ++i)
        if (sire[i] > 0 && dam[i] > 0)
            keys.push_back((static_cast<std::uint64_t>(sire[i]) << 32) | static_cast<std::uint32_t>(dam[i]));
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());

    Families fam;
    fam.sire.resize(keys.size());
    fam.dam.resize(keys.size());
    // n + 2 entries, because the main loop reads ready_start[n + 1] for the last animal.
    fam.ready_start.assign(static_cast<std::size_t>(n) + 2, 0);
    for (std::size_t f = 0; f < keys.size(); ++f) {
        fam.sire[f] = static_cast<int>(keys[f] >> 32);
        fam.dam[f] = static_cast<int>(keys[f] & 0xffffffffu);
        ++fam.ready_start[static_cast<std::size_t>(std::max(fam.sire[f], fam.dam[f])) + 1];
    }
    for (std::size_t k = 1; k < fam.ready_start.size(); ++k)
        fam.ready_start[k] += fam.ready_start[k - 1];
    fam.ready.resize(keys.size());
    std::vector<int> fill(fam.ready_start.begin(), fam.ready_start.end() - 1);
    for (std::size_t f = 0; f < keys.size(); ++f)
        fam.ready[static_cast<std::size_t>(fill[static_cast<std::size_t>(std::max(fam.sire[f], fam.dam[f]))]++)] = static_cast<int>(f);

    fam.of_animal.assign(static_cast<std::size_t>(n) + 1, -1);
    for (int i = 1; i <= n; ++i) {
        if (sire[i] > 0 && dam[i] > 0) {
            const std::uint64_t key = (static_cast<std::uint64_t>(sire[i]) << 32) | static_cast<std::uint32_t>(dam[i]);
            fam.of_animal[i] = static_cast<int>(std::lower_bound(keys.begin(), keys.end(), key) - keys.begin());
        }
    }
    return fam;
}

// Holds the scratch arrays for one chunk at a time, so threads must not share an object. stamp_
// tells which entries of stamp_of_ belong to the current chunk, so the arrays sized by animal
// number need no clearing in between.
class RelationshipSweeper {
public:
    RelationshipSweeper(int n, const std::vector<int> &sire, const std::vector<int> &dam, const std::vector<double> &d)
        : sire_(sire), dam_(dam), d_(d), stamp_of_(static_cast<std::size_t>(n) + 1, 0), local_(static_cast<std::size_t>(n) + 1, -1)
    {
    }

    // Fills value[f] = F of the offspring of family f for pending[begin, end), whose
    // families have at most COLUMNS distinct sires.
    void solve_chunk(const std::vector<int> &pending, std::size_t begin, std::size_t end, const Families &fam,
                     std::vector<double> &value);

private:
    // Adds root and its ancestors to order_, parents first, by a depth-first walk with its own
    // stack, so a deep pedigree does not use up the call stack. A node is stamped when pushed,
    // which keeps it from entering twice. step counts the parents already looked at; at 2 the node
    // is finished and gets its row number.
    void collect(int root)
    {
        if (stamp_of_[static_cast<std::size_t>(root)] == stamp_)
            return;
        stamp_of_[static_cast<std::size_t>(root)] = stamp_;
        stack_.push_back({root, 0});
        while (!stack_.empty()) {
            Frame &top = stack_.back();
            if (top.step < 2) {
                const int p = top.step == 0 ? sire_[static_cast<std::size_t>(top.node)] : dam_[static_cast<std::size_t>(top.node)];
                // Must come before push_back, which may move the frames and leave top dangling.
                ++top.step;
                if (p > 0 && stamp_of_[static_cast<std::size_t>(p)] != stamp_) {
                    stamp_of_[static_cast<std::size_t>(p)] = stamp_;
                    stack_.push_back({p, 0});
                }
                continue;
            }
            local_[static_cast<std::size_t>(top.node)] = static_cast<int>(order_.size());
            order_.push_back(top.node);
            stack_.pop_back();
        }
    }

    // Take founders 1 and 2, their offspring 3 and 4, and the family (3, 4): order_ is 1 2 3 4 and
    // d is 1, 1, 0.5, 0.5. Row 3 starts at 1, and the upward sweep gives rows 1 and 2 the value
    // 0.5. The downward sweep leaves those two, makes row 3 0.5 + 0.25 + 0.25 = 1 and row 4 0.25 +
    // 0.25 = 0.5, so F is 0.25.
    void solve_chunk_impl(const std::vector<int> &pending, std::size_t begin, std::size_t end, const Families &fam,
                          std::vector<double> &value)
    {
        ++stamp_;
        order_.clear();
        for (std::size_t k = begin; k < end; ++k) {
            const auto f = static_cast<std::size_t>(pending[k]);
            collect(fam.sire[f]);
            collect(fam.dam[f]);
        }
        // Post-order: every parent precedes its offspring.
        const std::size_t m = order_.size();
        local_sire_.resize(m);
        local_dam_.resize(m);
        for (std::size_t j = 0; j < m; ++j) {
            const auto v = static_cast<std::size_t>(order_[j]);
            // A known parent of a member is itself a member, so its local_ entry is current;
            // entries of non-members may be left over from earlier chunks.
            local_sire_[j] = sire_[v] > 0 ? local_[static_cast<std::size_t>(sire_[v])] : -1;
            local_dam_[j] = dam_[v] > 0 ? local_[static_cast<std::size_t>(dam_[v])] : -1;
        }
        // One row per member, one column per distinct sire; unused columns stay zero through both
        // sweeps.
        x_.assign(m * COLUMNS, 0.0);
        int column = -1;
        int last = -1;
        for (std::size_t k = begin; k < end; ++k) {
            const int s = fam.sire[static_cast<std::size_t>(pending[k])];
            // Families of one sire have to be adjacent, or the sire would take a second column and
            // the count could pass COLUMNS.
            if (s != last) {
                ++column;
                last = s;
                x_[static_cast<std::size_t>(local_[static_cast<std::size_t>(s)]) * COLUMNS + static_cast<std::size_t>(column)] = 1.0;
            }
        }
        // Upward: contributions of each ancestor to the sires (L' e_s).
        for (std::size_t j = m; j-- > 0;) {
            // Offspring come after their parents in order_, so this row is complete before half of
            // it is passed up.
            const double *xj = &x_[j * COLUMNS];
            for (const int p : {local_sire_[j], local_dam_[j]}) {
                if (p < 0)
                    continue;
                double *xp = &x_[static_cast<std::size_t>(p) * COLUMNS];
                for (int c = 0; c < COLUMNS; ++c)
                    xp[c] += 0.5 * xj[c];
            }
        }
        // Downward: relationship of every member of U with the sires.
        for (std::size_t j = 0; j < m; ++j) {
            // This row still holds its upward sum, while its parents' rows are already final.
            double *xj = &x_[j * COLUMNS];
            const double dj = d_[static_cast<std::size_t>(order_[j])];
            for (int c = 0; c < COLUMNS; ++c)
                xj[c] *= dj;
            for (const int p : {local_sire_[j], local_dam_[j]}) {
                if (p < 0)
                    continue;
                const double *xp = &x_[static_cast<std::size_t>(p) * COLUMNS];
                for (int c = 0; c < COLUMNS; ++c)
                    xj[c] += 0.5 * xp[c];
            }
        }
        // Repeats the numbering used when the ones were set, so a family reads its own sire's
        // column.
        column = -1;
        last = -1;
        for (std::size_t k = begin; k < end; ++k) {
            const auto f = static_cast<std::size_t>(pending[k]);
            if (fam.sire[f] != last) {
                ++column;
                last = fam.sire[f];
            }
            const auto dam_local = static_cast<std::size_t>(local_[static_cast<std::size_t>(fam.dam[f])]);
            value[f] = 0.5 * x_[dam_local * COLUMNS + static_cast<std::size_t>(column)];
        }
    }

    struct Frame {
        int node;
        int step;
    };
    const std::vector<int> &sire_;
    const std::vector<int> &dam_;
    const std::vector<double> &d_;
    std::vector<unsigned> stamp_of_;
    unsigned stamp_ = 0;
    std::vector<int> local_;
    std::vector<int> order_;
    std::vector<Frame> stack_;
    std::vector<int> local_sire_, local_dam_;
    std::vector<double> x_;
};

void RelationshipSweeper::solve_chunk(const std::vector<int> &pending, std::size_t begin, std::size_t end,
                                      const Families &fam, std::vector<double> &value)
{
    solve_chunk_impl(pending, begin, end, fam, value);
}

// Chunks of pending families (sorted by sire), each with at most COLUMNS sires.
std::vector<std::pair<std::size_t, std::size_t>> chunks_of(const std::vector<int> &pending, const Families &fam)
{
    std::vector<std::pair<std::size_t, std::size_t>> out;
    std::size_t k = 0;
    while (k < pending.size()) {
        const std::size_t begin = k;
        int sires = 0;
        int last = -1;
        while (k < pending.size()) {
            const int s = fam.sire[static_cast<std::size_t>(pending[k])];
            if (s != last) {
                // Stops only where the sire changes, so one sire's families stay together; 20
                // sires give chunks of 8, 8 and 4 sires.
                if (sires == COLUMNS)
                    break;
                ++sires;
                last = s;
            }
            ++k;
        }
        out.emplace_back(begin, k);
    }
    return out;
}

// Chunks are independent (they read d of earlier animals, write their own families), so
// large batches are shared among threads, each with its own scratch.
class ChunkRunner {
public:
    ChunkRunner(int n, const std::vector<int> &sire, const std::vector<int> &dam, const std::vector<double> &d)
        : n_(n), sire_(sire), dam_(dam), d_(d)
    {
        threads_ = n >= 20000 ? parallel::thread_count() : 1;
    }

    void solve(const std::vector<int> &pending, const Families &fam, std::vector<double> &value)
    {
        const auto chunks = chunks_of(pending, fam);
        const int workers = std::min<int>(threads_, static_cast<int>(chunks.size()));
        // Sweepers are kept for later batches, since each holds two arrays of n + 1 entries.
        while (static_cast<int>(sweepers_.size()) < std::max(1, workers))
            sweepers_.push_back(std::make_unique<RelationshipSweeper>(n_, sire_, dam_, d_));
        if (workers <= 1) {
            for (const auto &[b, e] : chunks)
                sweepers_[0]->solve_chunk(pending, b, e, fam, value);
            return;
        }
        // Threads draw the next chunk number from this counter, so uneven chunks balance out. A
        // family occurs in one chunk only, so no two threads write the same element of value.
        std::atomic<std::size_t> next{0};
        auto work = [&](RelationshipSweeper *sw) {
            for (std::size_t c = next++; c < chunks.size(); c = next++)
                sw->solve_chunk(pending, chunks[c].first, chunks[c].second, fam, value);
        };
        parallel::run_threads(static_cast<std::size_t>(workers), [&](std::size_t t) { work(sweepers_[t].get()); });
    }

private:
    int n_;
    const std::vector<int> &sire_;
    const std::vector<int> &dam_;
    const std::vector<double> &d_;
    int threads_ = 1;
    std::vector<std::unique_ptr<RelationshipSweeper>> sweepers_;
};

// The arrays are indexed by animal number and so need n + 1 entries; 0 means an unknown parent.
// The test against i also catches an animal given as its own parent.
void check_order(int n, const std::vector<int> &sire, const std::vector<int> &dam)
{
    if (static_cast<int>(sire.size()) <= n || static_cast<int>(dam.size()) <= n)
        throw PedigreeError("inbreeding: the sire and dam arrays are shorter than the pedigree");
    for (int i = 1; i <= n; ++i) {
        if (sire[i] < 0 || dam[i] < 0 || sire[i] >= i || dam[i] >= i)
            throw PedigreeError("inbreeding: animal " + std::to_string(i) + " has parent numbers " + std::to_string(sire[i]) +
                                " and " + std::to_string(dam[i]) + "; parents must be numbered before their offspring");
    }
}

QString seconds(const QElapsedTimer &clock)
{
    return qfixed(static_cast<double>(clock.nsecsElapsed()) / 1e9, 1);
}

} // namespace

InbreedingResult compute_inbreeding(int n, const std::vector<int> &sire, const std::vector<int> &dam,
                                    int progress_interval, const LogFn &log)
{
    QElapsedTimer clock;
    clock.start();
    check_order(n, sire, dam);

    InbreedingResult out;
    out.f.assign(static_cast<std::size_t>(n) + 1, 0.0);
    out.d.assign(static_cast<std::size_t>(n) + 1, 0.0);
    out.f[0] = -1.0;
    const Families fam = group_families(n, sire, dam);
    std::vector<double> value(fam.sire.size(), std::numeric_limits<double>::quiet_NaN());
    std::vector<int> pending;
    // Keeps a reference to out.d, which must not be replaced by another vector while batches are
    // solved.
    ChunkRunner sweeper(n, sire, dam, out.d);
    const QString total = qthousands(n);

    for (int i = 1; i <= n; ++i) {
        const auto ui = static_cast<std::size_t>(i);
        const int s = sire[ui];
        const int m = dam[ui];
        const double fs = s > 0 ? out.f[static_cast<std::size_t>(s)] : -1.0;
        const double fm = m > 0 ? out.f[static_cast<std::size_t>(m)] : -1.0;
        // Two unknown parents give 1, one known non-inbred parent gives 0.75 and two give 0.5;
        // inbred parents lower it further.
        out.d[ui] = 0.5 - 0.25 * (fs + fm);
        const bool traced = s > 0 && m > 0;
        if (traced) {
            const auto f = static_cast<std::size_t>(fam.of_animal[ui]);
            // The family was queued when its later parent was passed, so an unsolved one is in
            // pending. With 1 and 2 as parents of 3 and 4, animal 3 triggers the solve and 4
            // reuses the value.
            if (std::isnan(value[f])) {
                // Order by family index is order by sire, which chunks_of() and the column
                // numbering need.
                std::sort(pending.begin(), pending.end());
                sweeper.solve(pending, fam, value);
                pending.clear();
            }
            out.f[ui] = value[f];
            // Values up to 1e-10 are stored but not counted, so rounding residue does not make an
            // animal inbred.
            if (out.f[ui] > 1e-10)
                ++out.inbred;
        }
        if (progress_interval > 0 && i % progress_interval == 0) {
            QString line = QStringLiteral("  ... %1/%2 (%3s").arg(qthousands(i), total, seconds(clock));
            line += traced ? QStringLiteral(", %1 inbred)").arg(out.inbred) : QStringLiteral(")");
            log(line);
        }
        // Queued only after d of animal i is set, because the sweeps for these families read it.
        for (int k = fam.ready_start[ui]; k < fam.ready_start[ui + 1]; ++k)
            pending.push_back(fam.ready[static_cast<std::size_t>(k)]);
    }
    log(QStringLiteral("  Done: %1 inbred out of %2 (%3s)").arg(qthousands(out.inbred), total, seconds(clock)));
    return out;
}

} // namespace quellin
