#pragma once
#include "solver/ai_reml.h"
#include "solver/data_set.h"
#include "solver/model_definition.h"

#include <Eigen/Dense>
#include <string>
#include <vector>

namespace quellin::solver {

// Before the iterations: an identity-covariance random effect (a permanent environment)
// whose levels never carry two observations of a trait cannot be told from the residual.
// Throws SolverError naming the effect and the trait.
void require_repeated_levels(const ModelDefinition &definition, const DataSet &data);

// Names of the parameters in pack_covariances order, e.g. "animal variance nba",
// "residual covariance bf d90".
std::vector<std::string> parameter_names(const ModelDefinition &definition);

// Parameters held at the boundary at the estimates: variances of one-trait random effects
// at or below 1e-5 of the largest residual variance (REML holds them at 1e-6 of it).
std::vector<char> held_parameters(const CovarianceSet &estimates);

// After the iterations: the sampling covariance of the free parameters, the inverse of the
// average information restricted to them, with zero rows and columns for the held ones
// (which the ratios then treat as fixed). Throws SolverError when that matrix is
// numerically singular or two free parameters' sampling correlation is ±1 (to the four
// decimals printed): the data cannot separate them.
Eigen::MatrixXd separable_sampling(const ModelDefinition &definition, const Eigen::MatrixXd &information,
                                   const std::vector<char> &held);

} // namespace quellin::solver
