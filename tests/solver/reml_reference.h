#pragma once
// Independent REML for small models: the likelihood written directly with the dense
// V = ZGZ' + R, maximised by a derivative-free search, and the dense inverse of the
// coefficient matrix for prediction error variances.
#include "dense_reference.h"

#include <Eigen/Dense>
#include <functional>
#include <vector>

namespace reference {

struct Components {
    Eigen::MatrixXd g, p, r; // p empty when the model has no permanent environment
};

class DenseReml {
public:
    explicit DenseReml(const Model &model);

    // -1/2 [log|V| + log|X'V^-1 X| + y'Py], X of full column rank.
    double log_likelihood(const Components &c) const;
    // Diagonal of the inverse coefficient matrix for the animal equations, animal-major
    // (animal i-1, trait t at (i-1) * traits + t).
    Eigen::VectorXd animal_pev(const Components &c) const;
    // The REML estimates by Nelder-Mead on the Cholesky factors (log diagonals) from `start`.
    Components maximise(const Components &start) const;

private:
    struct Obs {
        int trait, animal, pe, record;
        double y;
    };
    const Model &model_;
    Eigen::MatrixXd a_;
    std::vector<Obs> obs_;
    Eigen::MatrixXd x_;
    Eigen::VectorXd y_;
    int pe_levels_ = 0;
};

// Minimises f from x0 with restarts until the simplex collapses.
Eigen::VectorXd nelder_mead(const std::function<double(const Eigen::VectorXd &)> &f, Eigen::VectorXd x0,
                            double step);

} // namespace reference
