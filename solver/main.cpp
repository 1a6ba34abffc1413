// `wombat`: solves the mixed model described by a parameter file in the working folder.
#include "core/build_info.h"
#include "parallel/huge_pages.h"
#include "solver/reml_run.h"
#include "solver/solver_run.h"

#include <cstdlib>
#include <cstring>
#include <iostream>
#ifndef _WIN32
#include <dlfcn.h>
#include <unistd.h>
#endif
#include <string>

extern "C" char *openblas_get_corename(void);
#ifdef _WIN32
extern "C" void openblas_set_num_threads(int);
#endif

namespace {

// Empty when every BLAS and LAPACK routine the factorisation and the inverse subset call
// resolves to OpenBLAS with the pinned kernels; else what went wrong (a BLAS preloaded ahead
// of it, or an OpenBLAS that does not know the kernel name).
std::string blas_fault()
{
#ifdef _WIN32
    // Windows links OpenBLAS into the program, built with the Prescott kernels only: nothing
    // can come ahead of it, and main() sets its one thread without a restart.
    const char *core = openblas_get_corename();
    if (!core || _stricmp(core, "Prescott") != 0)
        return std::string("OpenBLAS runs its '") + (core ? core : "?") + "' kernels, not 'Prescott'";
    return {};
#else
    void *openblas = dlopen("libopenblas.so.0", RTLD_NOW | RTLD_NOLOAD);
    if (!openblas)
        return "OpenBLAS is not loaded";
    for (const char *routine : {"dgemm_", "dsyrk_", "dtrsm_", "dsymm_", "dpotrf_", "dpotri_", "dtrtri_"}) {
        if (dlsym(RTLD_DEFAULT, routine) != dlsym(openblas, routine)) {
            dlclose(openblas);
            return std::string("another library provides ") + routine + " ahead of OpenBLAS (LD_PRELOAD?)";
        }
    }
    dlclose(openblas);
    const char *core = openblas_get_corename();
    if (!core || std::strcmp(core, "Prescott") != 0)
        return std::string("OpenBLAS runs its '") + (core ? core : "?") + "' kernels, not 'Prescott'";
    return {};
#endif
}

void usage(std::ostream &out)
{
    out << "usage: wombat [-c] [-v] [--solvit] [--reliabilities [approx]] [--rounds N] [--memory MIB]\n"
           "              [--method direct|stochastic] [--probes N] [--threads N] [--tolerance X]\n"
           "              [parameter-file]\n"
           "  parameter-file   default wombat.par\n"
           "  (no --solvit)    estimate the (co)variances by REML, then solve with the estimates\n"
           "  -v               more detail (levels, timings, memory)\n"
           "  --solvit         solve the equations with the parameter file's (co)variances\n"
           "  --reliabilities  with --solvit: also write RnSoln_animal_rel.dat (exact; 'approx' for\n"
           "                   an approximation that needs no factorisation)\n"
           "  -c               REML: start from the folder's estimates.par when there is one\n"
           "  --rounds N       REML: at most N rounds (default 50)\n"
           "  --memory MIB     memory a REML run may use (default: the smaller of 8 GiB and 3/4 of\n"
           "                   the machine's memory)\n"
           "  --method M       REML: 'direct' (factorisation) or 'stochastic' (CG solves and random\n"
           "                   probes); default: direct when it fits in the memory limit\n"
           "  --probes N       stochastic REML: N probe vectors (default: added until the Monte Carlo\n"
           "                   spread of every estimate is below 0.2 of its SE)\n"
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
    // BLAS threads yield in a loop; on a busy machine both starve the real work. OpenBLAS
    // picks its kernels by CPU type, and each kernel rounds differently, so the factor and
    // everything after it would differ between machines: pin one BLAS thread and the SSE3
    // kernels, whatever the caller set. Every x86-64 processor since 2005 has SSE3; the older
    // SSE2 "Opteron" kernels stop with an illegal instruction on recent AMD processors. The
    // runtimes read their settings once at start, so restart with them set (and with huge
    // pages asked for, which the C library reads at start too).
    if (!__builtin_cpu_supports("sse3")) {
        std::cout << "ERROR: the solver needs a processor with SSE3\n";
        return 1;
    }
#ifndef _WIN32
    const bool huge_pages = quellin::parallel::ask_for_huge_pages();
    const char *coretype = std::getenv("OPENBLAS_CORETYPE");
    const char *blas_threads = std::getenv("OPENBLAS_NUM_THREADS");
    if (huge_pages || !std::getenv("OMP_WAIT_POLICY") || !coretype || std::string(coretype) != "Prescott" ||
        !blas_threads || std::string(blas_threads) != "1") {
        if (!std::getenv("OMP_WAIT_POLICY"))
            setenv("OMP_WAIT_POLICY", "passive", 1);
        setenv("OPENBLAS_CORETYPE", "Prescott", 1);
        setenv("OPENBLAS_NUM_THREADS", "1", 1);
        execv("/proc/self/exe", argv);
        std::cout << "ERROR: wombat could not restart itself with its BLAS settings\n";
        return 1;
    }
#else
    openblas_set_num_threads(1);
#endif
    if (const std::string fault = blas_fault(); !fault.empty()) {
        std::cout << "ERROR: the solver's results would depend on this machine's BLAS: " << fault << '\n';
        return 1;
    }
    quellin::solver::RemlRunOptions reml;
    quellin::solver::RunOptions &options = reml.run;
    options.program = "wombat " + quellin::build_version_text();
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
            if (!(reml.memory_limit_mib > 0)) {
                std::cerr << "wombat: --memory needs a positive number of MiB\n";
                return 2;
            }
        } else if (arg == "--method") {
            const std::string m = value();
            if (m == "direct")
                reml.method = quellin::solver::RemlMethod::Direct;
            else if (m == "stochastic")
                reml.method = quellin::solver::RemlMethod::Stochastic;
            else {
                std::cerr << "wombat: --method needs 'direct' or 'stochastic'\n";
                return 2;
            }
        } else if (arg == "--probes") {
            reml.probes = std::atoi(value().c_str());
            if (reml.probes < 2) {
                std::cerr << "wombat: --probes needs a number of at least 2\n";
                return 2;
            }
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
