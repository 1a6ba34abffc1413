#pragma once
#include "solver/mixed_model.h"

#include <functional>
#include <vector>

namespace quellin::solver {

struct PcgOptions {
    double tolerance = 1e-12; // on ||b - Cx||^2 / ||b||^2
    int max_iterations = 20000;
    int report_every = 10;
};

struct PcgResult {
    int iterations = 0;
    double criterion = 0;     // ||b - Cx||^2 / ||b||^2 of the returned x, recomputed from C
    bool converged = false;
};

// Called with (iteration, criterion) every `report_every` iterations.
using PcgProgress = std::function<void(int, double)>;

// Preconditioned conjugate gradients from x = 0. Works for the positive semi-definite
// systems of rank-deficient fixed effects too (b lies in the range of C).
PcgResult solve_pcg(MixedModel &model, std::vector<double> &x, const PcgOptions &options,
                    const PcgProgress &progress = {});

} // namespace quellin::solver
