// What REML refuses or holds after its iterations, and which estimates may replace a
// parameter file's (co)variances.
#include "solver/estimates_check.h"
#include "solver/parameter_file.h"
#include "solver/reml_identifiability.h"
#include "solver/solver_error.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace quellin::solver;

namespace {

// One trait "nba": animal (NRM), permanent environment "pe", residual.
ModelDefinition repeatability_model()
{
    // With one trait, each COVARIANCE statement takes a single number, and the random effects are
    // numbered animal 0 and pe 1.
    std::istringstream par("PEDIGREE ped.final\nDATA d.dat\nFIELDS animal pe nba\nRESPONSE nba\nANIMAL animal\n"
                           "RANDOM pe\nCOVARIANCE animal 1\nCOVARIANCE pe 0.64\nCOVARIANCE residual 6.76\n");
    return parse_parameter_file(par, "wombat.par");
}

// The first row sets the column count, so the list needs at least one row and all rows must have
// the same length: a shorter one would leave elements uninitialised.
Eigen::MatrixXd matrix(std::initializer_list<std::initializer_list<double>> rows)
{
    Eigen::MatrixXd m(static_cast<Eigen::Index>(rows.size()), static_cast<Eigen::Index>(rows.begin()->size()));
    Eigen::Index i = 0;
    for (const auto &row : rows) {
        Eigen::Index j = 0;
        for (double v : row)
            m(i, j++) = v;
        ++i;
    }
    return m;
}

// Returns the message of a SolverError, or an empty string when run() completes. An exception of
// another type is not caught here and fails the test in GoogleTest.
std::string failure_of(const std::function<void()> &run)
{
    try {
        run();
    } catch (const SolverError &e) {
        return e.what();
    }
    return {};
}

} // namespace

TEST(RemlIdentifiability, SamplingOfTheFreeParametersOrARefusal)
{
    const ModelDefinition model = repeatability_model();
    // This is also the row and column order of the information matrices and the order of the held
    // flags below, and the refusal messages quote these names.
    EXPECT_EQ(parameter_names(model),
              (std::vector<std::string>{"animal variance nba", "pe variance nba", "residual variance nba"}));
    struct Case {
        const char *name;
        Eigen::MatrixXd information;
        std::vector<char> held;
        Eigen::MatrixXd sampling; // by hand; empty when refused
        const char *refusal;
    };
    // The block [[2, 1], [1, 2]] has determinant 3, hence the thirds in its inverse. With pe held
    // only diag(4, 2) is left to invert, giving 0.25 and 0.5; with nothing held the same matrix
    // has 4 * 1 - 2 * 2 = 0 and is refused. The last two cases bracket the separability limit: a
    // correlation of size 0.9999 passes, while 0.99999 is refused and prints rounded as -1.0000.
    const Case cases[] = {
        {"regular: the inverse", matrix({{2, 1, 0}, {1, 2, 0}, {0, 0, 5}}), {0, 0, 0},
         matrix({{2.0 / 3, -1.0 / 3, 0}, {-1.0 / 3, 2.0 / 3, 0}, {0, 0, 0.2}}), nullptr},
        // Held at the boundary: out of the inverse (whose full form would be singular),
        // zero row and column, so ratios take it as fixed.
        {"held pe", matrix({{4, 2, 0}, {2, 1, 0}, {0, 0, 2}}), {0, 1, 0},
         matrix({{0.25, 0, 0}, {0, 0, 0}, {0, 0, 0.5}}), nullptr},
        {"singular", matrix({{4, 2, 0}, {2, 1, 0}, {0, 0, 2}}), {0, 0, 0}, Eigen::MatrixXd(),
         "the average-information matrix is numerically singular at the estimates"},
        // [[1, r], [r, 1]] inverts to a sampling correlation of -r.
        {"animal and pe not separable", matrix({{1, 0.99999, 0}, {0.99999, 1, 0}, {0, 0, 1}}), {0, 0, 0},
         Eigen::MatrixXd(),
         "the data cannot separate animal variance nba from pe variance nba (the sampling correlation of their "
         "estimates is -1.0000)"},
        {"a correlation of 0.9999 still separates", matrix({{1, 0.9999, 0}, {0.9999, 1, 0}, {0, 0, 1}}), {0, 0, 0},
         matrix({{1 / (1 - 0.9999 * 0.9999), -0.9999 / (1 - 0.9999 * 0.9999), 0},
                 {-0.9999 / (1 - 0.9999 * 0.9999), 1 / (1 - 0.9999 * 0.9999), 0},
                 {0, 0, 1}}),
         nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Eigen::MatrixXd got;
        const std::string error = failure_of([&] { got = separable_sampling(model, c.information, c.held); });
        if (c.refusal) {
            EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
            // The call threw before got was assigned, so there is no matrix to compare.
            continue;
        }
        // A failure must end the test here, because the subtraction below needs got to have the
        // expected size.
        ASSERT_EQ(error, "");
        // The tolerance scales with the largest element, since a nearly singular matrix inverts to
        // large numbers: 1 / (1 - 0.9999 * 0.9999) is about 5000, which allows a difference of
        // 0.005.
        EXPECT_LT((got - c.sampling).cwiseAbs().maxCoeff(), 1e-6 * c.sampling.cwiseAbs().maxCoeff());
    }
}

TEST(RemlIdentifiability, OnlyOneTraitVariancesAtTheBoundaryAreHeld)
{
    CovarianceSet estimates;
    estimates.random = {matrix({{1.0}}), matrix({{6.76e-6}})};
    estimates.residual = matrix({{6.76}});
    // One flag per parameter, random effects first and the residual last. The second variance is
    // 1e-6 of the residual 6.76, below the limit of 1e-5, so only its flag is set.
    EXPECT_EQ(held_parameters(estimates), (std::vector<char>{0, 1, 0}));
    estimates.random[1] = matrix({{6.8e-5}}); // above 1e-5 of the residual variance
    // 6.8e-5 / 6.76 is about 1.006e-5, just over the limit, so the variance stays free.
    EXPECT_EQ(held_parameters(estimates), (std::vector<char>{0, 0, 0}));
    // A two-trait matrix is never held element by element.
    estimates.random = {matrix({{1e-9, 0}, {0, 1}})};
    estimates.residual = matrix({{6.76, 0}, {0, 1}});
    // Two 2 x 2 matrices have three parameters each (their lower triangles), hence six flags. The
    // 1e-9 stays free although it is far below 1e-5 of 6.76.
    EXPECT_EQ(held_parameters(estimates), (std::vector<char>{0, 0, 0, 0, 0, 0}));
}

TEST(EstimatesCheck, OnlyACompleteValidSetFromAConvergedRunApplies)
{
    const ModelDefinition model = repeatability_model();
    const std::string head = "# REML estimates (average information): log L -120.5 after 4 round(s), converged\n";
    const std::string animal = "COVARIANCE animal 1.25\n", pe = "COVARIANCE pe 0.5\n", residual = "COVARIANCE residual 6.5\n";
    const std::string held = "# held: pe variance nba at the boundary 6.5e-06 (not estimable from these data)\n";
    struct Case {
        const char *name;
        std::string text;
        bool accept_bounds;
        const char *refusal; // nullptr: applies
    };
    // Convergence is read from the first line, so the file's own heading decides whether its
    // numbers count. The two held cases share one text and differ only in accept_bounds, which
    // shows that the switch alone turns the refusal into acceptance.
    const Case cases[] = {
        {"complete", head + animal + pe + residual + "# SE animal 0.5\n", false, nullptr},
        {"truncated: no residual line", head + animal + pe, false,
         "estimates.par has no COVARIANCE statement for 'residual' (the file is incomplete)"},
        {"empty", "", false, "estimates.par is not the estimates file of a REML run"},
        {"not converged", "# REML estimates (average information): log L -120.5 after 50 round(s), NOT converged\n" +
             animal + pe + residual, false, "estimates.par: the REML iterations did not converge"},
        {"negative variance", head + animal + "COVARIANCE pe -0.3\n" + residual, false,
         "estimates.par: the matrix 'pe' is not positive definite"},
        {"repeated residual line", head + animal + pe + residual + "COVARIANCE residual 7\n", false,
         "estimates.par gives the COVARIANCE statement for 'residual' 2 times"},
        {"a statement cut short", head + animal + pe + "COVARIANCE residual\n", false,
         "COVARIANCE 'residual' needs 1 numbers, found 0"},
        {"held, not asked for", head + animal + "COVARIANCE pe 6.5e-06\n" + residual + held, false,
         "estimates.par: pe variance nba at the boundary 6.5e-06 (not estimable from these data) — the data cannot "
         "estimate it; check the data, or apply the estimates anyway with --accept-bounds"},
        {"held, asked for", head + animal + "COVARIANCE pe 6.5e-06\n" + residual + held, true, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CovarianceSet got;
        const std::string error =
            failure_of([&] { got = require_applicable_estimates(model, c.text, "estimates.par", c.accept_bounds); });
        if (c.refusal) {
            EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
            continue;
        }
        ASSERT_EQ(error, "");
        // Both numbers are exact in binary, so plain equality holds. They differ from the 1 and
        // 6.76 of the model, which proves that they came from the estimates text.
        EXPECT_EQ(got.random[0](0, 0), 1.25);
        EXPECT_EQ(got.residual(0, 0), 6.5);
    }
}
