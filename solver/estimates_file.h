#pragma once
#include "solver/ai_reml.h"
#include "solver/model_definition.h"
#include "solver/pedigree.h"

#include <Eigen/Dense>
#include <istream>
#include <string>
#include <vector>

namespace quellin::solver {

// Shortest decimal text that reads back to the same double.
std::string shortest_number(double v);

// Ratios of the components: heritabilities, correlations, repeatabilities.
struct DerivedValue {
    std::string label;  // e.g. "heritability bf", "genetic correlation bf d90"
    double value = 0;
    double se = -1;     // -1: no standard error
};
// `sampling` (inverse AI, in pack_covariances order) may be empty: then no standard errors.
std::vector<DerivedValue> derived_values(const ModelDefinition &definition, const CovarianceSet &cov,
                                         const Eigen::MatrixXd &sampling);

// The COVARIANCE statements of a set, in the parameter file's syntax: lower triangle row by
// row, the first row on the keyword's line.
std::string covariance_statements(const ModelDefinition &definition, const CovarianceSet &cov);

// estimates.par: the statements, then comment lines with standard errors and ratios.
std::string estimates_text(const ModelDefinition &definition, const RemlResult &result);
// reml_history.dat: round, log L, step, parameters.
std::string history_text(const RemlResult &result);
// RnSoln_animal_rel.dat: run, animal, trait, PEV, reliability 1 - PEV / ((1 + F) var_a).
std::string reliability_text(const ModelDefinition &definition, const Pedigree &ped, const std::vector<double> &f,
                             const Eigen::MatrixXd &genetic, const std::vector<double> &pev);

// COVARIANCE statements (name and numbers) of a parameter or estimates file.
struct CovarianceStatement {
    std::string name;
    std::vector<double> values;
};
std::vector<CovarianceStatement> read_covariance_statements(std::istream &in, const std::string &name);
// The set of `definition` with the matrices of `statements` put in (by effect name or field).
CovarianceSet apply_statements(const ModelDefinition &definition, const std::vector<CovarianceStatement> &statements,
                               const std::string &file);

} // namespace quellin::solver
