#pragma once
#include "parallel/thread_pool.h"
#include "solver/sparse_mme.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace quellin::solver {

// Size of the factor predicted from the symbolic analysis, before any numeric work.
struct FactorSize {
    double nonzeros = 0;    // entries of L
    double flops = 0;       // of one numeric factorisation
    double bytes = 0;       // peak memory of factor, inverse subset and matrix together
};

// Sparse Cholesky factorisation P C P' = L L' of a symmetric positive definite matrix whose
// pattern stays the same between factorisations (CHOLMOD, supernodal, with the fill-reducing
// ordering CHOLMOD picks among AMD and nested dissection), and the inverse subset: the
// elements of C^-1 on the pattern of L (Takahashi's recurrences by supernodes, with dense
// blocks), which holds every pair of equations that share a record or a pedigree link.
class SparseCholesky {
public:
    // Analyses the pattern of `lower` (n x n, row >= col); `threads` (of the inverse subset)
    // only enters the memory estimate.
    SparseCholesky(size_t n, const Triplets &lower, int threads = 1);
    ~SparseCholesky();
    SparseCholesky(const SparseCholesky &) = delete;
    SparseCholesky &operator=(const SparseCholesky &) = delete;

    const FactorSize &size() const { return size_; }

    // Numeric factorisation; false when the matrix is not positive definite.
    bool factorize(const Triplets &lower);
    // log |C| of the last factorisation.
    double log_determinant() const;
    // Solves C X = B for the columns of `b` (n x k, column-major) in place.
    void solve(std::vector<double> &b, size_t columns) const;

    // Computes the inverse subset of the last factorisation; the same numbers for any number
    // of threads in `pool`.
    void compute_inverse_subset(parallel::ThreadPool &pool);
    // Element (i, j) of C^-1; both must share a column of L (throws otherwise).
    double inverse(size_t i, size_t j) const;
    double inverse_diagonal(size_t i) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    FactorSize size_;
};

} // namespace quellin::solver
