/*
 * Gates an estimates text before its matrices may replace those of the model. The first line must
 * show a converged REML run; then the statements are parsed, counted per effect and applied over
 * the model's own matrices, and each resulting matrix is tested for positive definiteness. Comment
 * lines that report bounds come last, unless the caller accepts them. The first failed test
 * throws, so later ones can rely on the earlier ones.
 */
#include "solver/estimates_check.h"

#include "solver/estimates_file.h"
#include "solver/solver_error.h"

#include <sstream>

namespace quellin::solver {

namespace {

// Effect names as the statements may give them: the effect's name or its field.
bool names_effect(const std::string &statement, const ModelDefinition &definition, size_t r)
{
    if (r == definition.random.size())
        return statement == "residual";
    return statement == definition.random[r].name || statement == definition.random[r].field;
}

std::string effect_name(const ModelDefinition &definition, size_t r)
{
    return r < definition.random.size() ? definition.random[r].name : std::string("residual");
}

} // namespace

CovarianceSet require_applicable_estimates(const ModelDefinition &definition, const std::string &text,
                                           const std::string &name, bool accept_bounds)
{
    const std::string first = text.substr(0, text.find('\n'));
    if (first.rfind("# REML estimates", 0) != 0)
        throw SolverError(name + " is not the estimates file of a REML run (its first line is not '# REML estimates ...')");
    if (first.find("NOT converged") != std::string::npos)
        throw SolverError(name + ": the REML iterations did not converge");
    std::istringstream in(text);
    const std::vector<CovarianceStatement> statements = read_covariance_statements(in, name);
    const size_t nr = definition.random.size();
    // Index nr stands for the residual. The count has to come before apply_statements, which keeps
    // the model's own values for an effect without a statement and lets a repeated statement
    // overwrite the earlier one.
    for (size_t r = 0; r <= nr; ++r) {
        int given = 0;
        for (const CovarianceStatement &s : statements)
            given += names_effect(s.name, definition, r) ? 1 : 0;
        if (given == 0)
            throw SolverError(name + " has no COVARIANCE statement for '" + effect_name(definition, r) +
                              "' (the file is incomplete)");
        if (given > 1)
            throw SolverError(name + " gives the COVARIANCE statement for '" + effect_name(definition, r) + "' " +
                              std::to_string(given) + " times");
    }
    const CovarianceSet cov = apply_statements(definition, statements, name);
    for (size_t r = 0; r <= nr; ++r) {
        const Eigen::MatrixXd &m = r < nr ? cov.random[r] : cov.residual;
        // A pivot at or below zero fails the factorisation: variances 4 and 9 with covariance 7
        // leave 9 - 49/4 = -3.25. An infinite variance can still factor, hence the separate
        // finiteness test.
        Eigen::LLT<Eigen::MatrixXd> llt(m);
        if (llt.info() != Eigen::Success || !m.allFinite())
            throw SolverError(name + ": the matrix '" + effect_name(definition, r) +
                              "' is not positive definite (a variance at or below zero, or a correlation beyond -1 or 1)");
    }
    if (!accept_bounds) {
        std::istringstream lines(text);
        std::string line;
        // The statement reader drops these lines as comments, so the raw text is scanned again.
        // The message takes what follows the colon and its space.
        while (std::getline(lines, line))
            if (line.rfind("# held: ", 0) == 0 || line.rfind("# constrained: ", 0) == 0)
                throw SolverError(name + ": " + line.substr(line.find(':') + 2) +
                                  " — the data cannot estimate it; check the data, or apply the estimates anyway "
                                  "with --accept-bounds");
    }
    return cov;
}

} // namespace quellin::solver
