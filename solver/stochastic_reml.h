#pragma once
#include "parallel/thread_pool.h"
#include "solver/ai_reml.h"
#include "solver/data_set.h"
#include "solver/model_definition.h"
#include "solver/pedigree.h"

#include <Eigen/Dense>
#include <cstdint>
#include <vector>

namespace quellin::solver {

struct StochasticSettings {
    int probes = 0;               // 0: start with DEFAULT_PROBES and add more while they are too few
    uint64_t seed = 20260101;     // of the probe vectors
    // ||b - Cx||^2 / ||b||^2 of the solve for the solutions, which log L's change needs to
    // many digits, and of the solves for the probes and the working variates.
    double solution_tolerance = 1e-20;
    double solve_tolerance = 1e-14;
    // The sampling error of every estimate must stay below this share of its SE.
    double error_share = 0.2;
    static constexpr int DEFAULT_PROBES = 32;
    static constexpr int MAX_PROBES = 512;
};

// Average-information REML without a factorisation: every solve with the coefficient
// matrix C is a preconditioned CG run on the equations, never formed.
//
// The traces tr(C^-1 dC/dtheta) come from Hutchinson's estimator with Rademacher probes,
// one CG solve per probe serving every parameter. Each probe element comes from its own
// seed (probe, place), so every number is the same for any number of threads, and the
// probes do not change with the parameters, so the estimated traces vary smoothly with them.
// log L needs log|C|, which this method does not have: it follows log L's change from the
// starting values, adding the change of log|C| by the trapezoid rule on its derivatives.
class StochasticReml {
public:
    using Log = std::function<void(const std::string &)>;

    StochasticReml(const ModelDefinition &definition, const Pedigree &ped, const Inbreeding &inb, const DataSet &data,
                   parallel::ThreadPool &pool, const RemlSettings &settings, const StochasticSettings &stochastic,
                   const Log &log);

    // Predicted peak memory of a run, before any numeric work.
    static double memory_bytes(const ModelDefinition &definition, const DataSet &data, const Pedigree &ped);

    RemlResult estimate(const CovarianceSet &start);

private:
    struct Point {
        CovarianceSet cov;
        std::vector<double> theta;
        double exact = 0;             // log L without -1/2 log|C|
        double log_l = 0;             // relative to the start
        std::vector<double> sol;      // full equations
        Eigen::VectorXd trace_part;   // mean over the probes of -1/2 dlog|C|/dtheta
        Eigen::MatrixXd trace_cov;    // covariance of that mean over the probes
        Eigen::VectorXd gradient;
        Eigen::MatrixXd ai;
        std::vector<Eigen::MatrixXd> t; // per random effect: sum K^-1 (u u' + C^uu)
    };
    bool evaluate(const CovarianceSet &cov, Point &pt);
    // log L of `next` from that of `from` (which must be evaluated).
    void chain_log_l(const Point &from, Point &next) const;
    void make_probe(int probe, std::vector<double> &xi, std::vector<double> &z) const;
    // Per random effect, the symmetric part of the sum over K^-1 of x_i y_j'.
    std::vector<Eigen::MatrixXd> kinv_products(const std::vector<double> &x, const std::vector<double> &y) const;

    const ModelDefinition &definition_;
    const Pedigree &ped_;
    const Inbreeding &inb_;
    const DataSet &data_;
    parallel::ThreadPool &pool_;
    RemlSettings settings_;
    StochasticSettings stochastic_;
    Log log_;
    int probes_ = 0;
    size_t q_ = 1, equations_ = 0;
    std::vector<size_t> random_offset_;
    std::vector<char> nrm_;
    std::vector<double> alpha_;
    std::vector<uint32_t> obs_eq_;    // full equations of each observation
    std::vector<uint64_t> obs_eq_start_;
    long solves_ = 0, iterations_ = 0;
    mutable std::vector<double> zeta_; // random-effect part of the last probe
};

} // namespace quellin::solver
