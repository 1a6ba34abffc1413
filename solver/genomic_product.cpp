/*
 * Adds the dense genomic block K to a matrix-vector product and to the diagonal blocks of a
 * preconditioner. The product gathers the genotyped animals' entries from the full vector into a
 * compact column-major array, multiplies them by K on the pool, then applies G0^-1 and scatters
 * the result back. The two scratch arrays are members, so one object can serve one product at a
 * time.
 */
#include "solver/genomic_product.h"

#include "solver/dense_blas.h"

#include <algorithm>

namespace quellin::solver {

GenomicProduct::GenomicProduct(const GenomicBlock &block, size_t traits) : block_(block), q_(traits)
{
    x_.assign(block.animal.size() * q_, 0.0);
    t_.assign(block.animal.size() * q_, 0.0);
}

double GenomicProduct::add(const double *x, double *y, size_t offset, const double *g0_inverse,
                           parallel::ThreadPool &pool)
{
    const size_t n = block_.animal.size();
    // Animal numbers count from 1: with offset 10 and q_ = 2, animal 3 has its equations at 14 and
    // 15.
    for (size_t i = 0; i < n; ++i)
        for (size_t t = 0; t < q_; ++t)
            x_[t * n + i] = x[offset + static_cast<size_t>(block_.animal[i] - 1) * q_ + t];
    const int ni = static_cast<int>(n), qi = static_cast<int>(q_);
    // The tasks write disjoint rows of t_, so they need no lock: 600 animals split into 256, 256
    // and 88 rows.
    pool.run((n + ROW_BLOCK - 1) / ROW_BLOCK, [&](size_t b) {
        const size_t r0 = b * ROW_BLOCK;
        const int rows = static_cast<int>(std::min(ROW_BLOCK, n - r0));
        const double one = 1.0, zero = 0.0;
        dgemm_("N", "N", &rows, &qi, &ni, &one, block_.k.data() + r0, &ni, x_.data(), &ni, &zero, t_.data() + r0, &ni);
    });
    double dot = 0;
    for (size_t i = 0; i < n; ++i) {
        const size_t e0 = offset + static_cast<size_t>(block_.animal[i] - 1) * q_;
        for (size_t t = 0; t < q_; ++t) {
            double v = 0;
            for (size_t k = 0; k < q_; ++k)
                v += g0_inverse[t * q_ + k] * t_[k * n + i];
            y[e0 + t] += v;
            dot += x[e0 + t] * v;
        }
    }
    return dot;
}

void GenomicProduct::add_diagonal(double *blocks, const double *g0_inverse) const
{
    for (size_t i = 0; i < block_.animal.size(); ++i) {
        double *b = blocks + static_cast<size_t>(block_.animal[i] - 1) * q_ * q_;
        const double kii = block_.k(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(i));
        for (size_t a = 0; a < q_ * q_; ++a)
            b[a] += kii * g0_inverse[a];
    }
}

} // namespace quellin::solver
