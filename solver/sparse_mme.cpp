/*
 * Builds the mixed model equations for a direct factorisation in two stages. The constructor does
 * the work that does not depend on the covariances: it numbers the full equations, drops dependent
 * fixed columns and lists the kept equations of each observation. The assembly then walks the
 * records and the random effects for a given set of covariances and appends the lower triangle and
 * the right-hand side. It relies on those stored lists, so it can be repeated with new covariances
 * and gives the same pattern each time.
 */
#include "solver/sparse_mme.h"

#include "solver/solver_error.h"

#include <cmath>

namespace quellin::solver {

CovarianceSet covariances_of(const ModelDefinition &definition)
{
    // The order of the random effects is that of the definition; assemble() pairs cov.random[r]
    // with offset r, so it must not change.
    CovarianceSet cov;
    for (const auto &r : definition.random)
        cov.random.push_back(r.covariance);
    cov.residual = definition.residual;
    return cov;
}

// The definition, pedigree and data are kept by reference and must outlive this object; `inb` is
// read only here, to fill alpha_.
SparseMme::SparseMme(const ModelDefinition &definition, const Pedigree &ped, const Inbreeding &inb, const DataSet &data)
    : definition_(definition), ped_(ped), data_(data), q_(static_cast<size_t>(definition.trait_count()))
{
    const size_t nf = definition.fixed.size();
    // Stored by factor, then trait, but counted trait by trait. With 2 traits and factors of 3 and
    // 2 levels in each trait, the array becomes 0, 5, 3, 8 and full_ reaches 10.
    fixed_offset_.assign(nf * q_, 0);
    for (size_t t = 0; t < q_; ++t)
        for (size_t f = 0; f < nf; ++f) {
            fixed_offset_[f * q_ + t] = full_;
            full_ += static_cast<size_t>(data.fixed_levels[f][t]);
        }
    full_fixed_ = full_;
    for (size_t r = 0; r < definition.random.size(); ++r) {
        random_offset_.push_back(full_);
        nrm_.push_back(definition.random[r].kind == RandomKind::Nrm);
        full_ += static_cast<size_t>(data.random_levels[r]) * q_;
    }
    // Animals are numbered from 1, so slot 0 stays unused.
    alpha_.assign(static_cast<size_t>(ped.n) + 1, 0.0);
    for (size_t i = 1; i < alpha_.size(); ++i)
        alpha_[i] = 1.0 / inb.d[i];
    // Needs the offsets and the final full_, and must come before the loop below, which reads
    // kept_.
    drop_dependent_fixed();

    const size_t nr = definition.random.size();
    obs_eq_start_.reserve(data.observations() + 1);
    obs_eq_start_.push_back(0);
    for (size_t obs = 0; obs < data.observations(); ++obs) {
        const size_t t = data.trait[obs];
        // A negative level adds no equation, and neither does a dropped column, so observations
        // can have lists of different lengths.
        for (size_t f = 0; f < nf; ++f)
            if (int32_t lv = data.fixed_level[obs * nf + f]; lv >= 0)
                if (int32_t e = kept_[fixed_offset_[f * q_ + t] + static_cast<size_t>(lv)]; e >= 0)
                    obs_eq_.push_back(e);
        // Random equations are always kept, so kept_ needs no test here; the level itself is not
        // checked and must be 0 or more.
        for (size_t r = 0; r < nr; ++r)
            obs_eq_.push_back(kept_[random_offset_[r] + static_cast<size_t>(data.random_level[obs * nr + r]) * q_ + t]);
        obs_eq_start_.push_back(static_cast<int64_t>(obs_eq_.size()));
    }
}

// Fixed effects are cross-classified, so some columns of X are sums of others. Working in
// order through X_t'X_t of each trait (X is block diagonal by trait, and R^-1 does not change
// which columns depend on others), a column whose pivot vanishes is left out.
void SparseMme::drop_dependent_fixed()
{
    kept_.assign(full_, -1);
    const size_t nf = static_cast<size_t>(data_.fixed_count);
    int32_t next = 0;
    for (size_t t = 0; t < q_; ++t) {
        // Factor 0 of trait t sits at index t, so this is where the trait's block starts. Without
        // fixed factors the array is empty and must not be read.
        const size_t begin = nf ? fixed_offset_[t] : 0;
        size_t n = 0;
        for (size_t f = 0; f < nf; ++f)
            n += static_cast<size_t>(data_.fixed_levels[f][t]);
        Eigen::MatrixXd xtx = Eigen::MatrixXd::Zero(static_cast<Eigen::Index>(n), static_cast<Eigen::Index>(n));
        std::vector<Eigen::Index> cols;
        for (size_t obs = 0; obs < data_.observations(); ++obs) {
            if (data_.trait[obs] != t)
                continue;
            cols.clear();
            for (size_t f = 0; f < nf; ++f)
                if (int32_t lv = data_.fixed_level[obs * nf + f]; lv >= 0)
                    cols.push_back(static_cast<Eigen::Index>(fixed_offset_[f * q_ + t] - begin + static_cast<size_t>(lv)));
            // xtx(a, b) ends up as the number of this trait's observations that have both columns.
            for (Eigen::Index a : cols)
                for (Eigen::Index b : cols)
                    xtx(a, b) += 1.0;
        }
        // Cholesky by columns; a dependent column leaves a pivot at rounding level.
        Eigen::MatrixXd l = Eigen::MatrixXd::Zero(xtx.rows(), xtx.cols());
        std::vector<char> keep(n, 0);
        for (Eigen::Index j = 0; j < xtx.rows(); ++j) {
            double d = xtx(j, j);
            for (Eigen::Index k = 0; k < j; ++k)
                if (keep[static_cast<size_t>(k)])
                    d -= l(j, k) * l(j, k);
            // The limit is relative to the column's own count. With levels of 3 and 2 observations
            // and a second factor whose single level covers all 5, the pivots are 3, 2 and 5 - 3 -
            // 2 = 0, so the last column goes. A level without observations also has pivot 0, and
            // the negated test drops a NaN too.
            if (!(d > 1e-9 * std::max(1.0, xtx(j, j)))) {
                ++dropped_;
                continue;
            }
            keep[static_cast<size_t>(j)] = 1;
            const double ljj = std::sqrt(d);
            l(j, j) = ljj;
            for (Eigen::Index i = j + 1; i < xtx.rows(); ++i) {
                double s = xtx(i, j);
                for (Eigen::Index k = 0; k < j; ++k)
                    if (keep[static_cast<size_t>(k)])
                        s -= l(i, k) * l(j, k);
                l(i, j) = s / ljj;
            }
        }
        // Numbers are given in the full order, so kept equations keep their relative order.
        for (size_t j = 0; j < n; ++j)
            if (keep[j])
                kept_[begin + j] = next++;
    }
    kept_fixed_ = static_cast<size_t>(next);
    for (size_t e = full_fixed_; e < full_; ++e)
        kept_[e] = next++;
    kept_count_ = static_cast<size_t>(next);
}

// Bit t of `pattern` stands for trait t: pattern 5 of a 3 x 3 matrix gives rows and columns 0 and
// 2.
Eigen::MatrixXd SparseMme::pattern_part(const Eigen::MatrixXd &m, unsigned pattern)
{
    std::vector<Eigen::Index> idx;
    for (Eigen::Index t = 0; t < m.rows(); ++t)
        if (pattern & (1u << t))
            idx.push_back(t);
    Eigen::MatrixXd sub(idx.size(), idx.size());
    for (size_t a = 0; a < idx.size(); ++a)
        for (size_t b = 0; b < idx.size(); ++b)
            sub(static_cast<Eigen::Index>(a), static_cast<Eigen::Index>(b)) = m(idx[a], idx[b]);
    return sub;
}

// Each pattern's submatrix is inverted by itself, because the inverse for the observed traits is
// not a part of the full inverse. Entry 0, with no trait present, stays empty.
std::vector<Eigen::MatrixXd> SparseMme::residual_inverses(const Eigen::MatrixXd &residual) const
{
    std::vector<Eigen::MatrixXd> out(size_t{1} << q_);
    for (unsigned p = 1; p < out.size(); ++p) {
        Eigen::MatrixXd sub = pattern_part(residual, p);
        Eigen::LLT<Eigen::MatrixXd> llt(sub);
        if (llt.info() != Eigen::Success)
            throw SolverError("the residual covariance matrix is not positive definite");
        out[p] = llt.solve(Eigen::MatrixXd::Identity(sub.rows(), sub.cols()));
    }
    return out;
}

// Contributions are appended without merging, so the same (row, col) can occur many times and its
// value is the sum of them.
void SparseMme::assemble(const CovarianceSet &cov, Triplets &lower, std::vector<double> &rhs) const
{
    // Cleared, not freed: the next assembly has the same size.
    lower.row.clear();
    lower.col.clear();
    lower.value.clear();
    rhs.assign(kept_count_, 0.0);
    const auto rinv = residual_inverses(cov.residual);
    for (size_t rec = 0; rec < data_.records(); ++rec) {
        const size_t s = static_cast<size_t>(data_.record_start[rec]);
        const size_t m = static_cast<size_t>(data_.record_start[rec + 1]) - s;
        const Eigen::MatrixXd &ri = rinv[data_.record_pattern[rec]];
        for (size_t k = 0; k < m; ++k) {
            // Element k of R^-1 y within the record.
            double w = 0;
            for (size_t l = 0; l < m; ++l)
                w += ri(static_cast<Eigen::Index>(k), static_cast<Eigen::Index>(l)) * data_.y[s + l];
            for (int64_t a = obs_eq_start_[s + k]; a < obs_eq_start_[s + k + 1]; ++a)
                rhs[static_cast<size_t>(obs_eq_[static_cast<size_t>(a)])] += w;
            for (size_t l = 0; l < m; ++l) {
                const double v = ri(static_cast<Eigen::Index>(k), static_cast<Eigen::Index>(l));
                // Zero entries are kept: the pattern must hold every pair of one record.
                for (int64_t a = obs_eq_start_[s + k]; a < obs_eq_start_[s + k + 1]; ++a)
                    for (int64_t b = obs_eq_start_[s + l]; b < obs_eq_start_[s + l + 1]; ++b) {
                        const int32_t ea = obs_eq_[static_cast<size_t>(a)], eb = obs_eq_[static_cast<size_t>(b)];
                        // The loops reach each pair of equations in both orders; this test keeps
                        // the one in the lower triangle.
                        if (ea >= eb)
                            lower.add(ea, eb, v);
                    }
            }
        }
    }
    for (size_t r = 0; r < random_offset_.size(); ++r) {
        Eigen::LLT<Eigen::MatrixXd> llt(cov.random[r]);
        if (llt.info() != Eigen::Success)
            throw SolverError("covariance matrix '" + definition_.random[r].name + "' is not positive definite");
        const Eigen::MatrixXd g = llt.solve(Eigen::MatrixXd::Identity(cov.random[r].rows(), cov.random[r].cols()));
        const size_t base = random_offset_[r];
        // Adds one entry of K^-1 times the whole q x q block of G^-1. Entries between different
        // levels arrive as (x, y) and (y, x), so the triangle test must stay or they would count
        // twice.
        auto add_pair = [&](size_t x, size_t y, double factor) {
            for (size_t a = 0; a < q_; ++a)
                for (size_t b = 0; b < q_; ++b) {
                    const int32_t ea = kept_[base + x * q_ + a], eb = kept_[base + y * q_ + b];
                    if (ea >= eb)
                        lower.add(ea, eb, factor * g(static_cast<Eigen::Index>(a), static_cast<Eigen::Index>(b)));
                }
        };
        for_each_kinv_entry(r, add_pair);
    }
}

} // namespace quellin::solver
