// `wombat`: solves the mixed model described by a parameter file in the working folder.
#include "core/build_info.h"
#include "solver/solver_run.h"

#include <cstdlib>
#include <iostream>
#include <string>

namespace {

void usage(std::ostream &out)
{
    out << "usage: wombat [-c] [-v] [--solvit] [--threads N] [--tolerance X] [parameter-file]\n"
           "  parameter-file   default wombat.par\n"
           "  -v               more detail (levels, timings, memory)\n"
           "  --solvit         solve the equations with the parameter file's (co)variances (required:\n"
           "                   REML estimation of the components is not available)\n"
           "  -c               accepted (continuation runs start from the beginning)\n"
           "  --threads N      threads (0: by the size of the problem); overrides the parameter file\n"
           "  --tolerance X    stop when ||b-Cx||^2/||b||^2 < X instead of the default rule (solutions\n"
           "                   within 1e-6 genetic SD); overrides the parameter file\n"
           "  -h, --help       show this text\n"
           "  --version        show the version\n";
}

} // namespace

int main(int argc, char **argv)
{
    quellin::solver::RunOptions options;
    bool solve_only = false;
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
            // Every run solves from the start; nothing to continue from.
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
    if (!solve_only) {
        std::cout << "ERROR: only --solvit runs are supported: this solver computes BLUP solutions with the "
                     "(co)variances of the parameter file and does not estimate them by REML"
                  << std::endl;
        return 2;
    }
    return quellin::solver::run_solver(options, [](const std::string &line) { std::cout << line << std::endl; });
}
