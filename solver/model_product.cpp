// The product C x and the preconditioner of MixedModel.
#include "solver/mixed_model.h"

#include <Eigen/Dense>
#include <algorithm>
#include <array>
#include <type_traits>

namespace quellin::solver {

namespace {

using SmallMatrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor, MAX_TRAITS, MAX_TRAITS>;

} // namespace

// Calls fn once, with the trait count carried in the argument's type, so that loops over traits
// can have a fixed length. For 0 the callee falls back to q_.
template <class Fn> void MixedModel::by_traits(Fn &&fn) const
{
    switch (q_) {
    case 1:
        fn(std::integral_constant<size_t, 1>{});
        break;
    case 2:
        fn(std::integral_constant<size_t, 2>{});
        break;
    case 3:
        fn(std::integral_constant<size_t, 3>{});
        break;
    default:
        fn(std::integral_constant<size_t, 0>{});
    }
}

namespace {

// How far ahead the passes ask for scattered rows.
constexpr size_t PREFETCH_LEVELS = 8;

// Observations of a record from its trait pattern (a table: the portable build has no
// population-count instruction).
constexpr auto trait_count = [] {
    // A pattern has the bits of its half plus its own lowest bit: entry 5 is entry 2 plus 1, which
    // is 2. The half is always smaller, so it is already filled in.
    std::array<uint8_t, 256> n{};
    for (size_t p = 1; p < n.size(); ++p)
        n[p] = static_cast<uint8_t>(n[p >> 1] + (p & 1));
    return n;
}();

} // namespace

// build_incidence leaves the 16-bit table empty unless all slot numbers fit, so emptiness tells
// which table is in use.
template <size_t Q> void MixedModel::weigh_records(const double *x, size_t chunk)
{
    if (obs_slot16_.empty())
        weigh_chunk<Q>(x, chunk, obs_slot_.data());
    else
        weigh_chunk<Q>(x, chunk, obs_slot16_.data());
}

// Handles one record chunk as an independent task. It writes only w_ of its own records and its
// own range of slot_sum_, so chunks can run at the same time without locks, and a fixed equation
// reached from several chunks is put together later by gather_fixed.
template <size_t Q, class Slot> void MixedModel::weigh_chunk(const double *x, size_t chunk, const Slot *obs_slot)
{
    constexpr Slot none = std::is_same_v<Slot, uint16_t> ? NO_SLOT16 : NO_SLOT;
    const size_t q = Q ? Q : q_;
    const size_t nf = static_cast<size_t>(data_.fixed_count), nr = static_cast<size_t>(data_.random_count);
    const size_t begin = chunk * RECORD_CHUNK, end = std::min(data_.records(), begin + RECORD_CHUNK);
    const uint32_t *slot_eq = slot_equation_.data() + chunk_slot_start_[chunk];
    double *sums = slot_sum_.data() + chunk_slot_start_[chunk];
    // The slots still hold the sums of the previous product.
    std::fill(sums, slot_sum_.data() + chunk_slot_start_[chunk + 1], 0.0);
    double e[MAX_TRAITS];
    const uint8_t *pattern = data_.record_pattern.data();
    // The position then advances by each record's observation count, so record_start is read just
    // once. This requires that the bits set in a record's pattern equal its number of
    // observations.
    size_t s = begin < end ? static_cast<size_t>(data_.record_start[begin]) : 0, m = 0;
    for (size_t rec = begin; rec < end; ++rec, s += m) {
        m = trait_count[pattern[rec]];
        for (size_t k = 0; k < m; ++k) {
            const size_t obs = s + k;
            if (!x) {
                e[k] = data_.y[obs];
                continue;
            }
            const size_t t = data_.trait[obs];
            double sum = 0;
            for (size_t f = 0; f < nf; ++f)
                if (const Slot slot = obs_slot[obs * nf + f]; slot != none)
                    sum += x[slot_eq[slot]];
            // A fixed level may be absent and is then skipped, but a random level is used as it
            // stands: every observation must have one for each random effect.
            for (size_t r = 0; r < nr; ++r)
                sum += x[random_offset_[r] + static_cast<size_t>(data_.random_level[obs * nr + r]) * q + t];
            e[k] = sum;
        }
        // The inverse couples the traits of a record, so all its fitted values must be known
        // before the first weighted value is formed. The matrix is m x m for this pattern, hence
        // the stride m and not q.
        const double *ri = rinv_[pattern[rec]].data();
        for (size_t k = 0; k < m; ++k) {
            double w = 0;
            for (size_t l = 0; l < m; ++l)
                w += ri[k * m + l] * e[l];
            w_[s + k] = w;
            for (size_t f = 0; f < nf; ++f)
                if (const Slot slot = obs_slot[(s + k) * nf + f]; slot != none)
                    sums[slot] += w;
        }
    }
}

void MixedModel::weigh_data()
{
    by_traits([&](auto traits) {
        pool_.run(chunk_slot_start_.size() - 1, [&](size_t k) { weigh_records<decltype(traits)::value>(nullptr, k); });
    });
}

// v_i = alpha_i G^-1 (u_i - u_sire / 2 - u_dam / 2) for animals begin+1 .. end.
template <size_t Q> void MixedModel::mendelian_terms(size_t r, const double *x, size_t begin, size_t end)
{
    const size_t q = Q ? Q : q_;
    const double *g = ginv_[r].data();
    const double *u = x + random_offset_[r];
    double *v = v_[r].data();
    double m[MAX_TRAITS];
    // Animals count from 1 and their rows from 0, so animal i is row i - 1 of u and v, and the
    // half-open row range begin .. end covers animals begin + 1 to end.
    for (size_t i = begin + 1; i <= end; ++i) {
        const size_t s = static_cast<size_t>(ped_.sire[i]), d = static_cast<size_t>(ped_.dam[i]);
        // The bound keeps the parent lookups inside the range. An unknown parent, coded 0, is
        // turned into row 0, so the address stays within u; a prefetch does not affect the
        // results.
        if (i + PREFETCH_LEVELS <= end) {
            const size_t ahead = i + PREFETCH_LEVELS;
            __builtin_prefetch(u + static_cast<size_t>(std::max(ped_.sire[ahead], 1) - 1) * q);
            __builtin_prefetch(u + static_cast<size_t>(std::max(ped_.dam[ahead], 1) - 1) * q);
        }
        for (size_t t = 0; t < q; ++t) {
            double val = u[(i - 1) * q + t];
            // An unknown parent contributes nothing. With u = 2, a sire at 1 and no dam, the term
            // is 1.5. gather_random applies the same halves in the other direction, from offspring
            // back to parent, and the two must stay matched for C to be symmetric.
            if (s)
                val -= 0.5 * u[(s - 1) * q + t];
            if (d)
                val -= 0.5 * u[(d - 1) * q + t];
            m[t] = val;
        }
        for (size_t t = 0; t < q; ++t) {
            double val = 0;
            for (size_t k = 0; k < q; ++k)
                val += g[t * q + k] * m[k];
            v[(i - 1) * q + t] = alpha_[i] * val;
        }
    }
}

template <size_t Q>
double MixedModel::gather_random(const EquationChunk &c, const double *x, double *y, bool with_covariance) const
{
    const size_t q = Q ? Q : q_;
    const size_t r = static_cast<size_t>(c.effect), base = random_offset_[r];
    const std::vector<uint32_t> &start = level_start_[r];
    // An empty list means that position p is observation p, so the indirection is dropped. The
    // start positions apply either way.
    const uint32_t *obs = level_obs_[r].empty() ? nullptr : level_obs_[r].data();
    const uint8_t *trait = data_.trait.data();
    const double *g = ginv_[r].data();
    double dot = 0;
    for (size_t level = c.level_begin; level < c.level_end; ++level) {
        double acc[MAX_TRAITS] = {};
        if (obs)
            for (size_t p = start[level]; p < start[level + 1]; ++p)
                acc[Q == 1 ? 0 : trait[obs[p]]] += w_[obs[p]];
        else
            for (size_t p = start[level]; p < start[level + 1]; ++p)
                acc[Q == 1 ? 0 : trait[p]] += w_[p];
        const size_t e0 = base + level * q;
        if (with_covariance && random_nrm_[r]) {
            // A^-1 part: own Mendelian term, minus half of each offspring's.
            const double *v = v_[r].data();
            // Offspring rows lie scattered: ask for those of a level a few ahead.
            if (level + PREFETCH_LEVELS < c.level_end)
                for (size_t p = progeny_start_[level + PREFETCH_LEVELS + 1]; p < progeny_start_[level + PREFETCH_LEVELS + 2]; ++p)
                    __builtin_prefetch(v + static_cast<size_t>(progeny_[p] - 1) * q);
            for (size_t t = 0; t < q; ++t)
                acc[t] += v[level * q + t];
            // Level 0 is animal 1, so the offspring of a level are found one place up. This loop
            // only reads v of other animals and writes the level's own sums, which is why both
            // passes cannot be merged: every v must be final first.
            for (size_t p = progeny_start_[level + 1]; p < progeny_start_[level + 2]; ++p)
                for (size_t t = 0; t < q; ++t)
                    acc[t] -= 0.5 * v[static_cast<size_t>(progeny_[p] - 1) * q + t];
        } else if (with_covariance) {
            for (size_t t = 0; t < q; ++t)
                for (size_t k = 0; k < q; ++k)
                    acc[t] += g[t * q + k] * x[e0 + k];
        }
        for (size_t t = 0; t < q; ++t) {
            y[e0 + t] = acc[t];
            // x is null only while the right-hand side is built.
            if (x)
                dot += x[e0 + t] * acc[t];
        }
    }
    return dot;
}

// An equation without slots gets 0. Adding per chunk subtotals in a set order gives the same
// rounding whichever thread ran which chunk.
double MixedModel::gather_fixed(const EquationChunk &c, const double *x, double *y) const
{
    double dot = 0;
    for (size_t e = c.begin; e < c.end; ++e) {
        double sum = 0;
        for (size_t p = fixed_slot_start_[e]; p < fixed_slot_start_[e + 1]; ++p)
            sum += slot_sum_[fixed_slots_[p]];
        y[e] = sum;
        if (x)
            dot += x[e] * sum;
    }
    return dot;
}

// Each task writes the equations and the dot entry of its own chunk. The partial dots are added
// afterwards in chunk order, because floating-point sums depend on the order of the terms.
double MixedModel::gather(const double *x, double *y, bool with_covariance)
{
    by_traits([&](auto traits) {
        pool_.run(chunks_.size(), [&](size_t k) {
            const EquationChunk &c = chunks_[k];
            chunk_dot_[k] = c.effect < 0 ? gather_fixed(c, x, y)
                                         : gather_random<decltype(traits)::value>(c, x, y, with_covariance);
        });
    });
    double dot = 0;
    for (double d : chunk_dot_)
        dot += d;
    return x ? dot : 0.0;
}

// Runs pass 1 over records and animals, then pass 2 over equations. x and y must be different
// vectors, since x is still read while y is being filled.
double MixedModel::multiply(const std::vector<double> &x, std::vector<double> &y)
{
    y.resize(equations_);
    const size_t record_tasks = chunk_slot_start_.size() - 1;
    const size_t animal_tasks = (static_cast<size_t>(ped_.n) + ANIMAL_CHUNK - 1) / ANIMAL_CHUNK;
    std::vector<size_t> nrm;
    for (size_t r = 0; r < random_nrm_.size(); ++r)
        if (random_nrm_[r])
            nrm.push_back(r);
    by_traits([&](auto traits) {
        constexpr size_t Q = decltype(traits)::value;
        // Record weights and Mendelian terms do not depend on each other, so both kinds of task
        // share one run. Record tasks come first, then the animal tasks of one NRM effect after
        // another. With 10 record tasks and 3 animal tasks per effect, k = 14 becomes 4: the
        // second NRM effect, rows from 8192.
        pool_.run(record_tasks + animal_tasks * nrm.size(), [&](size_t k) {
            if (k < record_tasks) {
                weigh_records<Q>(x.data(), k);
                return;
            }
            k -= record_tasks;
            const size_t a = k % animal_tasks * ANIMAL_CHUNK;
            mendelian_terms<Q>(nrm[k / animal_tasks], x.data(), a, std::min(static_cast<size_t>(ped_.n), a + ANIMAL_CHUNK));
        });
    });
    double dot = gather(x.data(), y.data(), true);
    // Must follow gather, which assigns y and would wipe out what was added before. The returned
    // value goes into dot so that it covers the genomic part too.
    if (genomic_)
        dot += genomic_->add(x.data(), y.data(), random_offset_[genomic_effect_], ginv_[genomic_effect_].data(), pool_);
    return dot;
}

namespace {

// Position of (t, k) in a packed upper triangle of a q x q symmetric matrix.
constexpr size_t packed(size_t t, size_t k, size_t q)
{
    // Swapping to i <= j makes (t, k) and (k, t) share one entry. For q = 3 the first row takes 0
    // to 2, (1, 1) is 3, (1, 2) is 4 and (2, 2) is 5. For i = 0 the unsigned i - 1 wraps, but the
    // product is still 0.
    const size_t i = t < k ? t : k, j = t < k ? k : t;
    return i * q - i * (i - 1) / 2 + (j - i);
}

} // namespace

template <size_t Q, class Stored>
double MixedModel::precondition_blocks(const EquationChunk &c, const Stored *blocks, const double *r, double *z) const
{
    const size_t q = Q ? Q : q_, packed_size = q * (q + 1) / 2;
    // Blocks of all random effects lie in one array in equation order. With 10 fixed equations,
    // two traits and a chunk starting at equation 14, this is block 2, stored from entry 6. The
    // division is exact because chunks start at a whole level.
    const Stored *m = blocks + (c.begin - fixed_equations_) / q * packed_size;
    double rz = 0;
    for (size_t e0 = c.begin; e0 < c.end; e0 += q, m += packed_size)
        for (size_t t = 0; t < q; ++t) {
            double val = 0;
            // Values stored in single precision are widened first, so the sums themselves are
            // carried in double.
            for (size_t k = 0; k < q; ++k)
                val += static_cast<double>(m[packed(t, k, q)]) * r[e0 + k];
            z[e0 + t] = val;
            rz += r[e0 + t] * val;
        }
    return rz;
}

double MixedModel::precondition(const EquationChunk &c, const double *r, double *z) const
{
    if (c.effect < 0) {
        double rz = 0;
        for (size_t e = c.begin; e < c.end; ++e) {
            z[e] = fixed_diag_inv_[e] * r[e];
            rz += r[e] * z[e];
        }
        return rz;
    }
    double rz = 0;
    // by_traits returns nothing, so the result leaves through the captured rz.
    by_traits([&](auto traits) {
        constexpr size_t Q = decltype(traits)::value;
        rz = block_inv_single_.empty() ? precondition_blocks<Q>(c, block_inv_.data(), r, z)
                                       : precondition_blocks<Q>(c, block_inv_single_.data(), r, z);
    });
    return rz;
}

// Adds up the parts of C that the preconditioner keeps: the plain diagonal for fixed equations and
// a full q x q block per random level. Its terms must mirror those of multiply, or M no longer
// matches the diagonal blocks of C.
void MixedModel::accumulate_blocks(std::vector<double> &fixed_diag, std::vector<double> &blocks) const
{
    const size_t nf = static_cast<size_t>(data_.fixed_count), nr = static_cast<size_t>(data_.random_count);
    // A level owns q_ rows of q_ entries. With two traits, level 3 of the first effect starts at 6
    // * 2 = 12, after three blocks of 4.
    auto block = [&](size_t r, size_t level) {
        return blocks.data() + (random_offset_[r] - fixed_equations_ + level * q_) * q_;
    };
    for (size_t rec = 0; rec < data_.records(); ++rec) {
        const size_t s = static_cast<size_t>(data_.record_start[rec]);
        const size_t m = static_cast<size_t>(data_.record_start[rec + 1]) - s;
        const double *ri = rinv_[data_.record_pattern[rec]].data();
        for (size_t k = 0; k < m; ++k) {
            const size_t ok = s + k, tk = data_.trait[ok];
            for (size_t f = 0; f < nf; ++f)
                if (int32_t lv = data_.fixed_level[ok * nf + f]; lv >= 0)
                    fixed_diag[fixed_offset_[f * q_ + tk] + static_cast<size_t>(lv)] += ri[k * m + k];
            for (size_t l = 0; l < m; ++l) {
                const size_t ol = s + l, tl = data_.trait[ol];
                for (size_t r = 0; r < nr; ++r) {
                    int32_t lk = data_.random_level[ok * nr + r];
                    // Two observations of a record meet in a diagonal block only if they share the
                    // level. Otherwise their product belongs to an off-diagonal block of C and is
                    // left out.
                    if (lk == data_.random_level[ol * nr + r])
                        block(r, static_cast<size_t>(lk))[tk * q_ + tl] += ri[k * m + l];
                }
            }
        }
    }
    for (size_t r = 0; r < nr; ++r) {
        const std::vector<double> &g = ginv_[r];
        auto add = [&](size_t level, double factor) {
            double *b = block(r, level);
            for (size_t a = 0; a < q_ * q_; ++a)
                b[a] += factor * g[a];
        };
        if (!random_nrm_[r]) {
            for (size_t level = 0; level < static_cast<size_t>(data_.random_levels[r]); ++level)
                add(level, 1.0);
            continue;
        }
        for (int32_t i = 1; i <= ped_.n; ++i) {
            const double a = alpha_[static_cast<size_t>(i)];
            const int32_t s = ped_.sire[static_cast<size_t>(i)], d = ped_.dam[static_cast<size_t>(i)];
            add(static_cast<size_t>(i - 1), a);
            // An offspring enters a parent's equations with -1/2, whose square gives the 0.25
            // below. When both parents are the same animal the coefficient is -1 and the full
            // weight applies; two separate additions would give only 0.5.
            if (s > 0 && s == d) {
                add(static_cast<size_t>(s - 1), a);
                continue;
            }
            if (s > 0)
                add(static_cast<size_t>(s - 1), 0.25 * a);
            if (d > 0)
                add(static_cast<size_t>(d - 1), 0.25 * a);
        }
        if (genomic_ && r == genomic_effect_)
            genomic_->add_diagonal(block(r, 0), g.data());
    }
}

void MixedModel::invert_blocks(const std::vector<double> &fixed_diag, const std::vector<double> &blocks)
{
    fixed_diag_inv_.resize(fixed_equations_);
    // A level that no observation reached has a zero diagonal. The 1.0 avoids a division by zero
    // and passes the residual through unchanged.
    for (size_t e = 0; e < fixed_equations_; ++e)
        fixed_diag_inv_[e] = fixed_diag[e] > 0 ? 1.0 / fixed_diag[e] : 1.0;
    const size_t nblocks = q_ == 0 ? 0 : (equations_ - fixed_equations_) / q_, packed_size = q_ * (q_ + 1) / 2;
    block_inv_.assign(nblocks * packed_size, 0.0);
    // One flag per chunk, held as char so that tasks write to separate bytes; vector<bool> would
    // pack neighbouring flags into shared ones.
    std::vector<char> single_ok((nblocks + ANIMAL_CHUNK - 1) / ANIMAL_CHUNK, 1);
    const Eigen::Index qi = static_cast<Eigen::Index>(q_);
    pool_.for_chunks(nblocks, ANIMAL_CHUNK, [&](size_t begin, size_t end) {
        for (size_t b = begin; b < end; ++b) {
            Eigen::Map<const SmallMatrix> m(blocks.data() + b * q_ * q_, qi, qi);
            const SmallMatrix inv = m.llt().solve(SmallMatrix::Identity(qi, qi));
            // The upper triangle alone: the preconditioner stays exactly symmetric.
            double *out = block_inv_.data() + b * packed_size;
            SmallMatrix rounded(qi, qi);
            for (Eigen::Index t = 0; t < qi; ++t)
                for (Eigen::Index k = t; k < qi; ++k) {
                    *out++ = inv(t, k);
                    // Rebuilds the block exactly as the single-precision form would deliver it,
                    // with both halves from one rounded value, so the test below judges what the
                    // iterations would really use.
                    rounded(t, k) = rounded(k, t) = static_cast<double>(static_cast<float>(inv(t, k)));
                }
            if (rounded.llt().info() != Eigen::Success)
                single_ok[begin / ANIMAL_CHUNK] = 0;
        }
    });
    // The choice is made for all blocks together: one failure keeps double precision everywhere.
    // Otherwise the double copy is released, and precondition tells the two cases apart by which
    // vector is empty.
    if (std::find(single_ok.begin(), single_ok.end(), 0) == single_ok.end()) {
        block_inv_single_.assign(block_inv_.begin(), block_inv_.end());
        block_inv_ = {};
    }
}

void MixedModel::build_preconditioner()
{
    std::vector<double> fixed_diag(fixed_equations_, 0.0);
    // The full blocks exist only during setup; after inversion just the packed triangles remain, 3
    // entries in place of 4 for two traits.
    std::vector<double> blocks((equations_ - fixed_equations_) * q_, 0.0); // per level: q x q
    accumulate_blocks(fixed_diag, blocks);
    invert_blocks(fixed_diag, blocks);
}

} // namespace quellin::solver
