#pragma once
#include "solver/sparse_cholesky.h"
#include "solver/sparse_mme.h"

#include <Eigen/Dense>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace quellin::solver {

// Newton step on the AI matrix with the parameters flagged in `held` moved to `boundary`.
Eigen::VectorXd constrained_step(const Eigen::MatrixXd &ai, const Eigen::VectorXd &gradient,
                                 const std::vector<double> &theta, const std::vector<char> &held, double boundary);

// Parameter vector of a covariance set: the lower triangle of each random effect's matrix,
// row by row, then that of the residual matrix.
std::vector<double> pack_covariances(const CovarianceSet &cov);
CovarianceSet unpack_covariances(const std::vector<double> &theta, const CovarianceSet &shape);
// True when every matrix of the set is positive definite.
bool in_parameter_space(const CovarianceSet &cov);

// The iterations stop when one round changes log L by less than `log_l_change` and the
// parameters by less than `parameter_change` (relative, Euclidean norm), both at once.
struct RemlSettings {
    int max_rounds = 50;
    int threads = 1;                 // of the inverse subset
    double memory_limit_bytes = 0;   // 0: no limit
    double log_l_change = 5e-4;
    double parameter_change = 1e-4;
};

struct RemlRound {
    int round = 0;
    double log_l = 0;
    double step = 1;                 // fraction of the AI step taken; 0 for an EM step
    double change = 0;               // relative change of the parameters
    std::vector<double> theta;
};

struct RemlResult {
    CovarianceSet estimates;
    double log_l = 0;
    int rounds = 0;
    bool converged = false;
    std::string method = "direct";   // "direct" or "stochastic"
    std::string stop_reason;         // why the iterations ended
    bool log_l_relative = false;     // log L given as its change from the starting values
    std::vector<double> sampling_error; // stochastic: SD of the estimates over the probe sets
    std::vector<RemlRound> history;  // round 0: the starting values
    Eigen::MatrixXd sampling;        // inverse AI matrix at the estimates
    Eigen::MatrixXd information;     // the AI matrix at the estimates
    std::vector<char> held;          // per parameter: held at the boundary, not estimated (no SE)
    std::vector<size_t> constrained;  // matrices on the boundary: random effect index, or random count for the residual
    std::vector<double> solution;    // by full equation number; left-out columns 0
    std::vector<double> animal_pev;  // [animal level * traits + t] for the first NRM effect
};

// Elapsed time and a forecast of the rounds still to come, for the progress lines.
class RemlClock {
public:
    RemlClock();
    // ", elapsed 12 s, about 30 s to go" after a round that changed log L by `gain`.
    std::string after_round(int round, double gain, double log_l_limit);

private:
    double start_ = 0, last_gain_ = 0;
};

// The reasons for stopping, as written to the history and the last line.
std::string converged_reason(double gain, double log_l_limit, double change, double change_limit);

// Restricted maximum likelihood by the average-information algorithm on the explicit mixed
// model equations. log L = -1/2 [log|R| + log|G (x) K| + log|C| + y'Py], which equals
// -1/2 [log|V| + log|X'V^-1 X| + y'Py] for V = ZGZ' + R.
class AiReml {
public:
    using Log = std::function<void(const std::string &)>;

    AiReml(const SparseMme &mme, const RemlSettings &settings, const Log &log);

    const FactorSize &factor_size() const { return chol_.size(); }
    // Predicted peak memory: the factorisation's and the working arrays of the derivatives.
    double memory_bytes() const { return memory_bytes_; }
    // log L at `cov` (no derivatives); throws when the equations are not positive definite.
    double log_likelihood(const CovarianceSet &cov);
    // Gradient and AI matrix at `cov`, as used by one round.
    void derivatives(const CovarianceSet &cov, Eigen::VectorXd &gradient, Eigen::MatrixXd &ai);
    RemlResult estimate(const CovarianceSet &start);
    // Prediction error variances of the first NRM effect at `cov` (factorises once).
    std::vector<double> animal_pev(const CovarianceSet &cov);

private:
    struct Point {
        CovarianceSet cov;
        std::vector<double> theta;
        double log_l = 0;
        std::vector<double> sol; // kept equations
        Eigen::VectorXd gradient;
        Eigen::MatrixXd ai;
        std::vector<Eigen::MatrixXd> t; // per random effect: sum K^-1 (u u' + C^uu)
    };
    bool factor_at(const CovarianceSet &cov, Point &pt);
    void derivatives_at(Point &pt);
    std::vector<double> pev_of_factor() const;
    double full_solution(const Point &pt, size_t full) const;

    const SparseMme &mme_;
    RemlSettings settings_;
    Log log_;
    Triplets lower_;
    std::vector<double> rhs_;
    SparseCholesky chol_;
    parallel::ThreadPool pool_;
    double log_det_a_ = 0; // log |A|
    double memory_bytes_ = 0;
    double yry_base_ = 0;
};

} // namespace quellin::solver
