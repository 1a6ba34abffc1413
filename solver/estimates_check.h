#pragma once
#include "solver/sparse_mme.h"
#include "solver/model_definition.h"

#include <string>

namespace quellin::solver {

// An estimates file (estimates.par) fit to replace the COVARIANCE statements of the
// parameter file `definition` was read from: written by a converged REML run, giving every
// (co)variance matrix of the model exactly once with all its numbers, each matrix positive
// definite, and none held at the boundary unless `accept_bounds`. Gives the set; throws
// SolverError saying what is wrong (`name` names the file).
CovarianceSet require_applicable_estimates(const ModelDefinition &definition, const std::string &text,
                                           const std::string &name, bool accept_bounds);

} // namespace quellin::solver
