#pragma once
#include "parallel/thread_pool.h"
#include "solver/genomic_relationship.h"

#include <vector>

namespace quellin::solver {

// The genomic part of the ANIMAL effect's equations, (G0^-1 (x) K) for the genotyped animals,
// K = G_w^-1 - A22^-1: added to the pedigree part of each product and to the diagonal blocks
// of the preconditioner. The dense product runs in fixed row blocks, one BLAS call each, so
// its bits do not depend on the number of threads.
class GenomicProduct {
public:
    GenomicProduct(const GenomicBlock &block, size_t traits);

    // y += (G0^-1 (x) K) x over the effect's equations starting at `offset` (animal-major,
    // traits inner); gives x' times what was added, summed in a fixed order.
    double add(const double *x, double *y, size_t offset, const double *g0_inverse, parallel::ThreadPool &pool);
    // Adds K_ii G0^-1 to each genotyped animal's q x q block (row-major, blocks in animal order
    // from `blocks`, each q * q).
    void add_diagonal(double *blocks, const double *g0_inverse) const;

private:
    static constexpr size_t ROW_BLOCK = 256;
    const GenomicBlock &block_;
    size_t q_;
    std::vector<double> x_, t_;  // n x q, column-major
};

} // namespace quellin::solver
