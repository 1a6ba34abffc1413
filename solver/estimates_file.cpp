/*
 * Turns REML results into text and reads COVARIANCE statements back. The writers walk the random
 * effects in model order and then the residual, each matrix as its lower triangle row by row, and
 * a running index over that walk finds a parameter's entry in the sampling matrix and the held
 * flags. Ratios and correlations come from the same matrices, with standard errors by numerical
 * derivatives. On the way back, statements are first collected as plain numbers, then checked
 * against the model and copied into symmetric matrices.
 */
#include "solver/estimates_file.h"

#include "solver/solver_error.h"
#include "solver/text_fields.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>

namespace quellin::solver {

namespace {

// Output beyond 511 characters is cut, so text of open length, such as the parameters of a round,
// is appended by the callers instead.
std::string fmt(const char *format, auto... args)
{
    char buf[512];
    std::snprintf(buf, sizeof buf, format, args...);
    return buf;
}

std::string effect_label(const ModelDefinition &definition, size_t r)
{
    return r < definition.random.size() ? definition.random[r].name : std::string("residual");
}

// The result refers into cov, which must outlive it. The index one past the random effects selects
// the residual, the same convention as in effect_label.
const Eigen::MatrixXd &matrix_of(const CovarianceSet &cov, size_t r)
{
    return r < cov.random.size() ? cov.random[r] : cov.residual;
}

// Standard error of h(theta) by the delta method with central differences.
double delta_se(const std::function<double(const CovarianceSet &)> &h, const CovarianceSet &cov,
                const Eigen::MatrixXd &sampling)
{
    std::vector<double> theta = pack_covariances(cov);
    Eigen::VectorXd grad(static_cast<Eigen::Index>(theta.size()));
    for (size_t k = 0; k < theta.size(); ++k) {
        // The step is relative to the parameter: 50 moves by 5e-5. The inner floor gives a
        // parameter of zero a step of 1e-12, without which the difference would divide by zero.
        const double eps = 1e-6 * std::max(std::abs(theta[k]), 1e-6);
        std::vector<double> up = theta, down = theta;
        up[k] += eps;
        down[k] -= eps;
        grad(static_cast<Eigen::Index>(k)) =
            (h(unpack_covariances(up, cov)) - h(unpack_covariances(down, cov))) / (2 * eps);
    }
    // Variance of h as g'Sg, with g the gradient and S the sampling covariances; both must use the
    // order of pack_covariances. Rounding can leave a tiny negative value, which becomes an error
    // of 0 instead of NaN.
    const double var = grad.dot(sampling * grad);
    return var > 0 ? std::sqrt(var) : 0.0;
}

std::string value_with_se(double v, double se)
{
    std::string s = fmt("%.4f", v);
    // A negative se means that none was computed, as derived_values marks it with -1; zero is a
    // real value and is printed.
    if (se >= 0)
        s += fmt(" SE %.4f", se);
    return s;
}

} // namespace

// Writes the fewest digits that still identify the double exactly, so 0.1 stays "0.1" and a
// correctly rounding parser gets the same bits back. No double needs more than 24 characters in
// this form, so the buffer is ample.
std::string shortest_number(double v)
{
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, end);
}

std::vector<DerivedValue> derived_values(const ModelDefinition &definition, const CovarianceSet &cov,
                                         const Eigen::MatrixXd &sampling)
{
    std::vector<DerivedValue> out;
    const Eigen::Index q = definition.trait_count();
    const size_t nr = definition.random.size();
    // Evaluates h once for the value and, when sampling is not empty, twice more per parameter
    // inside delta_se. An empty sampling matrix therefore gives values without errors.
    auto add = [&](const std::string &label, const std::function<double(const CovarianceSet &)> &h) {
        DerivedValue d{label, h(cov), -1};
        if (sampling.size() > 0)
            d.se = delta_se(h, cov, sampling);
        out.push_back(d);
    };
    auto total = [nr](const CovarianceSet &c, Eigen::Index t) {
        double s = c.residual(t, t);
        for (size_t r = 0; r < nr; ++r)
            s += c.random[r](t, t);
        return s;
    };
    // The first NRM effect supplies the numerator of the heritability. Without one the index stays
    // at nr, and both ratios below are left out.
    size_t animal = nr;
    for (size_t r = 0; r < nr; ++r)
        if (definition.random[r].kind == RandomKind::Nrm) {
            animal = r;
            break;
        }
    for (Eigen::Index t = 0; t < q; ++t) {
        const std::string trait = definition.traits[static_cast<size_t>(t)].name;
        if (animal < nr)
            add("heritability " + trait, [=](const CovarianceSet &c) { return c.random[animal](t, t) / total(c, t); });
        // Repeatability counts all random effects, so with a single one it would only repeat the
        // heritability. With variances 30 for the NRM effect, 10 for a second effect and 60 for
        // the residual, heritability is 0.3 and repeatability 0.4.
        if (animal < nr && nr > 1)
            add("repeatability " + trait, [=](const CovarianceSet &c) {
                double s = 0;
                for (size_t r = 0; r < nr; ++r)
                    s += c.random[r](t, t);
                return s / total(c, t);
            });
    }
    for (size_t r = 0; r <= nr; ++r) {
        const std::string kind = r == animal ? "genetic" : r == nr ? "residual" : definition.random[r].name;
        for (Eigen::Index i = 0; i < q; ++i)
            for (Eigen::Index j = 0; j < i; ++j)
                add(kind + " correlation " + definition.traits[static_cast<size_t>(j)].name + " " +
                        definition.traits[static_cast<size_t>(i)].name,
                    [=](const CovarianceSet &c) {
                        // A covariance of 6 between variances 9 and 16 gives 6 / sqrt(144) = 0.5.
                        // The matrix is looked up in c, not in cov, because delta_se passes
                        // shifted sets.
                        const Eigen::MatrixXd &m = matrix_of(c, r);
                        return m(i, j) / std::sqrt(m(i, i) * m(j, j));
                    });
    }
    return out;
}

// The first row shares the line of the keyword and later rows start with their number, which
// read_covariance_statements takes as a continuation. Variances 30 and 20 with covariance 5 become
// "COVARIANCE name 30" followed by a line "5 20".
std::string covariance_statements(const ModelDefinition &definition, const CovarianceSet &cov)
{
    std::string text;
    for (size_t r = 0; r <= cov.random.size(); ++r) {
        const Eigen::MatrixXd &m = matrix_of(cov, r);
        text += "COVARIANCE " + effect_label(definition, r);
        for (Eigen::Index i = 0; i < m.rows(); ++i) {
            text += i == 0 ? " " : "";
            for (Eigen::Index j = 0; j <= i; ++j)
                text += (j ? " " : "") + shortest_number(m(i, j));
            text += "\n";
        }
    }
    return text;
}

std::string estimates_text(const ModelDefinition &definition, const RemlResult &result)
{
    // require_applicable_estimates tests the start of this line and searches it for "NOT
    // converged", so the wording must change in both places together.
    std::string text = fmt("# REML estimates (average information): log L %.6f after %d round(s), %s\n", result.log_l,
                           result.rounds, result.converged ? "converged" : "NOT converged");
    if (result.method == "stochastic")
        text += "# Method: stochastic (traces from random probe vectors); log L is its change from the starting values\n";
    text += covariance_statements(definition, result.estimates);
    text += "# Approximate standard errors (inverse of the average information), lower triangle row by row:\n";
    // Runs on across the matrices without a reset: with two traits and one random effect, that
    // effect has entries 0 to 2 and the residual 3 to 5.
    size_t k = 0;
    for (size_t r = 0; r <= result.estimates.random.size(); ++r) {
        const Eigen::Index q = matrix_of(result.estimates, r).rows();
        for (Eigen::Index i = 0; i < q; ++i) {
            text += "# SE " + effect_label(definition, r);
            for (Eigen::Index j = 0; j <= i; ++j, ++k) {
                // A held parameter has no standard error. The continue still advances k through
                // the loop header, so the entries after it stay aligned.
                if (k < result.held.size() && result.held[k]) {
                    text += " held";
                    continue;
                }
                const double v = result.sampling(static_cast<Eigen::Index>(k), static_cast<Eigen::Index>(k));
                text += " " + shortest_number(v > 0 ? std::sqrt(v) : 0.0);
            }
            text += "\n";
        }
    }
    if (!result.sampling_error.empty()) {
        text += "# Sampling error of the stochastic traces (SD over the probe vectors), lower triangle row by row:\n";
        // Same walk as k above; sampling_error, when not empty, must have an entry for each
        // parameter, as no bound is checked here.
        size_t e = 0;
        for (size_t r = 0; r <= result.estimates.random.size(); ++r) {
            const Eigen::Index q = matrix_of(result.estimates, r).rows();
            for (Eigen::Index i = 0; i < q; ++i) {
                text += "# MC " + effect_label(definition, r);
                for (Eigen::Index j = 0; j <= i; ++j, ++e)
                    text += " " + shortest_number(result.sampling_error[e]);
                text += "\n";
            }
        }
    }
    for (const DerivedValue &d : derived_values(definition, result.estimates, result.sampling))
        text += "# " + d.label + " " + value_with_se(d.value, d.se) + "\n";
    for (size_t r = 0, k = 0; r <= result.estimates.random.size(); ++r) {
        const Eigen::MatrixXd &m = matrix_of(result.estimates, r);
        for (Eigen::Index i = 0; i < m.rows(); ++i)
            for (Eigen::Index j = 0; j <= i; ++j, ++k)
                if (k < result.held.size() && result.held[k])
                    text += "# held: " + effect_label(definition, r) + " variance " +
                            definition.traits[static_cast<size_t>(i)].name + " at the boundary " +
                            shortest_number(m(i, j)) + " (not estimable from these data; no SE, the ratios take it as fixed)\n";
    }
    // The entries are matrix indices, with the residual after the last random effect. The prefix
    // written here is what require_applicable_estimates looks for when bounds are not accepted.
    for (size_t r : result.constrained)
        text += "# constrained: " + effect_label(definition, r) +
                " lies on the boundary of the parameter space (a variance or correlation at its limit)\n";
    return text;
}

std::string history_text(const RemlResult &result)
{
    std::string text = "Round LogL Step ParameterChange Parameters\n";
    for (const RemlRound &r : result.history) {
        text += fmt("%d %.6f %g %.6e", r.round, r.log_l, r.step, r.change);
        for (double v : r.theta)
            text += " " + shortest_number(v);
        text += "\n";
    }
    // The closing line starts with '#' to set it apart from the rows of the table.
    text += fmt("# %s after %d round(s): %s\n", result.converged ? "Converged" : "Stopped", result.rounds,
                result.stop_reason.c_str());
    return text;
}

std::string reliability_text(const ModelDefinition &definition, const Pedigree &ped, const std::vector<double> &f,
                             const Eigen::MatrixXd &genetic, const std::vector<double> &pev)
{
    const size_t q = static_cast<size_t>(definition.trait_count());
    std::string text = "Run Animal Trait PEV Reliability\n";
    char buf[128];
    for (int32_t i = 1; i <= ped.n; ++i) {
        if (!ped.listed[static_cast<size_t>(i)])
            continue;
        for (size_t t = 0; t < q; ++t) {
            // PEV is stored by animal from 0 with the traits side by side, while f and listed are
            // indexed by the animal number itself. With two traits, animal 3 and t = 1 read
            // pev[5].
            const double p = pev[static_cast<size_t>(i - 1) * q + t];
            // The genetic variance of an animal grows with its inbreeding: F = 0.25 and a variance
            // of 40 give 50, so a PEV of 20 means a reliability of 0.6.
            const double var = (1.0 + f[static_cast<size_t>(i)]) * genetic(static_cast<Eigen::Index>(t), static_cast<Eigen::Index>(t));
            std::snprintf(buf, sizeof buf, "%d %d %d %.10g %.8f\n", definition.run_number, i, definition.traits[t].number, p,
                          1.0 - p / var);
            text += buf;
        }
    }
    return text;
}

std::vector<CovarianceStatement> read_covariance_statements(std::istream &in, const std::string &name)
{
    LineReader reader(in, name);
    std::vector<CovarianceStatement> out;
    std::vector<std::string_view> tok;
    std::string_view line;
    // True while number lines still belong to the last statement. It is set only where a statement
    // is then added, so numbers() finds one in out.
    bool open = false;
    auto numbers = [&](size_t from) {
        for (size_t k = from; k < tok.size(); ++k) {
            double v = 0;
            if (!parse_double(tok[k], v))
                reader.fail("bad number '" + std::string(tok[k]) + "'");
            out.back().values.push_back(v);
        }
    };
    while (reader.next(line)) {
        // Cutting comments first makes a comment line empty, so it is skipped like a blank one and
        // does not end an open statement.
        if (size_t hash = line.find('#'); hash != std::string_view::npos)
            line = line.substr(0, hash);
        split_whitespace(line, tok);
        if (tok.empty())
            continue;
        const char c = tok[0].front();
        // Only the first character decides, so a malformed number such as "1x" is still reported
        // as a bad number and not passed over as an unknown keyword.
        if (open && ((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.')) {
            numbers(0);
            continue;
        }
        std::string key(tok[0]);
        std::transform(key.begin(), key.end(), key.begin(), [](unsigned char ch) { return std::toupper(ch); });
        // Other keywords close the statement and are ignored, which lets a whole parameter file be
        // read here. The keyword matches in either case, but the name after it keeps its case.
        open = key == "COVARIANCE";
        if (!open)
            continue;
        if (tok.size() < 2)
            reader.fail("COVARIANCE needs a name");
        out.push_back({std::string(tok[1]), {}});
        numbers(2);
    }
    return out;
}

CovarianceSet apply_statements(const ModelDefinition &definition, const std::vector<CovarianceStatement> &statements,
                               const std::string &file)
{
    // Starting from the model's own matrices means that effects without a statement keep their
    // values.
    CovarianceSet cov = covariances_of(definition);
    const Eigen::Index q = definition.trait_count();
    for (const CovarianceStatement &s : statements) {
        Eigen::MatrixXd *target = nullptr;
        if (s.name == "residual")
            target = &cov.residual;
        for (size_t r = 0; r < definition.random.size(); ++r)
            if (definition.random[r].name == s.name || definition.random[r].field == s.name)
                target = &cov.random[r];
        if (!target)
            throw SolverError(file + ": COVARIANCE '" + s.name + "' names no effect of the model");
        // A symmetric matrix of q traits has q(q+1)/2 distinct numbers, 3 for two traits. The
        // exact count is what makes reading values[k] below stay in range.
        if (s.values.size() != static_cast<size_t>(q * (q + 1) / 2))
            throw SolverError(file + ": COVARIANCE '" + s.name + "' needs " + std::to_string(q * (q + 1) / 2) +
                              " numbers, found " + std::to_string(s.values.size()));
        // Fills both triangles from the rows of the lower one: for two traits, 30 5 20 puts 30 at
        // (0,0), 5 at (1,0) and (0,1), and 20 at (1,1).
        size_t k = 0;
        for (Eigen::Index i = 0; i < q; ++i)
            for (Eigen::Index j = 0; j <= i; ++j, ++k)
                (*target)(i, j) = (*target)(j, i) = s.values[k];
    }
    return cov;
}

} // namespace quellin::solver
