#pragma once
// Independent dense solution of small mixed models: the tabular relationship matrix is
// inverted densely and the full equations are solved by a complete orthogonal decomposition.
#include <Eigen/Dense>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace reference {

struct Line {
    int trait = 1;                   // trait number 1..q
    int animal = 0;
    std::vector<std::string> fixed;  // one code per fixed factor
    std::string pe;                  // permanent-environment level (when fitted)
    double y = 0;                    // NaN: missing
};

struct Model {
    std::vector<std::pair<int, int>> parents;  // index 0 unused; animal i -> (sire, dam)
    int traits = 1;
    std::vector<std::vector<int>> fixed_traits; // per factor: trait numbers it is fitted in (empty: all)
    bool stacked = false;                        // group lines into records by animal and occurrence
    bool use_pe = false;
    Eigen::MatrixXd g, p, r;
    std::vector<Line> lines;
    Eigen::MatrixXd relationship_inverse;        // empty: A^-1 of the parents by the tabular method
};

struct Solution {
    Eigen::MatrixXd animal;                       // n x traits (row 0 unused)
    std::map<std::string, Eigen::VectorXd> pe;
    std::vector<double> fixed_part;               // fixed part of the fitted value per line (NaN when missing)
};

// Numerator relationship matrix by the tabular method, animals 1..n at rows 0..n-1.
Eigen::MatrixXd tabular_a(const std::vector<std::pair<int, int>> &parents);

Solution solve(const Model &model);

// Text of the data file (fields: tn animal f1..fk pe y) and of a parameter file for it.
std::string data_text(const Model &model);
std::string pedigree_text(const Model &model);

} // namespace reference
