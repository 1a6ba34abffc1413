#pragma once
#include "solver/solver_run.h"

namespace quellin::solver {

enum class Reliabilities { None, Exact, Approximate };

struct RemlRunOptions {
    RunOptions run;
    bool continue_run = false;        // -c: start from the folder's estimates.par when present
    int max_rounds = 50;
    double memory_limit_mib = 0;      // 0: the memory available when the run starts
    Reliabilities reliabilities = Reliabilities::Exact;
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

} // namespace quellin::solver
