/*
 * Estimates the (co)variances by REML with iterative solves, without ever factorising the
 * coefficient matrix C. At each parameter point evaluate() solves the equations, computes the part
 * of log L that needs no log|C|, estimates the derivatives of log|C| from random probe vectors,
 * and forms the gradient and the average information. estimate() turns these into steps, compares
 * points through chain_log_l(), falls back to an EM step and raises the number of probes when
 * their noise is too large. The probe signs are the same at every point, so differences between
 * points are not swamped by fresh noise.
 */
#include "solver/stochastic_reml.h"

#include "solver/mixed_model.h"
#include "solver/pcg.h"
#include "solver/solver_error.h"
#include "solver/sparse_mme.h"

#include <cmath>
#include <cstdio>

namespace quellin::solver {

namespace {

// Text beyond 511 characters is cut off.
std::string fmt(const char *format, auto... args)
{
    char buf[512];
    std::snprintf(buf, sizeof buf, format, args...);
    return buf;
}

// Each operation can be undone in 64-bit wrapping arithmetic (the multipliers are odd), so
// different inputs give different outputs. There is no state, so any place can be drawn in any
// order.
uint64_t mix(uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// +1 or -1, fixed by the seed, the probe and the place alone.
double rademacher(uint64_t seed, int probe, uint64_t place)
{
    // Seed and probe are mixed first and the place is mixed in afterwards; one bit of the result
    // picks the sign.
    return (mix(mix(seed ^ (static_cast<uint64_t>(probe) * 0xD1B54A32D192ED03ull)) ^ place) >> 11) & 1 ? 1.0 : -1.0;
}

// Trace of `d` times the derivative of a symmetric matrix by its element (i, j). An off-diagonal
// parameter sits in two cells, hence the factor 2, which holds only for a symmetric `d`.
double trace_component(const Eigen::MatrixXd &d, Eigen::Index i, Eigen::Index j)
{
    return i == j ? d(i, i) : 2.0 * d(i, j);
}

double norm(const std::vector<double> &v)
{
    double s = 0;
    for (double x : v)
        s += x * x;
    return std::sqrt(s);
}

// The factorisation is not checked, so `m` must be positive definite; evaluate() calls this only
// after in_parameter_space() has accepted the matrices.
Eigen::MatrixXd inverse_spd(const Eigen::MatrixXd &m)
{
    return m.llt().solve(Eigen::MatrixXd::Identity(m.rows(), m.cols()));
}

// Place of trait i of a pattern among its observed traits.
Eigen::Index place_in(unsigned pattern, Eigen::Index i)
{
    // Counts the observed traits below i. For pattern 13 (traits 0, 2 and 3) trait 3 is at place
    // 2. Bit i itself must be set for the result to mean anything.
    return static_cast<Eigen::Index>(__builtin_popcount(pattern & ((1u << i) - 1)));
}

} // namespace

StochasticReml::StochasticReml(const ModelDefinition &definition, const Pedigree &ped, const Inbreeding &inb,
                               const DataSet &data, parallel::ThreadPool &pool, const RemlSettings &settings,
                               const StochasticSettings &stochastic, const Log &log)
    : definition_(definition), ped_(ped), inb_(inb), data_(data), pool_(pool), settings_(settings),
      stochastic_(stochastic), log_(log), q_(static_cast<size_t>(definition.trait_count()))
{
    // Zero or less selects the default number; only exactly 0 also lets estimate() raise it later.
    probes_ = stochastic.probes > 0 ? stochastic.probes : StochasticSettings::DEFAULT_PROBES;
    // The equation numbers of MixedModel: fixed effects trait by trait, factor by factor,
    // then each random effect level by level with its traits together.
    const size_t nf = definition.fixed.size(), nr = definition.random.size();
    // Needed only to build the observation lists below, so it is not a member. Unlike SparseMme,
    // no dependent column is left out here, and C may be singular.
    std::vector<size_t> fixed_offset(nf * q_, 0);
    for (size_t t = 0; t < q_; ++t)
        for (size_t f = 0; f < nf; ++f) {
            fixed_offset[f * q_ + t] = equations_;
            equations_ += static_cast<size_t>(data.fixed_levels[f][t]);
        }
    for (size_t r = 0; r < nr; ++r) {
        random_offset_.push_back(equations_);
        nrm_.push_back(definition.random[r].kind == RandomKind::Nrm);
        equations_ += static_cast<size_t>(data.random_levels[r]) * q_;
    }
    // Must come before the lists are built, since they hold equation numbers in 32 bits.
    if (equations_ > UINT32_MAX)
        throw SolverError("too many equations for one run");
    // Indexed by animal number from 1; slot 0 is unused.
    alpha_.assign(static_cast<size_t>(ped.n) + 1, 0.0);
    for (size_t i = 1; i < alpha_.size(); ++i)
        alpha_[i] = 1.0 / inb.d[i];
    obs_eq_start_.reserve(data.observations() + 1);
    obs_eq_start_.push_back(0);
    for (size_t obs = 0; obs < data.observations(); ++obs) {
        const size_t t = data.trait[obs];
        for (size_t f = 0; f < nf; ++f)
            if (int32_t lv = data.fixed_level[obs * nf + f]; lv >= 0)
                obs_eq_.push_back(static_cast<uint32_t>(fixed_offset[f * q_ + t] + static_cast<size_t>(lv)));
        for (size_t r = 0; r < nr; ++r)
            obs_eq_.push_back(static_cast<uint32_t>(random_offset_[r] +
                                                    static_cast<size_t>(data.random_level[obs * nr + r]) * q_ + t));
        // The end of one observation's range is the start of the next.
        obs_eq_start_.push_back(obs_eq_.size());
    }
}

// A prediction from counts alone, before anything is allocated. One random effect and 2 traits
// give (1 + 1) * 2 * 3 / 2 = 6 parameters.
double StochasticReml::memory_bytes(const ModelDefinition &definition, const DataSet &data, const Pedigree &ped)
{
    const double q = definition.trait_count(), nobs = static_cast<double>(data.observations());
    const double parameters = static_cast<double>(definition.random.size() + 1) * q * (q + 1) / 2;
    const double neq = static_cast<double>(data.equations());
    const double effects = static_cast<double>(definition.fixed.size() + definition.random.size());
    // The data (read), the equations' product (incidence, progeny, preconditioner blocks,
    // per-observation work), the CG vectors, probe and solution vectors, the working variates
    // and their right-hand sides, and this class's lists of the observations' equations.
    const double data_bytes = nobs * (8 + 1 + 4 * effects) + static_cast<double>(data.records()) * 9;
    const double model_bytes = nobs * (4 * effects + 16) + static_cast<double>(ped.n) * (24 + 8 * q) +
                               neq * 8 * (q + 2);
    // The terms with `parameters` are the working variates: one right-hand side per parameter over
    // the equations, and the matrices f and R^-1 f over the observations.
    const double vectors = neq * 8 * (12 + parameters) + nobs * 8 * (3 + 2 * parameters);
    const double lists = nobs * (4 * effects + 8) + static_cast<double>(ped.n) * 8;
    return data_bytes + model_bytes + vectors + lists + 64.0 * 1048576.0;
}

// For each random effect, returns the q x q matrix X' K^-1 Y, symmetrised, where row i of X and Y
// holds the traits of level i. evaluate() uses it with the solution on both sides and with a
// probe's solution against its zeta.
std::vector<Eigen::MatrixXd> StochasticReml::kinv_products(const std::vector<double> &x, const std::vector<double> &y) const
{
    const Eigen::Index qi = static_cast<Eigen::Index>(q_);
    std::vector<Eigen::MatrixXd> out;
    Eigen::VectorXd wx(qi), wy(qi);
    // An animal's values less half of each known parent's; a parent number of 0 or less is
    // unknown. With 2.0 for the animal, 1.0 for the sire and 0.6 for the dam the result is 2.0 -
    // 0.5 - 0.3 = 1.2. If both parents are the same animal, the two halves take off its whole
    // value.
    auto contrast = [&](const double *v, int32_t i, int32_t s, int32_t d, Eigen::VectorXd &w) {
        w = Eigen::Map<const Eigen::VectorXd>(v + static_cast<size_t>(i - 1) * q_, qi);
        if (s > 0)
            w -= 0.5 * Eigen::Map<const Eigen::VectorXd>(v + static_cast<size_t>(s - 1) * q_, qi);
        if (d > 0)
            w -= 0.5 * Eigen::Map<const Eigen::VectorXd>(v + static_cast<size_t>(d - 1) * q_, qi);
    };
    for (size_t r = 0; r < random_offset_.size(); ++r) {
        Eigen::MatrixXd t = Eigen::MatrixXd::Zero(qi, qi);
        const double *xr = x.data() + random_offset_[r], *yr = y.data() + random_offset_[r];
        // K is the identity here, so levels contribute separately.
        if (!nrm_[r]) {
            for (size_t level = 0; level < static_cast<size_t>(data_.random_levels[r]); ++level)
                t.noalias() += Eigen::Map<const Eigen::VectorXd>(xr + level * q_, qi) *
                               Eigen::Map<const Eigen::VectorXd>(yr + level * q_, qi).transpose();
        } else {
            // K^-1 = sum over animals of alpha_i c_i c_i' with c_i = e_i - 1/2 e_sire - 1/2 e_dam.
            for (int32_t i = 1; i <= ped_.n; ++i) {
                const int32_t s = ped_.sire[static_cast<size_t>(i)], d = ped_.dam[static_cast<size_t>(i)];
                contrast(xr, i, s, d, wx);
                contrast(yr, i, s, d, wy);
                t.noalias() += alpha_[static_cast<size_t>(i)] * (wx * wy.transpose());
            }
        }
        // For a probe x and y differ and t is not symmetric; trace_component() needs it to be.
        out.push_back(0.5 * (t + t.transpose()));
    }
    return out;
}

// z = W' xi + zeta: xi on the observations, zeta on the random-effect equations, both
// Rademacher and the same for every parameter point. Both parts lie in the range of C, so
// the CG solve is consistent even with dependent fixed-effect columns.
void StochasticReml::make_probe(int probe, std::vector<double> &xi, std::vector<double> &z) const
{
    // Observations use places 0 to nobs - 1 and equations use nobs + e, so no sign is drawn twice
    // within a probe.
    const uint64_t seed = stochastic_.seed, nobs = data_.observations();
    xi.resize(nobs);
    z.assign(equations_, 0.0);
    for (size_t obs = 0; obs < nobs; ++obs) {
        xi[obs] = rademacher(seed, probe, obs);
        for (uint64_t e = obs_eq_start_[obs]; e < obs_eq_start_[obs + 1]; ++e)
            z[obs_eq_[e]] += xi[obs];
    }
    // zeta_ is a member that each call overwrites, so the caller must use it before it makes the
    // next probe.
    zeta_.assign(equations_, 0.0);
    // Fixed equations get no zeta, as they have no K^-1 term in C. Without random effects the loop
    // below is empty.
    const size_t first = random_offset_.empty() ? equations_ : random_offset_.front();
    for (size_t e = first; e < equations_; ++e) {
        zeta_[e] = rademacher(seed, probe, nobs + e);
        z[e] += zeta_[e];
    }
}

// Returns false when the point cannot be used (outside the parameter space, or a result that is
// not finite) and throws when a solve does not converge. `pt` may then be partly filled. log_l is
// not set here: it needs another point to chain from.
bool StochasticReml::evaluate(const CovarianceSet &cov, Point &pt)
{
    pt.cov = cov;
    pt.theta = pack_covariances(cov);
    if (!in_parameter_space(cov))
        return false;
    ModelDefinition definition = definition_;
    for (size_t r = 0; r < definition.random.size(); ++r)
        definition.random[r].covariance = cov.random[r];
    definition.residual = cov.residual;
    MixedModel model(definition, ped_, inb_, data_, pool_);
    PcgOptions options;
    options.tolerance = stochastic_.solve_tolerance;
    options.max_iterations = 100000;
    // A null `b` solves for the model's own right-hand side. `options` is shared by all the
    // solves, so the tolerance is set anew on each call.
    auto solve = [&](const std::vector<double> *b, std::vector<double> &x) {
        options.tolerance = b ? stochastic_.solve_tolerance : stochastic_.solution_tolerance;
        const PcgResult r = b ? solve_pcg(model, *b, x, options) : solve_pcg(model, x, options);
        ++solves_;
        iterations_ += r.iterations;
        if (!r.converged)
            throw SolverError(fmt("the CG solve of the mixed model equations did not converge in %d iterations",
                                  r.iterations));
    };
    solve(nullptr, pt.sol);

    const size_t nr = random_offset_.size(), nobs = data_.observations();
    const Eigen::Index qi = static_cast<Eigen::Index>(q_);
    const size_t patterns = size_t{1} << q_;
    std::vector<Eigen::MatrixXd> rinv(patterns);
    std::vector<double> log_det_pattern(patterns, 0.0);
    for (unsigned p = 1; p < patterns; ++p) {
        const Eigen::MatrixXd sub = SparseMme::pattern_part(cov.residual, p);
        Eigen::LLT<Eigen::MatrixXd> llt(sub);
        if (llt.info() != Eigen::Success)
            return false;
        // The factor's diagonal gives log|R_p| = 2 * sum of log l_ii.
        log_det_pattern[p] = 2.0 * llt.matrixLLT().diagonal().array().log().sum();
        rinv[p] = llt.solve(Eigen::MatrixXd::Identity(sub.rows(), sub.cols()));
    }
    // The exact part of log L: -1/2 [log|R| + log|G (x) K| + y'Py], y'Py = y'R^-1 y - b's.
    double log_det_r = 0, yry = 0, bs = 0;
    std::vector<double> ehat(nobs);
    for (size_t obs = 0; obs < nobs; ++obs) {
        double fit = 0;
        for (uint64_t e = obs_eq_start_[obs]; e < obs_eq_start_[obs + 1]; ++e)
            fit += pt.sol[obs_eq_[e]];
        // The residual y - W s, used for the gradient and the working variates.
        ehat[obs] = data_.y[obs] - fit;
    }
    std::vector<Eigen::MatrixXd> ee(patterns);
    std::vector<double> pattern_count(patterns, 0.0);
    for (size_t rec = 0; rec < data_.records(); ++rec) {
        const size_t s = static_cast<size_t>(data_.record_start[rec]);
        const Eigen::Index m = static_cast<Eigen::Index>(data_.record_start[rec + 1]) - static_cast<Eigen::Index>(s);
        const unsigned p = data_.record_pattern[rec];
        log_det_r += log_det_pattern[p];
        Eigen::Map<const Eigen::VectorXd> y(data_.y.data() + s, m), e(ehat.data() + s, m);
        yry += y.dot(rinv[p] * y);
        // Matrices are made only for patterns that occur; an empty one marks an absent pattern,
        // and the later size() tests depend on it.
        if (ee[p].size() == 0)
            ee[p] = Eigen::MatrixXd::Zero(m, m);
        ee[p].noalias() += e * e.transpose();
        pattern_count[p] += 1;
    }
    const std::vector<double> &rhs = model.rhs();
    for (size_t e = 0; e < equations_; ++e)
        bs += rhs[e] * pt.sol[e];
    // log|G (x) K| is levels * log|G| + q * log|K|. The second term does not depend on the
    // parameters and cancels between points, so it is left out.
    double log_det_g = 0;
    for (size_t r = 0; r < nr; ++r)
        log_det_g += static_cast<double>(data_.random_levels[r]) * std::log(cov.random[r].determinant());
    // Still lacks -1/2 log|C|, whose change chain_log_l() adds from trace_part.
    pt.exact = -0.5 * (log_det_r + log_det_g + yry - bs);

    // Probes: the mean of each parameter's -1/2 dlog|C|/dtheta, and its covariance.
    std::vector<Eigen::MatrixXd> ginv;
    for (size_t r = 0; r < nr; ++r)
        ginv.push_back(inverse_spd(cov.random[r]));
    const Eigen::Index np = static_cast<Eigen::Index>(pt.theta.size());
    std::vector<Eigen::MatrixXd> tc_sum(nr, Eigen::MatrixXd::Zero(qi, qi)), q_sum(patterns);
    Eigen::VectorXd h_sum = Eigen::VectorXd::Zero(np);
    Eigen::MatrixXd hh_sum = Eigen::MatrixXd::Zero(np, np);
    std::vector<double> z, x, xi;
    for (int probe = 0; probe < probes_; ++probe) {
        make_probe(probe, xi, z);
        solve(&z, x);
        // E[x_u zeta'] = C^uu and E[(W x)_rec xi_rec'] = (W C^-1 W')_rec: Hutchinson's
        // estimator, symmetrised.
        const std::vector<Eigen::MatrixXd> tc = kinv_products(x, zeta_);
        // Sums over records are kept by pattern, since the matrices of one pattern have the same
        // traits and size.
        std::vector<Eigen::MatrixXd> qp(patterns);
        for (size_t rec = 0; rec < data_.records(); ++rec) {
            const size_t s = static_cast<size_t>(data_.record_start[rec]);
            const Eigen::Index m = static_cast<Eigen::Index>(data_.record_start[rec + 1]) - static_cast<Eigen::Index>(s);
            Eigen::VectorXd wx(m);
            for (Eigen::Index k = 0; k < m; ++k) {
                double v = 0;
                const size_t obs = s + static_cast<size_t>(k);
                for (uint64_t e = obs_eq_start_[obs]; e < obs_eq_start_[obs + 1]; ++e)
                    v += x[obs_eq_[e]];
                // wx is the fitted value of the probe's solution for each observation of the
                // record.
                wx(k) = v;
            }
            const unsigned p = data_.record_pattern[rec];
            if (qp[p].size() == 0)
                qp[p] = Eigen::MatrixXd::Zero(m, m);
            qp[p].noalias() += wx * Eigen::Map<const Eigen::VectorXd>(xi.data() + s, m).transpose();
        }
        for (auto &m : qp)
            if (m.size())
                m = (0.5 * (m + m.transpose())).eval();
        // Filled in the order of theta: the lower triangle of each random effect row by row, then
        // that of the residual. The other loops over i and j <= i must keep this order.
        Eigen::VectorXd h(np);
        Eigen::Index par = 0;
        for (size_t r = 0; r < nr; ++r) {
            // C holds G^-1, whose derivative is -G^-1 dG G^-1; with the factor -1/2 of log|C| the
            // sign turns positive, hence +0.5 below.
            const Eigen::MatrixXd d = ginv[r] * tc[r] * ginv[r];
            for (Eigen::Index i = 0; i < qi; ++i)
                for (Eigen::Index j = 0; j <= i; ++j)
                    h(par++) = 0.5 * trace_component(d, i, j);
            tc_sum[r] += tc[r];
        }
        std::vector<Eigen::MatrixXd> rqr(patterns);
        for (unsigned p = 1; p < patterns; ++p)
            if (qp[p].size()) {
                // The same rule for R^-1, one pattern at a time.
                rqr[p] = rinv[p] * qp[p] * rinv[p];
                if (q_sum[p].size() == 0)
                    q_sum[p] = Eigen::MatrixXd::Zero(qp[p].rows(), qp[p].cols());
                q_sum[p] += qp[p];
            }
        for (Eigen::Index i = 0; i < qi; ++i)
            for (Eigen::Index j = 0; j <= i; ++j) {
                // A residual parameter takes part only in patterns in which both of its traits are
                // observed.
                double g = 0;
                for (unsigned p = 1; p < patterns; ++p)
                    if (rqr[p].size() && (p & (1u << i)) && (p & (1u << j)))
                        g += trace_component(rqr[p], place_in(p, i), place_in(p, j));
                h(par++) = 0.5 * g;
            }
        h_sum += h;
        hh_sum.noalias() += h * h.transpose();
    }
    const double n = probes_;
    pt.trace_part = h_sum / n;
    // Covariance of the mean over probes, not of a single probe, hence n * (n - 1). With one probe
    // the numerator and so the result are zero, and the max avoids dividing by zero.
    pt.trace_cov = (hh_sum - n * pt.trace_part * pt.trace_part.transpose()) / (n * std::max(1.0, n - 1));

    // Gradient: as with the exact inverse, with C^-1 replaced by the probes' mean.
    pt.gradient = Eigen::VectorXd::Zero(np);
    // estimate() reuses a Point for several trials, so old matrices must go before push_back.
    pt.t.clear();
    const std::vector<Eigen::MatrixXd> tu = kinv_products(pt.sol, pt.sol);
    Eigen::Index par = 0;
    for (size_t r = 0; r < nr; ++r) {
        // The expected cross-products of the random effect: from the solutions, plus their
        // prediction error from the probes. estimate() divides this by the number of levels for
        // its EM step.
        const Eigen::MatrixXd t = tu[r] + tc_sum[r] / n;
        // For one trait with 10 levels, G = 2 and t = 30, d = 10 / 2 - 30 / 4 = -2.5 and the
        // gradient is 1.25, so log L rises with G.
        const Eigen::MatrixXd d = static_cast<double>(data_.random_levels[r]) * ginv[r] - ginv[r] * t * ginv[r];
        for (Eigen::Index i = 0; i < qi; ++i)
            for (Eigen::Index j = 0; j <= i; ++j)
                pt.gradient(par++) = -0.5 * trace_component(d, i, j);
        pt.t.push_back(t);
    }
    std::vector<Eigen::MatrixXd> mres(patterns);
    // The residual counterpart, with the pattern's number of records in place of the number of
    // levels. A pattern with ee also has q_sum, because at least one probe is run.
    for (unsigned p = 1; p < patterns; ++p)
        if (ee[p].size())
            mres[p] = pattern_count[p] * rinv[p] - rinv[p] * (ee[p] + q_sum[p] / n) * rinv[p];
    for (Eigen::Index i = 0; i < qi; ++i)
        for (Eigen::Index j = 0; j <= i; ++j) {
            double g = 0;
            for (unsigned p = 1; p < patterns; ++p)
                if (mres[p].size() && (p & (1u << i)) && (p & (1u << j)))
                    g += trace_component(mres[p], place_in(p, i), place_in(p, j));
            pt.gradient(par++) = -0.5 * g;
        }

    // Average information 1/2 f_k' P f_l with the working variates f_k = dV/dtheta_k P y.
    Eigen::MatrixXd f = Eigen::MatrixXd::Zero(static_cast<Eigen::Index>(nobs), np);
    // Restarted for the working variates; after this loop it points at the first residual
    // parameter.
    par = 0;
    for (size_t r = 0; r < nr; ++r) {
        const size_t base = random_offset_[r];
        for (Eigen::Index i = 0; i < qi; ++i)
            for (Eigen::Index j = 0; j <= i; ++j, ++par)
                for (size_t obs = 0; obs < nobs; ++obs) {
                    const Eigen::Index t = data_.trait[obs];
                    if (t != i && t != j)
                        continue;
                    // Since K^-1 u and K cancel, the variate needs only G^-1 times the solutions
                    // of the observation's own level. For parameter (1, 0) an observation of trait
                    // 0 takes row 1 of G^-1, and one of trait 1 takes row 0.
                    const size_t level = static_cast<size_t>(data_.random_level[obs * nr + r]);
                    const Eigen::Index other = t == i ? j : i;
                    double v = 0;
                    for (Eigen::Index k = 0; k < qi; ++k)
                        v += ginv[r](other, k) * pt.sol[base + level * q_ + static_cast<size_t>(k)];
                    f(static_cast<Eigen::Index>(obs), par) = v;
                }
    }
    for (size_t rec = 0; rec < data_.records(); ++rec) {
        const size_t s = static_cast<size_t>(data_.record_start[rec]);
        const Eigen::Index m = static_cast<Eigen::Index>(data_.record_start[rec + 1]) - static_cast<Eigen::Index>(s);
        // R^-1 times the residuals of the record, which equals its part of P y.
        const Eigen::VectorXd v = rinv[data_.record_pattern[rec]] * Eigen::Map<const Eigen::VectorXd>(ehat.data() + s, m);
        // Starts again at the first residual parameter for each record; `par` itself must not
        // move.
        Eigen::Index rp = par;
        for (Eigen::Index i = 0; i < qi; ++i)
            for (Eigen::Index j = 0; j <= i; ++j, ++rp)
                for (Eigen::Index k = 0; k < m; ++k) {
                    const Eigen::Index t = data_.trait[s + static_cast<size_t>(k)];
                    if (t != i && t != j)
                        continue;
                    const Eigen::Index other = t == i ? j : i;
                    // Looks for the record's observation of the other trait; if it is missing, f
                    // keeps its zero.
                    for (Eigen::Index l = 0; l < m; ++l)
                        if (data_.trait[s + static_cast<size_t>(l)] == other)
                            f(static_cast<Eigen::Index>(s) + k, rp) = v(l);
                }
    }
    // rf is R^-1 f and column c of b is W'R^-1 f_c. Both need the observations of a record to be
    // adjacent.
    Eigen::MatrixXd rf(f.rows(), f.cols());
    std::vector<std::vector<double>> b(static_cast<size_t>(np), std::vector<double>(equations_, 0.0));
    for (size_t rec = 0; rec < data_.records(); ++rec) {
        const Eigen::Index s = static_cast<Eigen::Index>(data_.record_start[rec]);
        const Eigen::Index m = static_cast<Eigen::Index>(data_.record_start[rec + 1]) - s;
        rf.middleRows(s, m) = rinv[data_.record_pattern[rec]] * f.middleRows(s, m);
        for (Eigen::Index k = 0; k < m; ++k) {
            const size_t obs = static_cast<size_t>(s + k);
            for (uint64_t e = obs_eq_start_[obs]; e < obs_eq_start_[obs + 1]; ++e)
                for (Eigen::Index c = 0; c < np; ++c)
                    b[static_cast<size_t>(c)][obs_eq_[e]] += rf(s + k, c);
        }
    }
    pt.ai = f.transpose() * rf;
    // P = R^-1 - R^-1 W C^-1 W'R^-1, so f'P f is f'R^-1 f less b'C^-1 b, at the cost of one solve
    // per parameter.
    Eigen::MatrixXd bx(np, np);
    for (Eigen::Index l = 0; l < np; ++l) {
        solve(&b[static_cast<size_t>(l)], x);
        for (Eigen::Index k = 0; k < np; ++k) {
            double s = 0;
            const std::vector<double> &bk = b[static_cast<size_t>(k)];
            for (size_t e = 0; e < equations_; ++e)
                s += bk[e] * x[e];
            bx(k, l) = s;
        }
    }
    // The solves stop at a tolerance, so bx is not quite symmetric; averaging it with its
    // transpose keeps the average information symmetric.
    pt.ai -= 0.5 * (bx + bx.transpose());
    pt.ai *= 0.5;
    // An overflow or NaN makes the point unusable, so a trial step to it is refused instead of
    // spoiling the chain.
    return std::isfinite(pt.exact) && pt.gradient.allFinite() && pt.ai.allFinite();
}

void StochasticReml::chain_log_l(const Point &from, Point &next) const
{
    double path = 0;
    for (size_t k = 0; k < next.theta.size(); ++k)
        path += 0.5 * (from.trace_part(static_cast<Eigen::Index>(k)) + next.trace_part(static_cast<Eigen::Index>(k))) *
                (next.theta[k] - from.theta[k]);
    next.log_l = from.log_l + (next.exact - from.exact) + path;
}

// Throws if the start cannot be evaluated; otherwise runs rounds until a stopping rule holds, no
// step helps or the rounds run out.
RemlResult StochasticReml::estimate(const CovarianceSet &start)
{
    if (!in_parameter_space(start))
        throw SolverError("a starting (co)variance matrix is not positive definite");
    RemlResult result;
    result.method = "stochastic";
    result.log_l_relative = true;
    RemlClock clock;
    log_(fmt("  Stochastic traces from %d probe vectors; CG solves to ||b-Cx||^2/||b||^2 < %.0e (solutions), %.0e "
             "(probes, working variates)",
             probes_, stochastic_.solution_tolerance, stochastic_.solve_tolerance));
    Point cur;
    if (!evaluate(start, cur))
        throw SolverError("the mixed model equations are not positive definite at the starting (co)variances");
    // log|C| itself is never computed, so log L is counted from the starting values.
    cur.log_l = 0;
    result.history.push_back({0, cur.log_l, 0, 0, cur.theta});
    log_(fmt("  REML iterations: round 0 (starting values), log L change 0 (%ld CG solves, %ld iterations)", solves_,
             iterations_));
    // Stands unless one of the exits in the loop replaces it.
    result.stop_reason = fmt("the rounds ran out (%d)", settings_.max_rounds);
    const Eigen::Index np = static_cast<Eigen::Index>(cur.theta.size());
    // Positions in theta of the random variances that can be held at the boundary. Only 1 x 1
    // matrices qualify, so with two or more traits the list is empty and nothing is held.
    std::vector<size_t> variance_index;
    for (size_t r = 0, pos = 0; r < start.random.size(); ++r) {
        const size_t q = static_cast<size_t>(start.random[r].rows());
        if (q == 1)
            variance_index.push_back(pos);
        pos += q * (q + 1) / 2;
    }
    std::vector<char> held(static_cast<size_t>(np), 0);
    // Scaled by the largest starting residual variance, so it follows the units of the data: 50
    // gives 5e-5.
    const double boundary = 1e-6 * start.residual.diagonal().maxCoeff();
    // A step is AI^-1 times the gradient, so noise in the gradient with covariance trace_cov
    // reaches the estimates as AI^-1 trace_cov AI^-1. Returns the square roots of its diagonal and
    // leaves AI^-1 in `sampling`.
    auto sampling_errors = [&](const Point &pt, Eigen::MatrixXd &sampling) {
        sampling = Eigen::LDLT<Eigen::MatrixXd>(pt.ai).solve(Eigen::MatrixXd::Identity(np, np));
        const Eigen::MatrixXd mc = sampling * pt.trace_cov * sampling;
        std::vector<double> out(static_cast<size_t>(np));
        for (Eigen::Index k = 0; k < np; ++k)
            out[static_cast<size_t>(k)] = std::sqrt(std::max(0.0, mc(k, k)));
        return out;
    };
    // Before stopping: are there enough probes? Their sampling error must stay well below
    // the standard errors; else the run goes on from `cur` with more of them.
    auto more_probes = [&]() {
        Eigen::MatrixXd sampling;
        const std::vector<double> error = sampling_errors(cur, sampling);
        double worst = 0;
        for (Eigen::Index k = 0; k < np; ++k) {
            const double se = std::sqrt(std::max(0.0, sampling(k, k)));
            if (se > 0)
                worst = std::max(worst, error[static_cast<size_t>(k)] / se);
        }
        // A number of probes set by the user is never raised.
        if (stochastic_.probes != 0 || worst <= stochastic_.error_share || probes_ >= StochasticSettings::MAX_PROBES)
            return false;
        // The error falls with the square root of the number of probes, so the ratio is squared.
        // At 1.5 times the allowed share, 30 probes become ceil(30 * 2.25 * 1.1) = 75; one call
        // raises the number at most eightfold.
        const double factor = (worst / stochastic_.error_share) * (worst / stochastic_.error_share);
        probes_ = std::min(StochasticSettings::MAX_PROBES, static_cast<int>(std::ceil(probes_ * std::min(8.0, factor * 1.1))));
        log_(fmt("  Monte Carlo spread up to %.2f of an SE: going on with %d probe vectors", worst, probes_));
        // The parameters stay the same and only the trace estimates are redone, so the chained
        // value is carried over.
        const double log_l = cur.log_l;
        if (!evaluate(cur.cov, cur))
            throw SolverError("the mixed model equations are not positive definite at the estimates");
        cur.log_l = log_l;
        return true;
    };
    for (int round = 1; round <= settings_.max_rounds; ++round) {
        // A held variance is released once the gradient says that log L would rise with it.
        for (Eigen::Index k = 0; k < np; ++k)
            if (held[static_cast<size_t>(k)] && cur.gradient(k) > 0)
                held[static_cast<size_t>(k)] = 0;
        Eigen::VectorXd delta = Eigen::VectorXd::Zero(np);
        // Each pass that changes something holds at least one more variance, so np + 1 passes are
        // enough. With a value of 0.2 and a step of -0.3 the variance would reach -0.1, so it is
        // held and the step is computed again for the others.
        for (int pass = 0; pass <= np; ++pass) {
            delta = constrained_step(cur.ai, cur.gradient, cur.theta, held, boundary);
            bool changed = false;
            for (size_t k : variance_index)
                if (!held[k] && cur.theta[k] + delta(static_cast<Eigen::Index>(k)) <= 0) {
                    held[k] = 1;
                    changed = true;
                }
            if (!changed)
                break;
        }
        Point next;
        bool accepted = false;
        double step = 1.0;
        // A step outside the parameter space costs no solves and is just halved; only evaluated
        // points count towards the limit of 6 trials.
        for (int halving = 0, trials = 0; halving < 60; ++halving, step *= 0.5) {
            std::vector<double> theta = cur.theta;
            for (Eigen::Index k = 0; k < np; ++k)
                theta[static_cast<size_t>(k)] += step * delta(k);
            const CovarianceSet cov = unpack_covariances(theta, cur.cov);
            if (!in_parameter_space(cov))
                continue;
            if (evaluate(cov, next)) {
                chain_log_l(cur, next);
                // An equal log L is accepted, so a zero step at the optimum does not count as a
                // failure.
                if (next.log_l >= cur.log_l) {
                    accepted = true;
                    break;
                }
            }
            if (++trials >= 6)
                break;
        }
        std::string kind = accepted ? fmt("AI step %g", step) : std::string();
        if (!accepted) {
            CovarianceSet em = cur.cov;
            // The EM update: the expected cross-products over the number of levels. The residual
            // matrix keeps its current value.
            for (size_t r = 0; r < em.random.size(); ++r)
                em.random[r] = cur.t[r] / static_cast<double>(data_.random_levels[r]);
            bool ok = in_parameter_space(em) && evaluate(em, next);
            if (ok)
                chain_log_l(cur, next);
            // Unlike an AI step, the EM step must gain strictly.
            if (!ok || next.log_l <= cur.log_l) {
                log_(fmt("  REML iterations: round %d, no step increases log L", round));
                // The failure may be probe noise, so the search goes on from the same point with
                // more probes if that is possible; this round then adds nothing to the history.
                if (more_probes())
                    continue;
                // On a quadratic surface a full step gains half of gradient times step. If even
                // that is below the limit, the run counts as converged.
                const double predicted = 0.5 * cur.gradient.dot(delta);
                result.converged = predicted < settings_.log_l_change;
                result.stop_reason = fmt("no step increases log L (the next step would gain %.2e)", predicted);
                result.rounds = round - 1;
                break;
            }
            kind = "EM step";
            step = 0;
        }
        std::vector<double> diff(next.theta.size());
        for (size_t k = 0; k < diff.size(); ++k)
            diff[k] = next.theta[k] - cur.theta[k];
        // Relative to the size of the new parameters; the tiny floor avoids dividing by zero.
        const double change = norm(diff) / std::max(norm(next.theta), 1e-300);
        const double gain = next.log_l - cur.log_l;
        log_(fmt("  REML iterations: round %d, log L change from the start %.6f, %s, change of log L %.3e, of "
                 "parameters %.3e",
                 round, next.log_l, kind.c_str(), gain, change) +
             clock.after_round(round, gain, settings_.log_l_change));
        result.history.push_back({round, next.log_l, step, change, next.theta});
        // `next` is moved from, so it must not be read after this line.
        cur = std::move(next);
        result.rounds = round;
        // A held variance that would raise log L if released means the optimum is not reached,
        // however small the last change was.
        bool held_wants_inside = false;
        for (size_t k = 0; k < held.size(); ++k)
            held_wants_inside = held_wants_inside || (held[k] && cur.gradient(static_cast<Eigen::Index>(k)) > 0);
        if (std::abs(gain) < settings_.log_l_change && change < settings_.parameter_change && !held_wants_inside) {
            // Small changes alone do not end the run: if the probes are too few, it goes on with
            // more and has to meet the limits again.
            if (more_probes())
                continue;
            result.stop_reason = converged_reason(gain, settings_.log_l_change, change, settings_.parameter_change);
            result.converged = true;
            break;
        }
    }
    result.estimates = cur.cov;
    result.log_l = cur.log_l;
    // Also fills result.sampling with the inverse average information at the final point.
    result.sampling_error = sampling_errors(cur, result.sampling);
    // The index one past the random effects stands for the residual matrix.
    for (size_t r = 0; r <= result.estimates.random.size(); ++r) {
        const Eigen::MatrixXd &m = r < result.estimates.random.size() ? result.estimates.random[r] : result.estimates.residual;
        Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> es(m);
        // Comparing with the residual variance as well flags a matrix that is tiny as a whole. A
        // single variance of 0.00005 beside a residual variance of 10 is below 1e-5 * 10 = 0.0001
        // and is listed.
        const double scale = std::max(es.eigenvalues().maxCoeff(), result.estimates.residual.diagonal().maxCoeff());
        if (es.eigenvalues().minCoeff() < 1e-5 * scale)
            result.constrained.push_back(r);
    }
    result.solution = cur.sol;
    log_(fmt("  %ld CG solves, %ld iterations; %d probe vectors", solves_, iterations_, probes_));
    return result;
}

} // namespace quellin::solver
