#pragma once
#include "solver/mixed_model.h"

#include <functional>
#include <vector>

namespace quellin::solver {

// What ends the iterations.
enum class StopRule {
    Change,   // the default: the solutions have settled (see docs/parameter-file.md)
    Residual, // a tolerance on ||b - Cx||^2 / ||b||^2 was given
};

struct PcgOptions {
    double tolerance = 0;   // > 0: the residual rule with this tolerance
    double change_limit = 1e-8;
    int max_iterations = 20000;
    int report_every = 10;
};

struct PcgResult {
    int iterations = 0;
    StopRule rule = StopRule::Change;
    double criterion = 0; // the rule's value when the run ended
    double residual = 0;  // ||b - Cx||^2 / ||b||^2 of the returned x, recomputed from C
    bool converged = false;
};

// Called with (iteration, change, residual) every `report_every` iterations: the largest
// change of a random-effect solution in that iteration in units of the effect's SD, and
// the running ||b - Cx||^2 / ||b||^2.
using PcgProgress = std::function<void(int, double, double)>;

// Preconditioned conjugate gradients from x = 0. Works for the positive semi-definite
// systems of rank-deficient fixed effects too (b lies in the range of C).
PcgResult solve_pcg(MixedModel &model, std::vector<double> &x, const PcgOptions &options,
                    const PcgProgress &progress = {});
// The same for the right-hand side `b` (in the range of C) instead of the model's own.
PcgResult solve_pcg(MixedModel &model, const std::vector<double> &b, std::vector<double> &x, const PcgOptions &options);

} // namespace quellin::solver
