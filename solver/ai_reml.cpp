/*
 * Estimates the (co)variance matrices of a multi-trait mixed model by restricted maximum
 * likelihood, using average information (AI) steps with an EM step as fallback. AiReml::estimate
 * drives the rounds: factor_at gives log L and solutions, derivatives_at the gradient and AI
 * matrix, and constrained_step the change of parameters. Parameters travel as a CovarianceSet or
 * as the flat vector theta. The factor in chol_ is shared and overwritten by each factor_at, so
 * derivatives_at must directly follow the factor_at of the same Point.
 */
#include "solver/ai_reml.h"

#include "solver/solver_error.h"

#include <cmath>
#include <cstdio>

namespace quellin::solver {

namespace {

// Text beyond 511 characters is cut. The arguments go straight to snprintf, so they must match the
// conversions, and a std::string has to be passed by c_str().
std::string fmt(const char *format, auto... args)
{
    char buf[512];
    std::snprintf(buf, sizeof buf, format, args...);
    return buf;
}

// Appends the lower triangle row by row: for two traits (0,0), (1,0), (1,1). The parameter loops
// in derivatives_at rely on this order, so the two must change together.
void pack_matrix(const Eigen::MatrixXd &m, std::vector<double> &out)
{
    for (Eigen::Index i = 0; i < m.rows(); ++i)
        for (Eigen::Index j = 0; j <= i; ++j)
            out.push_back(m(i, j));
}

// pos is advanced past the q(q+1)/2 values read, so successive calls take consecutive matrices out
// of theta. Both triangles are filled.
Eigen::MatrixXd unpack_matrix(const std::vector<double> &theta, size_t &pos, Eigen::Index q)
{
    Eigen::MatrixXd m(q, q);
    for (Eigen::Index i = 0; i < q; ++i)
        for (Eigen::Index j = 0; j <= i; ++j)
            m(i, j) = m(j, i) = theta[pos++];
    return m;
}

// LLT reads only one triangle and fails on a pivot that is not positive; allFinite rejects NaN and
// infinity separately.
bool positive_definite(const Eigen::MatrixXd &m)
{
    Eigen::LLT<Eigen::MatrixXd> llt(m);
    return llt.info() == Eigen::Success && m.allFinite();
}

// m must be positive definite; the result of the factorisation is not tested here.
Eigen::MatrixXd inverse_spd(const Eigen::MatrixXd &m)
{
    return m.llt().solve(Eigen::MatrixXd::Identity(m.rows(), m.cols()));
}

// tr(E_ij D) for the component (i, j) of a symmetric matrix: d/dtheta of the matrix is
// e_i e_j' + e_j e_i' (i != j) or e_i e_i'.
double trace_component(const Eigen::MatrixXd &d, Eigen::Index i, Eigen::Index j)
{
    // Off the diagonal one parameter stands for two equal cells of the matrix, hence the factor 2.
    // d must be symmetric.
    return i == j ? d(i, i) : 2.0 * d(i, j);
}

double norm(const std::vector<double> &v)
{
    double s = 0;
    for (double x : v)
        s += x * x;
    return std::sqrt(s);
}

} // namespace

namespace {
// The steady clock is used because elapsed times must not jump when the system time is set.
double now_seconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
} // namespace

RemlClock::RemlClock() : start_(now_seconds()) {}

// Keeps the last gain between calls, so it must be called once per round, in order. The returned
// text is appended to the round's log line.
std::string RemlClock::after_round(int round, double gain, double log_l_limit)
{
    const double elapsed = now_seconds() - start_;
    std::string text = fmt(", elapsed %.0f s", elapsed);
    // The gains of AI rounds shrink at least geometrically near the maximum: forecast the
    // rounds until one gains less than the limit from the last two gains.
    const double g = std::abs(gain), ratio = last_gain_ > 0 ? g / last_gain_ : 0;
    last_gain_ = g;
    if (round >= 1 && ratio > 0 && ratio < 1 && g >= log_l_limit) {
        // Solves g x ratio^n = limit for n. A gain of 0.02 after 0.2 with a limit of 0.001 has
        // ratio 0.1, so n = 1.3, rounded up to 2, plus 1 makes 3 rounds. The cap of 50 keeps a
        // ratio close to 1 from giving an endless forecast.
        const double rounds = std::min(50.0, std::ceil(std::log(log_l_limit / g) / std::log(ratio)) + 1);
        text += fmt(", about %.0f s to go", rounds * elapsed / (round + 1));
    } else if (round >= 1 && g < log_l_limit) {
        // The gain is already below its limit, so the forecast is the time of one average round.
        text += fmt(", about %.0f s to go", elapsed / (round + 1));
    }
    return text;
}

std::string converged_reason(double gain, double log_l_limit, double change, double change_limit)
{
    return fmt("log L changed by %.2e (< %.0e) and the parameters by %.2e (< %.0e)", std::abs(gain), log_l_limit, change,
               change_limit);
}

// Random effects come first in their own order, the residual last. One random effect with two
// traits gives six values: 0 to 2 for the effect, 3 to 5 for the residual. Gradient, AI matrix and
// held flags share this numbering.
std::vector<double> pack_covariances(const CovarianceSet &cov)
{
    std::vector<double> out;
    for (const auto &g : cov.random)
        pack_matrix(g, out);
    pack_matrix(cov.residual, out);
    return out;
}

// shape supplies only the number and the sizes of the matrices; its values are not used.
CovarianceSet unpack_covariances(const std::vector<double> &theta, const CovarianceSet &shape)
{
    CovarianceSet cov;
    size_t pos = 0;
    for (const auto &g : shape.random)
        cov.random.push_back(unpack_matrix(theta, pos, g.rows()));
    cov.residual = unpack_matrix(theta, pos, shape.residual.rows());
    return cov;
}

// Tests each matrix alone. In estimate this comes before the factorisation, so a trial step that
// leaves the parameter space costs very little.
bool in_parameter_space(const CovarianceSet &cov)
{
    for (const auto &g : cov.random)
        if (!positive_definite(g))
            return false;
    return positive_definite(cov.residual);
}

namespace {

// Only the positions of the entries matter here; values and right-hand side are dropped. chol_ is
// set up from these triplets and later receives ones refilled by factor_at, so assemble has to
// give the same positions for any values, including the zero off-diagonals of these identity
// matrices.
Triplets pattern_of(const SparseMme &mme)
{
    const Eigen::Index q = static_cast<Eigen::Index>(mme.traits());
    CovarianceSet unit;
    for (int r = 0; r < mme.data().random_count; ++r)
        unit.random.push_back(Eigen::MatrixXd::Identity(q, q));
    unit.residual = Eigen::MatrixXd::Identity(q, q);
    Triplets t;
    std::vector<double> rhs;
    mme.assemble(unit, t, rhs);
    return t;
}

} // namespace

AiReml::AiReml(const SparseMme &mme, const RemlSettings &settings, const Log &log)
    : mme_(mme), settings_(settings), log_(log), lower_(pattern_of(mme)), chol_(mme.equations(), lower_, settings.threads),
      pool_(settings.threads)
{
    // chol_ reads lower_ in the initialiser list, so the class must declare lower_ ahead of chol_:
    // members are initialised in order of declaration.
    const FactorSize &size = chol_.size();
    // Working variates and their products with R^-1 (observations x parameters), right-hand
    // sides, solutions and CHOLMOD's copies of them (equations x parameters).
    const double q = static_cast<double>(mme.traits());
    // One lower triangle for each random effect and one for the residual: two effects and three
    // traits give 3 x 6 = 18 parameters.
    const double parameters = static_cast<double>(mme.data().random_count + 1) * q * (q + 1) / 2;
    // With 18 parameters, a million observations and a million equations, the dense part alone is
    // 18 x 8 x 6 million bytes, about 0.8 GiB.
    memory_bytes_ = size.bytes + parameters * 8.0 *
                                     (2.0 * static_cast<double>(mme.data().observations()) +
                                      4.0 * static_cast<double>(mme.equations()));
    // A limit of zero or less switches the test off. It runs before the first numerical
    // factorisation, so an oversized problem stops early with a clear message.
    if (settings.memory_limit_bytes > 0 && memory_bytes_ > settings.memory_limit_bytes)
        throw SolverError(fmt("the factorisation of the mixed model equations does not fit in memory: it needs "
                              "about %.1f GiB (%.0f nonzeros in the factor) and %.1f GiB are available",
                              memory_bytes_ / 1073741824.0, size.nonzeros, settings.memory_limit_bytes / 1073741824.0));
    const auto &alpha = mme.alpha();
    // Gives log|A| when alpha[i] is the inverse of the Mendelian sampling variance of animal i, as
    // the determinant of A is the product of these variances. An alpha of 2 adds -0.69. Entry 0 is
    // skipped, as animals are counted from 1.
    for (size_t i = 1; i < alpha.size(); ++i)
        log_det_a_ -= std::log(alpha[i]);
}

// Fills pt with parameters, solutions and log L, and leaves the factor in chol_. Returns false
// when the equations are not positive definite or log L is not finite; pt is then unfit for use,
// and the previous factor is gone all the same.
bool AiReml::factor_at(const CovarianceSet &cov, Point &pt)
{
    pt.cov = cov;
    pt.theta = pack_covariances(cov);
    mme_.assemble(cov, lower_, rhs_);
    if (!chol_.factorize(lower_))
        return false;
    const DataSet &data = mme_.data();
    const auto rinv = mme_.residual_inverses(cov.residual);
    double log_det_r = 0, yry = 0;
    std::vector<double> log_det_pattern(rinv.size(), 0.0);
    // A pattern is a bit mask of the traits recorded, so 0 means none and is skipped. Taking the
    // determinant once per pattern saves repeating it for each record.
    for (unsigned p = 1; p < rinv.size(); ++p)
        log_det_pattern[p] = std::log(SparseMme::pattern_part(cov.residual, p).determinant());
    // Residuals of different records are uncorrelated, so log|R| and y'R^-1 y are plain sums over
    // records.
    for (size_t rec = 0; rec < data.records(); ++rec) {
        const size_t s = static_cast<size_t>(data.record_start[rec]);
        const Eigen::Index m = static_cast<Eigen::Index>(data.record_start[rec + 1]) - static_cast<Eigen::Index>(s);
        const Eigen::MatrixXd &ri = rinv[data.record_pattern[rec]];
        log_det_r += log_det_pattern[data.record_pattern[rec]];
        Eigen::Map<const Eigen::VectorXd> y(data.y.data() + s, m);
        yry += y.dot(ri * y);
    }
    double log_det_g = 0;
    const double q = static_cast<double>(mme_.traits());
    for (size_t r = 0; r < cov.random.size(); ++r) {
        const double levels = static_cast<double>(data.random_levels[r]);
        // For a covariance matrix G0 over n levels with relationship A the determinant is |G0|^n
        // |A|^q: 1000 animals and two traits give 1000 log|G0| + 2 log|A|. Other effects have no
        // relationship term.
        log_det_g += levels * std::log(cov.random[r].determinant()) + (mme_.is_nrm(r) ? q * log_det_a_ : 0.0);
    }
    // solve works in place, and rhs_ is still needed for the product below, so the solution starts
    // as a copy.
    pt.sol = rhs_;
    chol_.solve(pt.sol, 1);
    double bs = 0;
    for (size_t e = 0; e < rhs_.size(); ++e)
        bs += rhs_[e] * pt.sol[e];
    // yry - bs equals y'Py, obtained without forming P. The constant term is left out, so values
    // can be compared only between fits to the same data and fixed effects.
    pt.log_l = -0.5 * (log_det_r + log_det_g + chol_.log_determinant() + yry - bs);
    return std::isfinite(pt.log_l);
}

double AiReml::full_solution(const Point &pt, size_t full) const
{
    // A negative number marks an equation left out of the system; its solution counts as zero.
    const int32_t k = mme_.kept(full);
    return k < 0 ? 0.0 : pt.sol[static_cast<size_t>(k)];
}

// Gradient of log L and the average information, from the inverse subset of the factor of
// `pt` (which must be the last one factorised).
void AiReml::derivatives_at(Point &pt)
{
    // Computes elements of C^-1 only where the factor has entries. That suffices: the loops below
    // ask for pairs of equations linked by K^-1 or by a common record, and those are positions of
    // the coefficient matrix.
    chol_.compute_inverse_subset(pool_);
    const DataSet &data = mme_.data();
    const size_t q = mme_.traits(), nr = static_cast<size_t>(data.random_count);
    const Eigen::Index qi = static_cast<Eigen::Index>(q);
    const auto &obs_eq = mme_.obs_equations();
    const auto &obs_start = mme_.obs_equation_start();
    const size_t np = pt.theta.size();
    pt.gradient = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(np));
    pt.t.clear();

    // Random effects: T = sum over K^-1 of (u u' + C^uu), gradient -1/2 tr(E (n G^-1 - G^-1 T G^-1)).
    size_t par = 0;
    std::vector<Eigen::MatrixXd> ginv;
    for (size_t r = 0; r < nr; ++r) {
        const size_t base = mme_.random_offset(r);
        Eigen::MatrixXd t = Eigen::MatrixXd::Zero(qi, qi);
        auto add_pair = [&](size_t x, size_t y, double factor) {
            for (size_t a = 0; a < q; ++a)
                for (size_t b = 0; b < q; ++b) {
                    // Equations run by level, then trait: with two traits, level 3 and trait 1 lie
                    // at base + 7. The numbers from kept are used untested, so no random equation
                    // may be left out of the system.
                    const size_t ea = base + x * q + a, eb = base + y * q + b;
                    const double c = chol_.inverse(static_cast<size_t>(mme_.kept(ea)), static_cast<size_t>(mme_.kept(eb)));
                    t(static_cast<Eigen::Index>(a), static_cast<Eigen::Index>(b)) +=
                        factor * (c + full_solution(pt, ea) * full_solution(pt, eb));
                }
        };
        mme_.for_each_kinv_entry(r, add_pair);
        const Eigen::MatrixXd gi = inverse_spd(pt.cov.random[r]);
        // d vanishes when G equals T / n, which is the value that the EM step in estimate moves
        // to.
        const Eigen::MatrixXd d = static_cast<double>(data.random_levels[r]) * gi - gi * t * gi;
        for (Eigen::Index i = 0; i < qi; ++i)
            for (Eigen::Index j = 0; j <= i; ++j)
                pt.gradient(static_cast<Eigen::Index>(par++)) = -0.5 * trace_component(d, i, j);
        // Kept in the Point for that EM step, so a failed AI step needs no new pass over K^-1.
        pt.t.push_back(t);
        ginv.push_back(gi);
    }

    // Residual: per trait pattern, sum of R^-1 - R^-1 (W C^-1 W' + e e') R^-1 over its records.
    const auto rinv = mme_.residual_inverses(pt.cov.residual);
    std::vector<Eigen::MatrixXd> mres(rinv.size());
    std::vector<double> ehat(data.observations());
    for (size_t obs = 0; obs < data.observations(); ++obs) {
        double fit = 0;
        // obs_eq already holds numbers of kept equations, so sol is read directly and not through
        // full_solution.
        for (int64_t a = obs_start[obs]; a < obs_start[obs + 1]; ++a)
            fit += pt.sol[static_cast<size_t>(obs_eq[static_cast<size_t>(a)])];
        ehat[obs] = data.y[obs] - fit;
    }
    for (size_t rec = 0; rec < data.records(); ++rec) {
        const size_t s = static_cast<size_t>(data.record_start[rec]);
        const size_t m = static_cast<size_t>(data.record_start[rec + 1]) - s;
        const Eigen::Index mi = static_cast<Eigen::Index>(m);
        Eigen::MatrixXd sm(mi, mi);
        for (size_t k = 0; k < m; ++k)
            for (size_t l = 0; l <= k; ++l) {
                // Starts with the product of two residuals and adds the prediction error
                // covariance of their fitted values, summed over the equations that each
                // observation touches.
                double v = ehat[s + k] * ehat[s + l];
                for (int64_t a = obs_start[s + k]; a < obs_start[s + k + 1]; ++a)
                    for (int64_t b = obs_start[s + l]; b < obs_start[s + l + 1]; ++b)
                        v += chol_.inverse(static_cast<size_t>(obs_eq[static_cast<size_t>(a)]),
                                           static_cast<size_t>(obs_eq[static_cast<size_t>(b)]));
                sm(static_cast<Eigen::Index>(k), static_cast<Eigen::Index>(l)) = v;
                sm(static_cast<Eigen::Index>(l), static_cast<Eigen::Index>(k)) = v;
            }
        const unsigned p = data.record_pattern[rec];
        const Eigen::MatrixXd &ri = rinv[p];
        // Allocated at the first record of a pattern, so an empty matrix marks a pattern that does
        // not occur; the sum below skips it.
        if (mres[p].size() == 0)
            mres[p] = Eigen::MatrixXd::Zero(mi, mi);
        mres[p] += ri - ri * sm * ri;
    }
    for (Eigen::Index i = 0; i < qi; ++i)
        for (Eigen::Index j = 0; j <= i; ++j) {
            double g = 0;
            for (unsigned p = 1; p < mres.size(); ++p) {
                if (mres[p].size() == 0 || !(p & (1u << i)) || !(p & (1u << j)))
                    continue;
                // Turns a trait number into its row within the pattern by counting the recorded
                // traits before it. For pattern 101 (traits 0 and 2), trait 2 has one recorded
                // trait below it and so sits in row 1.
                const Eigen::Index pi = static_cast<Eigen::Index>(__builtin_popcount(p & ((1u << i) - 1)));
                const Eigen::Index pj = static_cast<Eigen::Index>(__builtin_popcount(p & ((1u << j) - 1)));
                g += trace_component(mres[p], pi, pj);
            }
            // par runs on from the random effects, which puts the residual parameters last, as in
            // pack_covariances.
            pt.gradient(static_cast<Eigen::Index>(par++)) = -0.5 * g;
        }

    // Average information: 1/2 f_k' P f_l with the working variates f_k = dV/dtheta_k P y.
    const size_t nobs = data.observations();
    // One column per parameter. For a random effect K cancels, because u already contains it, so
    // each row needs only the solutions of the observation's own level.
    Eigen::MatrixXd f = Eigen::MatrixXd::Zero(static_cast<Eigen::Index>(nobs), static_cast<Eigen::Index>(np));
    par = 0;
    for (size_t r = 0; r < nr; ++r) {
        const size_t base = mme_.random_offset(r);
        for (Eigen::Index i = 0; i < qi; ++i)
            for (Eigen::Index j = 0; j <= i; ++j, ++par)
                for (size_t obs = 0; obs < nobs; ++obs) {
                    const Eigen::Index t = data.trait[obs];
                    if (t != i && t != j)
                        continue;
                    const size_t level = static_cast<size_t>(data.random_level[obs * nr + r]);
                    // (E_ij G^-1 u)_t: row t of E_ij picks the other index of the pair.
                    const Eigen::Index other = t == i ? j : i;
                    double v = 0;
                    for (Eigen::Index k = 0; k < qi; ++k)
                        v += ginv[r](other, k) * full_solution(pt, base + level * q + static_cast<size_t>(k));
                    f(static_cast<Eigen::Index>(obs), static_cast<Eigen::Index>(par)) = v;
                }
    }
    for (size_t rec = 0; rec < data.records(); ++rec) {
        const size_t s = static_cast<size_t>(data.record_start[rec]);
        const Eigen::Index m = static_cast<Eigen::Index>(data.record_start[rec + 1]) - static_cast<Eigen::Index>(s);
        const Eigen::VectorXd v = rinv[data.record_pattern[rec]] * Eigen::Map<const Eigen::VectorXd>(ehat.data() + s, m);
        // Each record starts again at the first residual parameter; par itself stays put for the
        // next record.
        size_t rp = par;
        for (Eigen::Index i = 0; i < qi; ++i)
            for (Eigen::Index j = 0; j <= i; ++j, ++rp)
                for (Eigen::Index k = 0; k < m; ++k) {
                    const Eigen::Index t = data.trait[s + static_cast<size_t>(k)];
                    if (t != i && t != j)
                        continue;
                    const Eigen::Index other = t == i ? j : i;
                    // For the pair (i, j) an observation of trait i takes the element of R^-1 e
                    // that belongs to trait j in the same record. Where trait j was not recorded,
                    // f stays zero.
                    for (Eigen::Index l = 0; l < m; ++l)
                        if (data.trait[s + static_cast<size_t>(l)] == other)
                            f(static_cast<Eigen::Index>(s) + k, static_cast<Eigen::Index>(rp)) = v(l);
                }
    }
    // R^-1 f, and W'R^-1 f into the right-hand sides.
    Eigen::MatrixXd rf(f.rows(), f.cols());
    const size_t neq = mme_.equations();
    // The np right-hand sides lie one after another: equation e of parameter c is at c x neq + e,
    // the layout passed to solve.
    std::vector<double> b(neq * np, 0.0);
    for (size_t rec = 0; rec < data.records(); ++rec) {
        const Eigen::Index s = static_cast<Eigen::Index>(data.record_start[rec]);
        const Eigen::Index m = static_cast<Eigen::Index>(data.record_start[rec + 1]) - s;
        rf.middleRows(s, m) = rinv[data.record_pattern[rec]] * f.middleRows(s, m);
        for (Eigen::Index k = 0; k < m; ++k) {
            const size_t obs = static_cast<size_t>(s + k);
            for (int64_t a = obs_start[obs]; a < obs_start[obs + 1]; ++a) {
                const size_t e = static_cast<size_t>(obs_eq[static_cast<size_t>(a)]);
                for (size_t c = 0; c < np; ++c)
                    b[c * neq + e] += rf(s + k, static_cast<Eigen::Index>(c));
            }
        }
    }
    // solve overwrites its argument, while the product below needs both b and C^-1 b.
    std::vector<double> x = b;
    chol_.solve(x, np);
    // f'Pf is f'R^-1 f minus b'C^-1 b, so one solve with np right-hand sides replaces any use of
    // the dense matrix P. The loop subtracts the second part in the lower triangle and mirrors it.
    pt.ai = f.transpose() * rf;
    for (size_t k = 0; k < np; ++k)
        for (size_t l = 0; l <= k; ++l) {
            double s = 0;
            for (size_t e = 0; e < neq; ++e)
                s += b[k * neq + e] * x[l * neq + e];
            pt.ai(static_cast<Eigen::Index>(k), static_cast<Eigen::Index>(l)) -= s;
            pt.ai(static_cast<Eigen::Index>(l), static_cast<Eigen::Index>(k)) =
                pt.ai(static_cast<Eigen::Index>(k), static_cast<Eigen::Index>(l));
        }
    pt.ai *= 0.5;
}

// Replaces the factor held in chol_ by the one at cov. Failure is thrown here, whereas estimate
// treats it as a rejected step.
double AiReml::log_likelihood(const CovarianceSet &cov)
{
    Point pt;
    if (!factor_at(cov, pt))
        throw SolverError("the mixed model equations are not positive definite at these (co)variances");
    return pt.log_l;
}

void AiReml::derivatives(const CovarianceSet &cov, Eigen::VectorXd &gradient, Eigen::MatrixXd &ai)
{
    Point pt;
    if (!factor_at(cov, pt))
        throw SolverError("the mixed model equations are not positive definite at these (co)variances");
    derivatives_at(pt);
    gradient = pt.gradient;
    ai = pt.ai;
}

// The inverse subset must already belong to the current factor. Only the first random effect with
// a relationship matrix is reported, level by level with traits inside each level; without such an
// effect the result is empty.
std::vector<double> AiReml::pev_of_factor() const
{
    const DataSet &data = mme_.data();
    for (size_t r = 0; r < static_cast<size_t>(data.random_count); ++r) {
        if (!mme_.is_nrm(r))
            continue;
        const size_t count = static_cast<size_t>(data.random_levels[r]) * mme_.traits();
        std::vector<double> pev(count);
        for (size_t k = 0; k < count; ++k)
            pev[k] = chol_.inverse_diagonal(static_cast<size_t>(mme_.kept(mme_.random_offset(r) + k)));
        return pev;
    }
    return {};
}

std::vector<double> AiReml::animal_pev(const CovarianceSet &cov)
{
    Point pt;
    if (!factor_at(cov, pt))
        throw SolverError("the mixed model equations are not positive definite at these (co)variances");
    // The diagonal of C^-1 is all that is needed, so the costlier derivatives are skipped.
    chol_.compute_inverse_subset(pool_);
    return pev_of_factor();
}

// AI_ff d_f = g_f - AI_fh d_h.
Eigen::VectorXd constrained_step(const Eigen::MatrixXd &ai, const Eigen::VectorXd &gradient,
                                 const std::vector<double> &theta, const std::vector<char> &held, double boundary)
{
    const Eigen::Index np = ai.rows();
    std::vector<Eigen::Index> free;
    Eigen::VectorXd delta = Eigen::VectorXd::Zero(np);
    for (Eigen::Index k = 0; k < np; ++k) {
        // A held parameter is sent exactly to the boundary: from 0.3 to a boundary of 0.01 the
        // change is -0.29. Once there, its change is 0.
        if (held[static_cast<size_t>(k)])
            delta(k) = boundary - theta[static_cast<size_t>(k)];
        else
            free.push_back(k);
    }
    const Eigen::Index nf = static_cast<Eigen::Index>(free.size());
    Eigen::MatrixXd a(nf, nf);
    Eigen::VectorXd rhs(nf);
    for (Eigen::Index i = 0; i < nf; ++i) {
        rhs(i) = gradient(free[static_cast<size_t>(i)]);
        // The held changes are known, so their part of the equations moves to the right-hand side.
        for (Eigen::Index k = 0; k < np; ++k)
            if (held[static_cast<size_t>(k)])
                rhs(i) -= ai(free[static_cast<size_t>(i)], k) * delta(k);
        for (Eigen::Index j = 0; j < nf; ++j)
            a(i, j) = ai(free[static_cast<size_t>(i)], free[static_cast<size_t>(j)]);
    }
    Eigen::LDLT<Eigen::MatrixXd> ldlt(a);
    // When the AI matrix is singular or indefinite its diagonal is enlarged by a factor of 1 +
    // 1e-8, then 1 + 1e-7 and so on. Scaling by the diagonal itself matters because the parameters
    // can differ in size by orders of magnitude.
    for (double ridge = 1e-8; ldlt.info() != Eigen::Success || !ldlt.isPositive(); ridge *= 10)
        ldlt.compute(a + ridge * Eigen::MatrixXd(a.diagonal().asDiagonal()));
    const Eigen::VectorXd d = ldlt.solve(rhs);
    for (Eigen::Index i = 0; i < nf; ++i)
        delta(free[static_cast<size_t>(i)]) = d(i);
    return delta;
}

// Log L never falls from one round to the next: an AI step must at least equal the current value
// and an EM step must exceed it. The loop ends by convergence, by finding no step that gains, or
// at max_rounds.
RemlResult AiReml::estimate(const CovarianceSet &start)
{
    if (!in_parameter_space(start))
        throw SolverError("a starting (co)variance matrix is not positive definite");
    Point cur;
    if (!factor_at(start, cur))
        throw SolverError("the mixed model equations are not positive definite at the starting (co)variances");
    derivatives_at(cur);
    bool factor_is_cur = true; // the factor and inverse subset held are those of `cur`
    RemlResult result;
    RemlClock clock;
    // Stands unless the loop ends earlier and replaces it.
    result.stop_reason = fmt("the rounds ran out (%d)", settings_.max_rounds);
    result.history.push_back({0, cur.log_l, 0, 0, cur.theta});
    log_(fmt("  REML iterations: round 0 (starting values), log L %.6f", cur.log_l));
    const Eigen::Index np = static_cast<Eigen::Index>(cur.theta.size());
    // Variances of one-trait random effects may be held at a boundary value near zero.
    std::vector<size_t> variance_index;
    for (size_t r = 0, pos = 0; r < start.random.size(); ++r) {
        const size_t q = static_cast<size_t>(start.random[r].rows());
        // Only 1 x 1 matrices can be handled by holding a single variance. Larger matrices are
        // kept positive definite by step halving and the EM step.
        if (q == 1)
            variance_index.push_back(pos);
        pos += q * (q + 1) / 2;
    }
    std::vector<char> held(static_cast<size_t>(np), 0);
    // Positive, so that a held variance can still be inverted and its logarithm taken. It is fixed
    // from the starting residual: a largest variance of 6.76 gives 6.76e-6.
    const double boundary = 1e-6 * start.residual.diagonal().maxCoeff();
    for (int round = 1; round <= settings_.max_rounds; ++round) {
        // A variance that the step would take below zero is held at the boundary, and the
        // step is taken for the other parameters; it is freed when log L rises inward again.
        for (Eigen::Index k = 0; k < np; ++k)
            if (held[static_cast<size_t>(k)] && cur.gradient(k) > 0)
                held[static_cast<size_t>(k)] = 0;
        Eigen::VectorXd delta = Eigen::VectorXd::Zero(np);
        // Holding one variance changes the step of the others and may push another below zero, so
        // the step is solved again until no new one is held. Every repeat holds at least one more,
        // which bounds the passes.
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
        // The trials below overwrite chol_, even those that are rejected.
        factor_is_cur = false;
        bool accepted = false;
        double step = 1.0;
        // Halve the step until it stays inside the parameter space and log L does not fall.
        for (int halving = 0, trials = 0; halving < 60; ++halving, step *= 0.5) {
            std::vector<double> theta = cur.theta;
            for (Eigen::Index k = 0; k < np; ++k)
                theta[static_cast<size_t>(k)] += step * delta(k);
            const CovarianceSet cov = unpack_covariances(theta, cur.cov);
            // Such a step is halved without counting as a trial, so a long step may shrink many
            // times before the first factorisation.
            if (!in_parameter_space(cov))
                continue;
            if (factor_at(cov, next) && next.log_l >= cur.log_l) {
                accepted = true;
                break;
            }
            // Each trial costs a full factorisation, so ten without success end the search.
            if (++trials >= 10)
                break;
        }
        std::string kind = accepted ? fmt("AI step %g", step) : std::string();
        if (!accepted) {
            // No AI step gains: an EM step for the random effects, which stays inside.
            CovarianceSet em = cur.cov;
            // Only the random effects move, each to T / n; the residual matrix keeps its current
            // value.
            for (size_t r = 0; r < em.random.size(); ++r)
                em.random[r] = cur.t[r] / static_cast<double>(mme_.data().random_levels[r]);
            // The gain must be strict here; accepting an equal log L could repeat the same step
            // until the rounds run out.
            if (!in_parameter_space(em) || !factor_at(em, next) || next.log_l <= cur.log_l) {
                log_(fmt("  REML iterations: round %d, no step increases log L %.6f", round, cur.log_l));
                // In the quadratic model a step d with AI d = g gains g'd - 1/2 d'AI d = 1/2 g'd.
                // If even this is below the limit, the current point counts as converged.
                const double predicted = 0.5 * cur.gradient.dot(delta);
                result.converged = predicted < settings_.log_l_change;
                result.stop_reason = fmt("no step increases log L (the next step would gain %.2e)", predicted);
                // This round changed nothing, so it is not counted.
                result.rounds = round - 1;
                break;
            }
            kind = "EM step";
            // A step of 0 marks an EM round in the history.
            step = 0;
        }
        // chol_ still holds the factor of next, because the search stops at the accepted trial and
        // the EM step is factorised last.
        derivatives_at(next);
        factor_is_cur = true;
        std::vector<double> diff(next.theta.size());
        for (size_t k = 0; k < diff.size(); ++k)
            diff[k] = next.theta[k] - cur.theta[k];
        // Relative to the size of the new parameters; the tiny lower bound prevents division by
        // zero.
        const double change = norm(diff) / std::max(norm(next.theta), 1e-300);
        const double gain = next.log_l - cur.log_l;
        log_(fmt("  REML iterations: round %d, log L %.6f, %s, change of log L %.3e, of parameters %.3e", round,
                 next.log_l, kind.c_str(), gain, change) +
             clock.after_round(round, gain, settings_.log_l_change));
        result.history.push_back({round, next.log_l, step, change, next.theta});
        cur = std::move(next);
        result.rounds = round;
        bool held_wants_inside = false; // a held variance whose log L rises inward
        for (size_t k = 0; k < held.size(); ++k)
            held_wants_inside = held_wants_inside || (held[k] && cur.gradient(static_cast<Eigen::Index>(k)) > 0);
        // Small changes alone are not enough: a held variance with a positive gradient is freed at
        // the start of the next round and may still raise log L.
        if (std::abs(gain) < settings_.log_l_change && change < settings_.parameter_change && !held_wants_inside) {
            result.stop_reason = converged_reason(gain, settings_.log_l_change, change, settings_.parameter_change);
            result.converged = true;
            break;
        }
    }
    // The last factor may belong to a rejected trial: then refactorise at the estimates.
    Point final_point = std::move(cur);
    if (!factor_is_cur) {
        // factor_at assigns to the Point's cov, so it gets a separate copy and not a reference
        // into the Point it fills.
        const CovarianceSet estimates = final_point.cov;
        if (!factor_at(estimates, final_point))
            throw SolverError("the mixed model equations are not positive definite at the estimates");
        derivatives_at(final_point);
    }
    result.estimates = final_point.cov;
    result.log_l = final_point.log_l;
    Eigen::LDLT<Eigen::MatrixXd> info(final_point.ai);
    // The inverse of the AI matrix approximates the sampling covariance of the estimates in the
    // order of theta; square roots of its diagonal are standard errors.
    result.sampling = info.solve(Eigen::MatrixXd::Identity(np, np));
    result.information = final_point.ai;
    // A matrix with an eigenvalue near zero sits on the boundary of the parameter space.
    for (size_t r = 0; r <= result.estimates.random.size(); ++r) {
        // The index after the last random effect stands for the residual, also in constrained.
        const Eigen::MatrixXd &m = r < result.estimates.random.size() ? result.estimates.random[r] : result.estimates.residual;
        Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> es(m);
        // A 1 x 1 matrix has only one eigenvalue and would never look small beside itself, so the
        // largest residual variance joins the scale. With 6.76 there, a variance of 5e-5 is
        // listed, being below 6.76e-5.
        const double scale = std::max(es.eigenvalues().maxCoeff(), result.estimates.residual.diagonal().maxCoeff());
        if (es.eigenvalues().minCoeff() < 1e-5 * scale)
            result.constrained.push_back(r);
    }
    // Uses the numbering of all equations, with zeros for those left out, so readers need not know
    // which ones were kept.
    result.solution.assign(mme_.full_equations(), 0.0);
    for (size_t e = 0; e < mme_.full_equations(); ++e)
        result.solution[e] = full_solution(final_point, e);
    // Valid on both paths, since derivatives_at has computed the inverse subset for the final
    // factor either in the last round or just above.
    result.animal_pev = pev_of_factor();
    return result;
}

} // namespace quellin::solver
