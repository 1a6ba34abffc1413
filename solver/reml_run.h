#pragma once
#include "solver/solver_run.h"

namespace quellin::solver {

enum class Reliabilities { None, Exact, Approximate };
// Auto: the direct method when its predicted memory fits the limit, else the stochastic one.
enum class RemlMethod { Auto, Direct, Stochastic };

struct RemlRunOptions {
    RunOptions run;
    bool continue_run = false;        // -c: start from the folder's estimates.par when present
    int max_rounds = 50;
    double memory_limit_mib = 0;      // 0: the default limit, default_memory_limit_mib()
    Reliabilities reliabilities = Reliabilities::Exact;
    RemlMethod method = RemlMethod::Auto;
    int probes = 0;                   // stochastic: 0 = as many as the sampling error needs
};

// A REML run: estimates every COVARIANCE matrix of the parameter file by average-information
// REML, writes estimates.par and reml_history.dat, then the solution files with the
// estimates and RnSoln_animal_rel.dat. Exit code: 0 converged, 1 failed (one "ERROR: "
// line, no estimates.par), 3 files written but the rounds ran out before convergence.
int run_reml(const RemlRunOptions &options, const SolverLog &log);

// After a --solvit run: RnSoln_animal_rel.dat with the parameter file's (co)variances.
int run_reliabilities(const RemlRunOptions &options, const SolverLog &log);

// Memory the system can give this run now, in MiB (MemAvailable), or 0 where unknown.
double available_memory_mib();
// The smaller of 8 GiB and three quarters of the machine's memory, in MiB.
double default_memory_limit_mib();

} // namespace quellin::solver
