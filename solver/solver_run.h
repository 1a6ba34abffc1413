#pragma once
#include "solver/data_set.h"
#include "solver/genomic_relationship.h"
#include "solver/model_definition.h"
#include "solver/pcg.h"
#include "solver/pedigree.h"
#include "solver/solution_writer.h"

#include <functional>
#include <string>

namespace quellin::solver {

// One console line per call.
using SolverLog = std::function<void(const std::string &)>;

struct SolveOutcome {
    Solutions solutions;
    PcgResult pcg;
    size_t equations = 0;
};

// Sets up and solves the mixed model equations on the run's threads.
SolveOutcome solve_model(const ModelDefinition &definition, const Pedigree &ped, const Inbreeding &inb, const DataSet &data,
                         parallel::ThreadPool &pool, const SolverLog &log, const GenomicBlock *genomic = nullptr);

// Threads of a run: `requested` when positive, else by the size of the problem (equations
// plus observations), so that a small run never pays for threads it cannot use.
int solver_threads(int requested, size_t work);

// The summary of how the iterations ended, e.g. "stopped by the change of the solutions:
// 3.2e-09 SD (limit 1e-08)".
std::string stop_summary(const PcgResult &pcg, const PcgOptions &options);

struct RunOptions {
    std::string parameter_file = "wombat.par";
    bool verbose = false;
    int threads = -1;       // -1: as the parameter file says
    double tolerance = 0;   // 0: as the parameter file says (its default: the change rule)
    std::string program = "wombat"; // with its version: named in the run record
};

// The whole run: reads the parameter file and the files it names (relative to its folder),
// solves, and writes the solution files into that folder, then the run record (an earlier
// record goes first, before anything is read). Failures become one "ERROR: " line.
// Gives the process exit code: 0 done, 1 failed, 3 solutions written without convergence.
int run_solver(const RunOptions &options, const SolverLog &log);

// Largest resident memory of this process so far in MiB, or -1 where unknown.
double peak_memory_mib();

} // namespace quellin::solver
