#include "solver/sparse_cholesky.h"

#include "solver/solver_error.h"

#include <algorithm>
#include <cholmod.h>
#include <cmath>
#include <numeric>

namespace quellin::solver {

struct SparseCholesky::Impl {
    cholmod_common c{};
    cholmod_factor *symbolic = nullptr;
    cholmod_factor *factor = nullptr;
    size_t n = 0;
    std::vector<double> z;        // C^-1 on the pattern of L, permuted order
    std::vector<int> iperm;       // equation -> position in the factor

    Impl() { cholmod_start(&c); }
    ~Impl()
    {
        if (factor)
            cholmod_free_factor(&factor, &c);
        if (symbolic)
            cholmod_free_factor(&symbolic, &c);
        cholmod_finish(&c);
    }

    cholmod_sparse *matrix(const Triplets &lower)
    {
        const size_t nnz = lower.value.size();
        cholmod_triplet *t = cholmod_allocate_triplet(n, n, std::max<size_t>(nnz, 1), -1, CHOLMOD_REAL, &c);
        if (!t)
            throw std::bad_alloc();
        std::copy(lower.row.begin(), lower.row.end(), static_cast<int *>(t->i));
        std::copy(lower.col.begin(), lower.col.end(), static_cast<int *>(t->j));
        std::copy(lower.value.begin(), lower.value.end(), static_cast<double *>(t->x));
        t->nnz = nnz;
        cholmod_sparse *a = cholmod_triplet_to_sparse(t, nnz, &c);
        cholmod_free_triplet(&t, &c);
        if (!a)
            throw std::bad_alloc();
        return a;
    }
};

SparseCholesky::SparseCholesky(size_t n, const Triplets &lower) : impl_(std::make_unique<Impl>())
{
    impl_->n = n;
    impl_->c.supernodal = CHOLMOD_SUPERNODAL;
    impl_->c.print = 0;
    impl_->c.error_handler = nullptr;
    cholmod_sparse *a = impl_->matrix(lower);
    impl_->symbolic = cholmod_analyze(a, &impl_->c);
    const double matrix_bytes = static_cast<double>(cholmod_nnz(a, &impl_->c)) * 12.0;
    cholmod_free_sparse(&a, &impl_->c);
    if (!impl_->symbolic)
        throw SolverError("the symbolic analysis of the mixed model equations failed (CHOLMOD status " +
                          std::to_string(impl_->c.status) + ")");
    size_.nonzeros = impl_->c.lnz;
    size_.flops = impl_->c.fl;
    const double super_values = static_cast<double>(impl_->symbolic->xsize);
    // Numeric supernodal factor, its simplicial copy (values and rows), the inverse subset,
    // the matrix twice (triplets and compressed) and the permutations.
    size_.bytes = super_values * 8.0 + super_values * 12.0 + super_values * 8.0 + 3.0 * matrix_bytes +
                  static_cast<double>(n) * 64.0;
    const int *perm = static_cast<const int *>(impl_->symbolic->Perm);
    impl_->iperm.assign(n, 0);
    for (size_t k = 0; k < n; ++k)
        impl_->iperm[static_cast<size_t>(perm[k])] = static_cast<int>(k);
}

SparseCholesky::~SparseCholesky() = default;

bool SparseCholesky::factorize(const Triplets &lower)
{
    Impl &m = *impl_;
    m.z.clear();
    if (m.factor)
        cholmod_free_factor(&m.factor, &m.c);
    m.factor = cholmod_copy_factor(m.symbolic, &m.c);
    if (!m.factor)
        throw std::bad_alloc();
    cholmod_sparse *a = m.matrix(lower);
    cholmod_factorize(a, m.factor, &m.c);
    cholmod_free_sparse(&a, &m.c);
    if (m.c.status == CHOLMOD_OUT_OF_MEMORY)
        throw std::bad_alloc();
    if (m.c.status == CHOLMOD_NOT_POSDEF || m.factor->minor < m.n)
        return false;
    // Simplicial L L' with sorted columns: what the inverse subset and log |C| read.
    if (!cholmod_change_factor(CHOLMOD_REAL, 1, 0, 1, 1, m.factor, &m.c))
        throw std::bad_alloc();
    const int *p = static_cast<const int *>(m.factor->p);
    int *ri = static_cast<int *>(m.factor->i);
    double *x = static_cast<double *>(m.factor->x);
    for (size_t j = 0; j < m.n; ++j) {
        if (ri[p[j]] != static_cast<int>(j))
            throw SolverError("internal: the factor's diagonal is not first in column " + std::to_string(j));
        if (!std::is_sorted(ri + p[j], ri + p[j + 1])) {
            std::vector<std::pair<int, double>> col;
            for (int q = p[j]; q < p[j + 1]; ++q)
                col.emplace_back(ri[q], x[q]);
            std::sort(col.begin(), col.end());
            for (int q = p[j]; q < p[j + 1]; ++q)
                std::tie(ri[q], x[q]) = col[static_cast<size_t>(q - p[j])];
        }
    }
    return true;
}

double SparseCholesky::log_determinant() const
{
    const Impl &m = *impl_;
    const int *p = static_cast<const int *>(m.factor->p);
    const double *x = static_cast<const double *>(m.factor->x);
    double sum = 0;
    for (size_t j = 0; j < m.n; ++j)
        sum += std::log(x[p[j]]);
    return 2.0 * sum;
}

void SparseCholesky::solve(std::vector<double> &b, size_t columns) const
{
    Impl &m = *impl_;
    cholmod_dense *rhs = cholmod_allocate_dense(m.n, columns, m.n, CHOLMOD_REAL, &m.c);
    if (!rhs)
        throw std::bad_alloc();
    std::copy(b.begin(), b.end(), static_cast<double *>(rhs->x));
    cholmod_dense *x = cholmod_solve(CHOLMOD_A, m.factor, rhs, &m.c);
    cholmod_free_dense(&rhs, &m.c);
    if (!x)
        throw std::bad_alloc();
    const double *xv = static_cast<const double *>(x->x);
    std::copy(xv, xv + m.n * columns, b.begin());
    cholmod_free_dense(&x, &m.c);
}

// Takahashi: with P C P' = L L' and Z = (P C P')^-1, for each column j from the last,
//   Z(i,j) = -(1/L(j,j)) sum_{k>j} Z(i,k) L(k,j)   for i > j in the pattern of column j,
//   Z(j,j) = 1/L(j,j)^2 - (1/L(j,j)) sum_{k>j} L(k,j) Z(k,j).
// Every Z(i,k) needed lies on the pattern of L. Column j needs only its ancestors in the
// elimination tree, so the columns of one depth in the tree are computed in parallel.
void SparseCholesky::compute_inverse_subset(parallel::ThreadPool &pool)
{
    Impl &m = *impl_;
    const int *p = static_cast<const int *>(m.factor->p);
    const int *ri = static_cast<const int *>(m.factor->i);
    const double *lx = static_cast<const double *>(m.factor->x);
    const size_t n = m.n;
    m.z.assign(static_cast<size_t>(p[n]), 0.0);
    double *z = m.z.data();

    std::vector<int> depth(n, 0);
    int max_depth = 0;
    for (size_t jj = n; jj-- > 0;) {
        if (p[jj + 1] - p[jj] > 1) {
            depth[jj] = depth[static_cast<size_t>(ri[p[jj] + 1])] + 1;
            max_depth = std::max(max_depth, depth[jj]);
        }
    }
    std::vector<int> level_start(static_cast<size_t>(max_depth) + 2, 0);
    for (size_t j = 0; j < n; ++j)
        ++level_start[static_cast<size_t>(depth[j]) + 1];
    std::partial_sum(level_start.begin(), level_start.end(), level_start.begin());
    std::vector<int> order(n), fill(level_start.begin(), level_start.end() - 1);
    for (size_t j = n; j-- > 0;)
        order[static_cast<size_t>(fill[static_cast<size_t>(depth[j])]++)] = static_cast<int>(j);

    // Scratch per thread: `w` maps a row to its place in the current column and is left
    // all zero after each column, so it is reused across calls of equal or smaller n.
    auto column = [&](size_t j) {
        thread_local std::vector<int> w;
        thread_local std::vector<double> a;
        if (w.size() < n)
            w.assign(n, 0);
        const int s = p[j], e = p[j + 1];
        const double ljj = lx[s];
        a.assign(static_cast<size_t>(e - s), 0.0);
        for (int q = s + 1; q < e; ++q)
            w[static_cast<size_t>(ri[q])] = q - s;
        for (int q = s + 1; q < e; ++q) {
            const int k = ri[q];
            const double lkj = lx[q];
            const int ks = p[k], ke = p[k + 1];
            a[static_cast<size_t>(q - s)] += z[ks] * lkj;
            for (int r = ks + 1; r < ke; ++r) {
                const int pos = w[static_cast<size_t>(ri[r])];
                if (pos == 0)
                    continue;
                a[static_cast<size_t>(pos)] += z[r] * lkj;
                a[static_cast<size_t>(q - s)] += z[r] * lx[s + pos];
            }
        }
        double diag = 1.0 / (ljj * ljj);
        for (int q = s + 1; q < e; ++q) {
            z[q] = -a[static_cast<size_t>(q - s)] / ljj;
            diag -= lx[q] * z[q] / ljj;
            w[static_cast<size_t>(ri[q])] = 0;
        }
        z[s] = diag;
    };
    for (int d = 0; d <= max_depth; ++d) {
        const size_t begin = static_cast<size_t>(level_start[static_cast<size_t>(d)]);
        const size_t count = static_cast<size_t>(level_start[static_cast<size_t>(d) + 1]) - begin;
        pool.for_chunks(count, 256, [&](size_t b, size_t e) {
            for (size_t k = b; k < e; ++k)
                column(static_cast<size_t>(order[begin + k]));
        });
    }
}

double SparseCholesky::inverse(size_t i, size_t j) const
{
    const Impl &m = *impl_;
    const int a = m.iperm[i], b = m.iperm[j];
    const int col = std::min(a, b), row = std::max(a, b);
    const int *p = static_cast<const int *>(m.factor->p);
    const int *ri = static_cast<const int *>(m.factor->i);
    const int *begin = ri + p[col], *end = ri + p[col + 1];
    const int *hit = std::lower_bound(begin, end, row);
    if (hit == end || *hit != row)
        throw SolverError("internal: element of the inverse outside the factor's pattern");
    return m.z[static_cast<size_t>(hit - ri)];
}

double SparseCholesky::inverse_diagonal(size_t i) const
{
    const Impl &m = *impl_;
    return m.z[static_cast<size_t>(static_cast<const int *>(m.factor->p)[m.iperm[i]])];
}

} // namespace quellin::solver
