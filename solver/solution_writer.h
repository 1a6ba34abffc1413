#pragma once
#include "parallel/thread_pool.h"
#include "solver/data_set.h"
#include "solver/model_definition.h"
#include "solver/pedigree.h"

#include <string>
#include <vector>

namespace quellin::solver {

// Solutions of one analysis, by effect.
struct Solutions {
    std::vector<std::vector<std::vector<double>>> fixed; // [f][t][level]
    std::vector<std::vector<double>> random;             // [r][level * traits + t]
};

// RnSoln_<effect>.dat per random effect (for an NRM effect: run, animal, trait number,
// solution, inbreeding coefficient of every animal of the pedigree) and FixSolutions.dat.
// Every file is replaced whole. Gives the names of the files written. With a pool, the
// animal lines are formatted in parallel blocks (the bytes are the same).
std::vector<std::string> write_solutions(const std::string &folder, const ModelDefinition &definition, const Pedigree &ped,
                                         const std::vector<double> &inbreeding, const DataSet &data,
                                         const Solutions &solutions, parallel::ThreadPool *pool = nullptr);

// Writes `text` to `path` through a temporary file renamed into place.
void save_text_atomic(const std::string &path, const std::string &text);
// The parts one after the other, as one file written the same way.
void save_parts_atomic(const std::string &path, const std::vector<std::string> &parts);

} // namespace quellin::solver
