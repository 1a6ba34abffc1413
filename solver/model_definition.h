#pragma once
#include "solver/genomic_options.h"

#include <Eigen/Dense>
#include <string>
#include <vector>

namespace quellin::solver {

// Largest number of traits analysed together; a record's trait pattern fits in one byte.
inline constexpr int MAX_TRAITS = 6;
// Fixed plus random effects per observation.
inline constexpr int MAX_EFFECTS = 16;

struct TraitSpec {
    int number = 1;   // as coded in the data's trait-number field and written to the solutions
    std::string name;
};

struct FixedFactor {
    std::string field;
    std::vector<int> traits; // trait numbers it is fitted in; empty: every trait
    long line = 0;           // of its statement in the parameter file
};

enum class RandomKind { Nrm, Identity };

struct RandomFactor {
    std::string field;
    std::string name;           // names the solution file RnSoln_<name>.dat: "animal" for the animal effect
    RandomKind kind = RandomKind::Identity;
    Eigen::MatrixXd covariance; // traits x traits
    long line = 0;
};

// Everything the parameter file states: files, data layout, model, (co)variances, solver settings.
struct ModelDefinition {
    int run_number = 1;
    std::string pedigree_file;
    std::string data_file;
    std::vector<std::string> fields;  // data columns in order
    std::string trait_field;          // stacked multivariate form; empty: one trait
    std::string response_field;
    double missing_code = -123456789.0;
    std::vector<TraitSpec> traits;
    std::vector<FixedFactor> fixed;
    std::vector<RandomFactor> random;
    Eigen::MatrixXd residual;
    double tolerance = 0;             // on ||b - Cx||^2 / ||b||^2; 0: the default rule on the change of the solutions
    int max_iterations = 20000;
    int threads = 0;                  // 0: chosen by the size of the problem
    GenomicOptions genomic;           // GENOTYPES and GENOMIC: H in place of A for the ANIMAL effect

    int trait_count() const { return static_cast<int>(traits.size()); }
    int field_index(const std::string &name) const;
    bool fitted_in(const FixedFactor &f, int trait_index) const;
};

} // namespace quellin::solver
