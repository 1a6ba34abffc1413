// `wombat`: solves the mixed model described by a parameter file in the working folder.
#include "core/build_info.h"
#include "solver/reml_run.h"
#include "solver/solver_run.h"

#include <cstdlib>
#include <unistd.h>
#include <iostream>
#include <string>

namespace {

void usage(std::ostream &out)
{
    out << "usage: wombat [-c] [-v] [--solvit] [--reliabilities [approx]] [--rounds N] [--memory MIB]\n"
           "              [--threads N] [--tolerance X] [parameter-file]\n"
           "  parameter-file   default wombat.par\n"
           "  (no --solvit)    estimate the (co)variances by REML, then solve with the estimates\n"
           "  -v               more detail (levels, timings, memory)\n"
           "  --solvit         solve the equations with the parameter file's (co)variances\n"
           "  --reliabilities  with --solvit: also write RnSoln_animal_rel.dat (exact; 'approx' for\n"
           "                   an approximation that needs no factorisation)\n"
           "  -c               REML: start from the folder's estimates.par when there is one\n"
           "  --rounds N       REML: at most N rounds (default 50)\n"
           "  --memory MIB     memory the factorisation may use (default: what is available)\n"
           "  --threads N      threads (0: by the size of the problem); overrides the parameter file\n"
           "  --tolerance X    stop when ||b-Cx||^2/||b||^2 < X instead of the default rule (solutions\n"
           "                   within 1e-6 genetic SD); overrides the parameter file\n"
           "  -h, --help       show this text\n"
           "  --version        show the version\n";
}

} // namespace

int main(int argc, char **argv)
{
    // CHOLMOD's OpenMP threads spin between its many small parallel regions, and threaded
    // BLAS threads yield in a loop; on a busy machine both starve the real work. The
    // runtimes read their settings once at start, so restart with them set.
    if (!std::getenv("OMP_WAIT_POLICY")) {
        setenv("OMP_WAIT_POLICY", "passive", 1);
        if (!std::getenv("OPENBLAS_NUM_THREADS"))
            setenv("OPENBLAS_NUM_THREADS", "1", 1);
        execv("/proc/self/exe", argv);
    }
    quellin::solver::RemlRunOptions reml;
    quellin::solver::RunOptions &options = reml.run;
    bool solve_only = false;
    bool reliabilities = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::cerr << "wombat: " << arg << " needs a value\n";
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "-v") {
            options.verbose = true;
        } else if (arg == "--solvit") {
            solve_only = true;
        } else if (arg == "-c") {
            reml.continue_run = true;
        } else if (arg == "--reliabilities") {
            reliabilities = true;
            if (i + 1 < argc && (std::string(argv[i + 1]) == "approx" || std::string(argv[i + 1]) == "exact"))
                if (std::string(argv[++i]) == "approx")
                    reml.reliabilities = quellin::solver::Reliabilities::Approximate;
        } else if (arg == "--rounds") {
            reml.max_rounds = std::atoi(value().c_str());
            if (reml.max_rounds < 1) {
                std::cerr << "wombat: --rounds needs a positive number\n";
                return 2;
            }
        } else if (arg == "--memory") {
            reml.memory_limit_mib = std::atof(value().c_str());
        } else if (arg == "--threads") {
            options.threads = std::atoi(value().c_str());
        } else if (arg == "--tolerance") {
            options.tolerance = std::atof(value().c_str());
        } else if (arg == "--version") {
            std::cout << "wombat " << quellin::build_version_text() << "\n";
            return 0;
        } else if (arg == "-h" || arg == "--help") {
            usage(std::cout);
            return 0;
        } else if (!arg.empty() && arg[0] == '-') {
            std::cerr << "wombat: unknown switch " << arg << "\n";
            usage(std::cerr);
            return 2;
        } else {
            options.parameter_file = arg;
        }
    }
    const auto print = [](const std::string &line) { std::cout << line << std::endl; };
    if (!solve_only)
        return quellin::solver::run_reml(reml, print);
    const int status = quellin::solver::run_solver(options, print);
    if (status != 0 || !reliabilities)
        return status;
    return quellin::solver::run_reliabilities(reml, print);
}
