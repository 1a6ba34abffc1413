/*
 * Decides whether data and estimates can tell the variance components apart, and throws
 * SolverError when they cannot. One check counts records per level before the iterations; the
 * other inverts the average information after them, leaving out parameters held at the boundary.
 * The names, the held flags and the rows of the information matrix share one index order: effect
 * by effect with the residual last, each covariance matrix giving its lower triangle row by row.
 */
#include "solver/reml_identifiability.h"

#include "solver/solver_error.h"

#include <cmath>
#include <cstdio>

namespace quellin::solver {

namespace {

// Text beyond 511 characters is cut. The arguments go through C varargs, so a std::string has to
// be passed as c_str().
std::string fmt(const char *format, auto... args)
{
    char buf[512];
    std::snprintf(buf, sizeof buf, format, args...);
    return buf;
}

// Largest |r| that prints as 1.0000 is not reached below this.
constexpr double SEPARABLE_CORRELATION = 0.99995;
// Smallest over largest eigenvalue of the average information still taken as regular.
constexpr double SINGULAR_RATIO = 1e-12;
// A one-trait variance at or below this share of the largest residual variance is held.
constexpr double HELD_SHARE = 1e-5;

} // namespace

void require_repeated_levels(const ModelDefinition &definition, const DataSet &data)
{
    const size_t nr = definition.random.size();
    for (size_t r = 0; r < nr; ++r) {
        if (definition.random[r].kind != RandomKind::Identity)
            continue;
        const size_t levels = static_cast<size_t>(data.random_levels[r]);
        for (int t = 0; t < definition.trait_count(); ++t) {
            // Counts start afresh for each trait: a level with one record of each of two traits is
            // not repeated. Levels 1, 2, 1 in the records of one trait settle it at the third
            // record, which ends the scan.
            std::vector<int32_t> count(levels, 0);
            bool repeated = false, seen = false;
            for (size_t obs = 0; obs < data.observations() && !repeated; ++obs) {
                if (data.trait[obs] != t)
                    continue;
                const int32_t level = data.random_level[obs * nr + r];
                if (level < 0 || static_cast<size_t>(level) >= levels)
                    continue;
                seen = true;
                repeated = ++count[static_cast<size_t>(level)] >= 2;
            }
            // A trait with no record at a valid level leaves seen false and passes here.
            if (seen && !repeated)
                throw SolverError("the model is not identifiable: no level of the random effect '" + definition.random[r].name +
                                  "' has two or more records of trait " + definition.traits[static_cast<size_t>(t)].name +
                                  ", so its variance cannot be told from the residual (a permanent-environment effect "
                                  "needs animals with repeated records)");
        }
    }
}

std::vector<std::string> parameter_names(const ModelDefinition &definition)
{
    std::vector<std::string> names;
    const size_t nr = definition.random.size();
    // The pass r == nr is the residual. With one random effect and two traits, indexes 0 to 2 are
    // its variance, covariance and variance, and the first residual variance is index 3.
    for (size_t r = 0; r <= nr; ++r) {
        const std::string effect = r < nr ? definition.random[r].name : std::string("residual");
        for (int i = 0; i < definition.trait_count(); ++i)
            for (int j = 0; j <= i; ++j)
                names.push_back(i == j ? effect + " variance " + definition.traits[static_cast<size_t>(i)].name
                                       : effect + " covariance " + definition.traits[static_cast<size_t>(j)].name + " " +
                                             definition.traits[static_cast<size_t>(i)].name);
    }
    return names;
}

std::vector<char> held_parameters(const CovarianceSet &estimates)
{
    std::vector<char> held;
    // With residual variances 40 and 10 the limit is 0.0004, so a one-trait random variance of
    // 0.0003 is held. Larger matrices and the residual get 0 flags, which keep the indexes in step
    // with parameter_names.
    const double limit = HELD_SHARE * estimates.residual.diagonal().maxCoeff();
    for (size_t r = 0; r <= estimates.random.size(); ++r) {
        const Eigen::MatrixXd &m = r < estimates.random.size() ? estimates.random[r] : estimates.residual;
        const bool one_trait_random = r < estimates.random.size() && m.rows() == 1;
        for (Eigen::Index i = 0; i < m.rows(); ++i)
            for (Eigen::Index j = 0; j <= i; ++j)
                held.push_back(one_trait_random && m(0, 0) <= limit ? 1 : 0);
    }
    return held;
}

Eigen::MatrixXd separable_sampling(const ModelDefinition &definition, const Eigen::MatrixXd &information,
                                   const std::vector<char> &held)
{
    const Eigen::Index np = information.rows();
    std::vector<Eigen::Index> free;
    for (Eigen::Index k = 0; k < np; ++k)
        if (static_cast<size_t>(k) >= held.size() || !held[static_cast<size_t>(k)])
            free.push_back(k);
    const Eigen::Index nf = static_cast<Eigen::Index>(free.size());
    Eigen::MatrixXd sampling = Eigen::MatrixXd::Zero(np, np);
    // With every parameter held there are no eigenvalues to take, and the zero matrix is the
    // result.
    if (nf == 0)
        return sampling;
    Eigen::MatrixXd ai(nf, nf);
    for (Eigen::Index a = 0; a < nf; ++a)
        for (Eigen::Index b = 0; b < nf; ++b)
            ai(a, b) = information(free[static_cast<size_t>(a)], free[static_cast<size_t>(b)]);
    const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> es(ai, Eigen::EigenvaluesOnly);
    const double lo = es.eigenvalues().minCoeff(), hi = es.eigenvalues().maxCoeff();
    // Eigenvalues 1e-10 and 1000 fail, as 1e-10 is below 1e-12 * 1000 = 1e-9. A negative lo fails
    // too, so past this point the smallest eigenvalue is positive, as the square root of variances
    // below needs.
    if (!std::isfinite(lo) || !std::isfinite(hi) || !(hi > 0) || !(lo > SINGULAR_RATIO * hi))
        throw SolverError(fmt("the model is not identifiable: the average-information matrix is numerically singular "
                              "at the estimates (smallest to largest eigenvalue %.3g), so the data cannot separate "
                              "the (co)variance components",
                              hi > 0 ? lo / hi : 0.0));
    const Eigen::MatrixXd inverse = ai.ldlt().solve(Eigen::MatrixXd::Identity(nf, nf));
    const std::vector<std::string> names = parameter_names(definition);
    for (Eigen::Index a = 0; a < nf; ++a)
        for (Eigen::Index b = 0; b < a; ++b) {
            const double r = inverse(a, b) / std::sqrt(inverse(a, a) * inverse(b, b));
            // Sampling variances 4 and 9 with covariance -5.9998 give r = -5.9998 / 6 = -0.99997,
            // which prints as -1.0000 and is refused.
            if (std::abs(r) >= SEPARABLE_CORRELATION) {
                const size_t pa = static_cast<size_t>(free[static_cast<size_t>(a)]);
                const size_t pb = static_cast<size_t>(free[static_cast<size_t>(b)]);
                throw SolverError(fmt("the model is not identifiable: the data cannot separate %s from %s (the "
                                      "sampling correlation of their estimates is %+.4f)",
                                      pb < names.size() ? names[pb].c_str() : "?",
                                      pa < names.size() ? names[pa].c_str() : "?", r));
            }
        }
    // Scatters back to the full order: with index 1 of three held, inverse(1, 0) lands in
    // sampling(2, 0), and row and column 1 stay zero.
    for (Eigen::Index a = 0; a < nf; ++a)
        for (Eigen::Index b = 0; b < nf; ++b)
            sampling(free[static_cast<size_t>(a)], free[static_cast<size_t>(b)]) = inverse(a, b);
    return sampling;
}

} // namespace quellin::solver
