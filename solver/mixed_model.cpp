#include "solver/mixed_model.h"

#include "solver/parallel.h"
#include "solver/solver_error.h"

#include <Eigen/Dense>
#include <algorithm>

namespace quellin::solver {

namespace {

using SmallMatrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor, MAX_TRAITS, MAX_TRAITS>;

std::vector<double> inverse_of(const Eigen::MatrixXd &m, const std::string &what)
{
    Eigen::LLT<Eigen::MatrixXd> llt(m);
    if (llt.info() != Eigen::Success)
        throw SolverError("covariance matrix '" + what + "' is not positive definite");
    Eigen::MatrixXd inv = llt.solve(Eigen::MatrixXd::Identity(m.rows(), m.cols()));
    std::vector<double> out(static_cast<size_t>(m.size()));
    for (Eigen::Index i = 0; i < m.rows(); ++i)
        for (Eigen::Index j = 0; j < m.cols(); ++j)
            out[static_cast<size_t>(i * m.cols() + j)] = inv(i, j);
    return out;
}

} // namespace

MixedModel::MixedModel(const ModelDefinition &definition, const Pedigree &ped, const Inbreeding &inb,
                       const DataSet &data, int threads)
    : ped_(ped), data_(data), q_(static_cast<size_t>(definition.trait_count())), threads_(effective_threads(threads))
{
    const size_t nf = definition.fixed.size();
    fixed_offset_.assign(nf * q_, 0);
    for (size_t t = 0; t < q_; ++t)
        for (size_t f = 0; f < nf; ++f) {
            fixed_offset_[f * q_ + t] = equations_;
            equations_ += static_cast<size_t>(data.fixed_levels[f][t]);
        }
    fixed_equations_ = equations_;
    for (size_t r = 0; r < definition.random.size(); ++r) {
        random_offset_.push_back(equations_);
        random_nrm_.push_back(definition.random[r].kind == RandomKind::Nrm);
        equations_ += static_cast<size_t>(data.random_levels[r]) * q_;
    }
    // Threads pay only when each gets a fair share of the work; an explicit count is kept.
    if (threads <= 0)
        threads_ = std::max(1, std::min<int>(threads_, static_cast<int>((equations_ + data.observations()) / 200000)));
    alpha_.assign(static_cast<size_t>(ped.n) + 1, 0.0);
    for (size_t i = 1; i < alpha_.size(); ++i)
        alpha_[i] = 1.0 / inb.d[i];
    build_inverses(definition);
    build_rhs();
    build_preconditioner();
    scratch_.resize(static_cast<size_t>(threads_ - 1));
}

void MixedModel::build_inverses(const ModelDefinition &definition)
{
    rinv_.assign(size_t{1} << q_, {});
    for (size_t pattern = 1; pattern < rinv_.size(); ++pattern) {
        std::vector<Eigen::Index> idx;
        for (size_t t = 0; t < q_; ++t)
            if (pattern & (size_t{1} << t))
                idx.push_back(static_cast<Eigen::Index>(t));
        Eigen::MatrixXd sub(idx.size(), idx.size());
        for (size_t a = 0; a < idx.size(); ++a)
            for (size_t b = 0; b < idx.size(); ++b)
                sub(static_cast<Eigen::Index>(a), static_cast<Eigen::Index>(b)) = definition.residual(idx[a], idx[b]);
        rinv_[pattern] = inverse_of(sub, "residual");
    }
    for (const auto &r : definition.random)
        ginv_.push_back(inverse_of(r.covariance, r.field));
}

void MixedModel::build_rhs()
{
    rhs_.assign(equations_, 0.0);
    const size_t nf = static_cast<size_t>(data_.fixed_count), nr = static_cast<size_t>(data_.random_count);
    for (size_t rec = 0; rec < data_.records(); ++rec) {
        const size_t s = static_cast<size_t>(data_.record_start[rec]);
        const size_t m = static_cast<size_t>(data_.record_start[rec + 1]) - s;
        const double *ri = rinv_[data_.record_pattern[rec]].data();
        for (size_t k = 0; k < m; ++k) {
            double w = 0;
            for (size_t l = 0; l < m; ++l)
                w += ri[k * m + l] * data_.y[s + l];
            const size_t obs = s + k, t = data_.trait[obs];
            for (size_t f = 0; f < nf; ++f)
                if (int32_t lv = data_.fixed_level[obs * nf + f]; lv >= 0)
                    rhs_[fixed_offset_[f * q_ + t] + static_cast<size_t>(lv)] += w;
            for (size_t r = 0; r < nr; ++r)
                rhs_[random_offset_[r] + static_cast<size_t>(data_.random_level[obs * nr + r]) * q_ + t] += w;
        }
    }
}

void MixedModel::build_preconditioner()
{
    const size_t nf = static_cast<size_t>(data_.fixed_count), nr = static_cast<size_t>(data_.random_count);
    std::vector<double> fixed_diag(fixed_equations_, 0.0);
    const size_t random_equations = equations_ - fixed_equations_;
    std::vector<double> blocks(random_equations * q_, 0.0); // per level: q x q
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
            if (s > 0 && s == d) {
                add(static_cast<size_t>(s - 1), a);
                continue;
            }
            if (s > 0)
                add(static_cast<size_t>(s - 1), 0.25 * a);
            if (d > 0)
                add(static_cast<size_t>(d - 1), 0.25 * a);
        }
    }
    fixed_diag_inv_.resize(fixed_equations_);
    for (size_t e = 0; e < fixed_equations_; ++e)
        fixed_diag_inv_[e] = fixed_diag[e] > 0 ? 1.0 / fixed_diag[e] : 1.0;
    block_inv_.assign(blocks.size(), 0.0);
    const size_t nblocks = q_ == 0 ? 0 : random_equations / q_;
    const Eigen::Index qi = static_cast<Eigen::Index>(q_);
    parallel_for(nblocks, threads_, [&](size_t begin, size_t end, int) {
        for (size_t b = begin; b < end; ++b) {
            Eigen::Map<const SmallMatrix> m(blocks.data() + b * q_ * q_, qi, qi);
            Eigen::Map<SmallMatrix> out(block_inv_.data() + b * q_ * q_, qi, qi);
            out = m.llt().solve(SmallMatrix::Identity(qi, qi));
        }
    });
}

void MixedModel::data_part(const std::vector<double> &x, double *out, size_t begin, size_t end) const
{
    const size_t nf = static_cast<size_t>(data_.fixed_count), nr = static_cast<size_t>(data_.random_count);
    double e[MAX_TRAITS];
    size_t eq[MAX_TRAITS][MAX_EFFECTS];
    for (size_t rec = begin; rec < end; ++rec) {
        const size_t s = static_cast<size_t>(data_.record_start[rec]);
        const size_t m = static_cast<size_t>(data_.record_start[rec + 1]) - s;
        const double *ri = rinv_[data_.record_pattern[rec]].data();
        size_t neq[MAX_TRAITS];
        for (size_t k = 0; k < m; ++k) {
            const size_t obs = s + k, t = data_.trait[obs];
            size_t c = 0;
            double sum = 0;
            for (size_t f = 0; f < nf; ++f)
                if (int32_t lv = data_.fixed_level[obs * nf + f]; lv >= 0) {
                    eq[k][c] = fixed_offset_[f * q_ + t] + static_cast<size_t>(lv);
                    sum += x[eq[k][c++]];
                }
            for (size_t r = 0; r < nr; ++r) {
                eq[k][c] = random_offset_[r] + static_cast<size_t>(data_.random_level[obs * nr + r]) * q_ + t;
                sum += x[eq[k][c++]];
            }
            neq[k] = c;
            e[k] = sum;
        }
        for (size_t k = 0; k < m; ++k) {
            double w = 0;
            for (size_t l = 0; l < m; ++l)
                w += ri[k * m + l] * e[l];
            for (size_t c = 0; c < neq[k]; ++c)
                out[eq[k][c]] += w;
        }
    }
}

void MixedModel::nrm_part(size_t r, const std::vector<double> &x, double *out, size_t begin, size_t end) const
{
    const double *g = ginv_[r].data();
    const size_t base = random_offset_[r];
    double u[MAX_TRAITS], v[MAX_TRAITS];
    for (size_t i = begin + 1; i <= end; ++i) {
        const size_t s = static_cast<size_t>(ped_.sire[i]), d = static_cast<size_t>(ped_.dam[i]);
        const size_t bi = base + (i - 1) * q_, bs = base + (s - 1) * q_, bd = base + (d - 1) * q_;
        for (size_t t = 0; t < q_; ++t) {
            double val = x[bi + t];
            if (s)
                val -= 0.5 * x[bs + t];
            if (d)
                val -= 0.5 * x[bd + t];
            u[t] = val;
        }
        const double a = alpha_[i];
        for (size_t t = 0; t < q_; ++t) {
            double val = 0;
            for (size_t k = 0; k < q_; ++k)
                val += g[t * q_ + k] * u[k];
            v[t] = a * val;
        }
        for (size_t t = 0; t < q_; ++t) {
            out[bi + t] += v[t];
            if (s)
                out[bs + t] -= 0.5 * v[t];
            if (d)
                out[bd + t] -= 0.5 * v[t];
        }
    }
}

void MixedModel::identity_part(size_t r, const std::vector<double> &x, double *out, size_t begin, size_t end) const
{
    const double *g = ginv_[r].data();
    const size_t base = random_offset_[r];
    for (size_t level = begin; level < end; ++level) {
        const size_t b = base + level * q_;
        for (size_t t = 0; t < q_; ++t) {
            double val = 0;
            for (size_t k = 0; k < q_; ++k)
                val += g[t * q_ + k] * x[b + k];
            out[b + t] += val;
        }
    }
}

void MixedModel::multiply(const std::vector<double> &x, std::vector<double> &y)
{
    y.assign(equations_, 0.0);
    for (auto &s : scratch_)
        if (s.size() != equations_)
            s.assign(equations_, 0.0);
    run_threads(threads_, [&](int tid) {
        double *out = tid == 0 ? y.data() : scratch_[static_cast<size_t>(tid - 1)].data();
        auto [rb, re] = slice(data_.records(), tid, threads_);
        data_part(x, out, rb, re);
        for (size_t r = 0; r < random_offset_.size(); ++r) {
            auto [lb, le] = slice(static_cast<size_t>(data_.random_levels[r]), tid, threads_);
            if (random_nrm_[r])
                nrm_part(r, x, out, lb, le);
            else
                identity_part(r, x, out, lb, le);
        }
    });
    if (scratch_.empty())
        return;
    parallel_for(equations_, threads_, [&](size_t begin, size_t end, int) {
        for (auto &s : scratch_)
            for (size_t e = begin; e < end; ++e) {
                y[e] += s[e];
                s[e] = 0.0;
            }
    });
}

void MixedModel::precondition(const std::vector<double> &r, std::vector<double> &z) const
{
    z.resize(equations_);
    for (size_t e = 0; e < fixed_equations_; ++e)
        z[e] = fixed_diag_inv_[e] * r[e];
    const size_t nblocks = (equations_ - fixed_equations_) / q_;
    parallel_for(nblocks, threads_, [&](size_t begin, size_t end, int) {
        for (size_t b = begin; b < end; ++b) {
            const double *m = block_inv_.data() + b * q_ * q_;
            const size_t e0 = fixed_equations_ + b * q_;
            for (size_t t = 0; t < q_; ++t) {
                double val = 0;
                for (size_t k = 0; k < q_; ++k)
                    val += m[t * q_ + k] * r[e0 + k];
                z[e0 + t] = val;
            }
        }
    });
}

} // namespace quellin::solver
