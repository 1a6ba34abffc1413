#include "solver/sparse_cholesky.h"

#include "solver/solver_error.h"

#include <algorithm>
#include <cholmod.h>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

extern "C" {
void dgemm_(const char *transa, const char *transb, const int *m, const int *n, const int *k, const double *alpha,
            const double *a, const int *lda, const double *b, const int *ldb, const double *beta, double *c,
            const int *ldc);
void dsymm_(const char *side, const char *uplo, const int *m, const int *n, const double *alpha, const double *a,
            const int *lda, const double *b, const int *ldb, const double *beta, double *c, const int *ldc);
void dtrsm_(const char *side, const char *uplo, const char *transa, const char *diag, const int *m, const int *n,
            const double *alpha, const double *a, const int *lda, double *b, const int *ldb);
void dpotri_(const char *uplo, const int *n, double *a, const int *lda, int *info);
}

namespace quellin::solver {

namespace {

uint64_t hash_pattern(const Triplets &t)
{
    uint64_t h = 1469598103934665603ull ^ t.row.size();
    for (size_t k = 0; k < t.row.size(); ++k)
        h = (h ^ ((static_cast<uint64_t>(static_cast<uint32_t>(t.row[k])) << 32) | static_cast<uint32_t>(t.col[k]))) *
            1099511628211ull;
    return h;
}

} // namespace

struct SparseCholesky::Impl {
    cholmod_common c{};
    cholmod_factor *symbolic = nullptr;
    cholmod_factor *factor = nullptr;
    size_t n = 0;
    std::vector<double> z;        // C^-1 on the pattern of L, in the supernodal layout of L
    std::vector<int> iperm;       // equation -> position in the factor
    std::vector<int> column_super; // column of L -> its supernode
    std::vector<int> parent;      // supernodal elimination tree; -1 at a root
    std::vector<int> child_start, children;
    cholmod_sparse *a = nullptr;  // the analysed pattern; values refilled per factorisation
    std::vector<int64_t> slot;    // triplet -> its place in the values of `a`
    uint64_t pattern_hash = 0;    // of the triplets' rows and columns
    bool have_inverse = false;

    Impl() { cholmod_start(&c); }
    ~Impl()
    {
        if (a)
            cholmod_free_sparse(&a, &c);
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

    // Supernode s: columns super[s] .. super[s+1]-1, rows ls[pi[s] .. pi[s+1]-1] (its own
    // columns first, all ascending), values column-major from px[s] with leading dimension
    // the row count.
    const int *super() const { return static_cast<const int *>(symbolic->super); }
    const int *pi() const { return static_cast<const int *>(symbolic->pi); }
    const int *px() const { return static_cast<const int *>(symbolic->px); }
    const int *ls() const { return static_cast<const int *>(symbolic->s); }
    size_t supernodes() const { return symbolic->nsuper; }

    void inverse_of_supernode(size_t s);
};

SparseCholesky::SparseCholesky(size_t n, const Triplets &lower, int threads) : impl_(std::make_unique<Impl>())
{
    Impl &m = *impl_;
    m.n = n;
    m.c.supernodal = CHOLMOD_SUPERNODAL;
    m.c.print = 0;
    m.c.error_handler = nullptr;
    cholmod_sparse *a = m.matrix(lower);
    m.symbolic = cholmod_analyze(a, &m.c);
    m.a = a;
    const double matrix_bytes = static_cast<double>(cholmod_nnz(a, &m.c)) * 12.0;
    if (!m.symbolic)
        throw SolverError("the symbolic analysis of the mixed model equations failed (CHOLMOD status " +
                          std::to_string(m.c.status) + ")");
    if (!m.symbolic->is_super)
        throw SolverError("internal: the symbolic factor is not supernodal");
    // Where each triplet lands among the values of the compressed matrix (duplicates add up).
    {
        const int *ap = static_cast<const int *>(a->p), *ai = static_cast<const int *>(a->i);
        m.slot.resize(lower.row.size());
        for (size_t k = 0; k < lower.row.size(); ++k) {
            const int r = lower.row[k], col = lower.col[k];
            const int *hit = std::lower_bound(ai + ap[col], ai + ap[col + 1], r);
            if (hit == ai + ap[col + 1] || *hit != r)
                throw SolverError("internal: a triplet is missing from the analysed pattern");
            m.slot[k] = hit - ai;
        }
        m.pattern_hash = hash_pattern(lower);
    }
    size_.nonzeros = m.c.lnz;
    size_.flops = m.c.fl;
    const int *perm = static_cast<const int *>(m.symbolic->Perm);
    m.iperm.assign(n, 0);
    for (size_t k = 0; k < n; ++k)
        m.iperm[static_cast<size_t>(perm[k])] = static_cast<int>(k);

    const size_t ns = m.supernodes();
    const int *sup = m.super(), *pi = m.pi(), *ls = m.ls();
    m.column_super.assign(n, 0);
    m.parent.assign(ns, -1);
    double scratch = 0; // per thread: the gathered block of the inverse and the solved rows of L
    for (size_t s = 0; s < ns; ++s) {
        const int nc = sup[s + 1] - sup[s], nrow = pi[s + 1] - pi[s];
        for (int k = sup[s]; k < sup[s + 1]; ++k)
            m.column_super[static_cast<size_t>(k)] = static_cast<int>(s);
        for (int k = 0; k < nrow; ++k)
            if ((k < nc && ls[pi[s] + k] != sup[s] + k) || (k > 0 && ls[pi[s] + k] <= ls[pi[s] + k - 1]))
                throw SolverError("internal: unexpected row order in supernode " + std::to_string(s));
        const double nr = nrow - nc;
        scratch = std::max(scratch, nr * nr + nr * nc);
    }
    m.child_start.assign(ns + 1, 0);
    for (size_t s = 0; s < ns; ++s) {
        const int nc = sup[s + 1] - sup[s], nrow = pi[s + 1] - pi[s];
        if (nrow > nc) {
            m.parent[s] = m.column_super[static_cast<size_t>(ls[pi[s] + nc])];
            ++m.child_start[static_cast<size_t>(m.parent[s]) + 1];
        }
    }
    for (size_t s = 0; s < ns; ++s)
        m.child_start[s + 1] += m.child_start[s];
    m.children.assign(static_cast<size_t>(m.child_start[ns]), 0);
    std::vector<int> fill(m.child_start.begin(), m.child_start.end() - 1);
    for (size_t s = 0; s < ns; ++s)
        if (m.parent[s] >= 0)
            m.children[static_cast<size_t>(fill[static_cast<size_t>(m.parent[s])]++)] = static_cast<int>(s);

    const double values = static_cast<double>(m.symbolic->xsize);
    // Numeric factor and the inverse subset in its layout, CHOLMOD's update workspace, the
    // scratch of each thread, the matrix twice (triplets and compressed) and the permutations.
    size_.bytes = values * 16.0 + static_cast<double>(m.symbolic->maxcsize) * 8.0 +
                  scratch * 8.0 * std::max(1, threads) + matrix_bytes + static_cast<double>(lower.row.size()) * 24.0 +
                  static_cast<double>(n) * 64.0;
}

SparseCholesky::~SparseCholesky() = default;

bool SparseCholesky::factorize(const Triplets &lower)
{
    Impl &m = *impl_;
    m.have_inverse = false;
    if (lower.row.size() != m.slot.size() || hash_pattern(lower) != m.pattern_hash)
        throw SolverError("internal: the equations' pattern changed after the analysis");
    double *ax = static_cast<double *>(m.a->x);
    std::fill(ax, ax + cholmod_nnz(m.a, &m.c), 0.0);
    for (size_t k = 0; k < m.slot.size(); ++k)
        ax[m.slot[k]] += lower.value[k];
    // The numeric factor is refactorised in place; after a failure it starts again from the
    // analysis.
    if (!m.factor) {
        m.factor = cholmod_copy_factor(m.symbolic, &m.c);
        if (!m.factor)
            throw std::bad_alloc();
    }
    cholmod_factorize(m.a, m.factor, &m.c);
    if (m.c.status == CHOLMOD_OUT_OF_MEMORY)
        throw std::bad_alloc();
    const bool ok = m.c.status != CHOLMOD_NOT_POSDEF && m.factor->minor >= m.n;
    if (ok && (!m.factor->is_super || m.factor->xsize != m.symbolic->xsize))
        throw SolverError("internal: the numeric factor is not in the analysed supernodal form");
    if (!ok)
        cholmod_free_factor(&m.factor, &m.c);
    return ok;
}

double SparseCholesky::log_determinant() const
{
    const Impl &m = *impl_;
    const int *sup = m.super(), *pi = m.pi(), *px = m.px();
    const double *x = static_cast<const double *>(m.factor->x);
    double sum = 0;
    for (size_t s = 0; s < m.supernodes(); ++s) {
        const int nc = sup[s + 1] - sup[s], nrow = pi[s + 1] - pi[s];
        for (int k = 0; k < nc; ++k)
            sum += std::log(x[px[s] + k * nrow + k]);
    }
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

// Selected inversion by supernodes. With P C P' = L L' and Z = (P C P')^-1, a supernode with
// columns J and off-diagonal rows R has
//   Z(R,J) = -Z(R,R) Y,  Z(J,J) = (L(J,J) L(J,J)')^-1 - Y' Z(R,J),  Y = L(R,J) L(J,J)^-1,
// and R is a clique of the filled graph whose elements of Z lie in ancestor supernodes. So a
// supernode is computed once its parent is: gather Z(R,R) into a dense block, then dense
// triangular solve, symmetric product and product. Each supernode is computed by one thread
// with one-threaded BLAS, so the result does not depend on the number of threads.
void SparseCholesky::Impl::inverse_of_supernode(size_t s)
{
    thread_local std::vector<int> where; // row of L -> place among the rows of a supernode
    thread_local std::vector<double> zrr, y;
    if (where.size() < n)
        where.assign(n, -1);
    const int *sup = super(), *pis = pi(), *pxs = px(), *rows = ls();
    const double *lx = static_cast<const double *>(factor->x);
    const int nc = sup[s + 1] - sup[s], nrow = pis[s + 1] - pis[s], nr = nrow - nc;
    const double *l = lx + pxs[s];
    double *zs = z.data() + pxs[s];
    // (L(J,J) L(J,J)')^-1 in the lower triangle of Z(J,J), the upper set to zero.
    for (int j = 0; j < nc; ++j)
        for (int i = 0; i < nc; ++i)
            zs[j * nrow + i] = i >= j ? l[j * nrow + i] : 0.0;
    int info = 0;
    dpotri_("L", &nc, zs, &nrow, &info);
    if (info != 0)
        throw SolverError("internal: inverse of a diagonal block failed");
    if (nr == 0)
        return;
    const int *r = rows + pis[s] + nc;
    zrr.resize(static_cast<size_t>(nr) * static_cast<size_t>(nr));
    y.resize(static_cast<size_t>(nr) * static_cast<size_t>(nc));
    // Gather the lower triangle of Z(R,R), one ancestor supernode at a time: rows of R from a
    // column of supernode k on are rows of k.
    for (int a = 0; a < nr;) {
        const size_t k = static_cast<size_t>(column_super[static_cast<size_t>(r[a])]);
        int b = a;
        while (b < nr && r[b] < sup[k + 1])
            ++b;
        const int krow = pis[k + 1] - pis[k];
        for (int q = 0; q < krow; ++q)
            where[static_cast<size_t>(rows[pis[k] + q])] = q;
        const double *zk = z.data() + pxs[k];
        for (int c = a; c < b; ++c) {
            const double *zcol = zk + static_cast<ptrdiff_t>(r[c] - sup[k]) * krow;
            double *out = zrr.data() + static_cast<size_t>(c) * static_cast<size_t>(nr);
            for (int e = c; e < nr; ++e)
                out[e] = zcol[where[static_cast<size_t>(r[e])]];
        }
        for (int q = 0; q < krow; ++q)
            where[static_cast<size_t>(rows[pis[k] + q])] = -1;
        a = b;
    }
    // Y = L(R,J) L(J,J)^-1
    for (int j = 0; j < nc; ++j)
        std::copy(l + j * nrow + nc, l + (j + 1) * nrow, y.data() + static_cast<size_t>(j) * static_cast<size_t>(nr));
    const double one = 1.0, minus_one = -1.0, zero = 0.0;
    dtrsm_("R", "L", "N", "N", &nr, &nc, &one, l, &nrow, y.data(), &nr);
    // Z(R,J) = -Z(R,R) Y, then Z(J,J) -= Y' Z(R,J).
    dsymm_("L", "L", &nr, &nc, &minus_one, zrr.data(), &nr, y.data(), &nr, &zero, zs + nc, &nrow);
    dgemm_("T", "N", &nc, &nc, &nr, &minus_one, y.data(), &nr, zs + nc, &nrow, &one, zs, &nrow);
}

void SparseCholesky::compute_inverse_subset(parallel::ThreadPool &pool)
{
    Impl &m = *impl_;
    const size_t ns = m.supernodes();
    m.z.resize(m.symbolic->xsize); // every element is written below
    // A supernode is ready when its parent is done; threads take ready supernodes until all
    // are done. Which thread takes which does not change any number.
    std::mutex mutex;
    std::condition_variable more;
    std::vector<int> ready;
    for (size_t s = 0; s < ns; ++s)
        if (m.parent[s] < 0)
            ready.push_back(static_cast<int>(s));
    size_t done = 0;
    bool failed = false;
    pool.run(static_cast<size_t>(pool.threads()), [&](size_t) {
        for (;;) {
            int s = -1;
            {
                std::unique_lock lock(mutex);
                more.wait(lock, [&] { return !ready.empty() || done == ns || failed; });
                if (ready.empty() || failed)
                    return;
                s = ready.back();
                ready.pop_back();
            }
            try {
                m.inverse_of_supernode(static_cast<size_t>(s));
            } catch (...) {
                {
                    std::lock_guard lock(mutex);
                    failed = true;
                }
                more.notify_all();
                throw;
            }
            {
                std::lock_guard lock(mutex);
                ++done;
                for (int c = m.child_start[static_cast<size_t>(s)]; c < m.child_start[static_cast<size_t>(s) + 1]; ++c)
                    ready.push_back(m.children[static_cast<size_t>(c)]);
            }
            more.notify_all();
        }
    });
    m.have_inverse = true;
}

double SparseCholesky::inverse(size_t i, size_t j) const
{
    const Impl &m = *impl_;
    if (!m.have_inverse)
        throw SolverError("internal: the inverse subset of this factorisation was not computed");
    const int a = m.iperm[i], b = m.iperm[j];
    const int col = std::min(a, b), row = std::max(a, b);
    const size_t s = static_cast<size_t>(m.column_super[static_cast<size_t>(col)]);
    const int *pi = m.pi();
    const int nrow = pi[s + 1] - pi[s];
    const int off = col - m.super()[s];
    const int *begin = m.ls() + pi[s] + off, *end = m.ls() + pi[s + 1];
    const int *hit = std::lower_bound(begin, end, row);
    if (hit == end || *hit != row)
        throw SolverError("internal: element of the inverse outside the factor's pattern");
    return m.z[static_cast<size_t>(m.px()[s]) + static_cast<size_t>(off) * static_cast<size_t>(nrow) +
               static_cast<size_t>(hit - (m.ls() + pi[s]))];
}

double SparseCholesky::inverse_diagonal(size_t i) const
{
    const Impl &m = *impl_;
    if (!m.have_inverse)
        throw SolverError("internal: the inverse subset of this factorisation was not computed");
    const int k = m.iperm[i];
    const size_t s = static_cast<size_t>(m.column_super[static_cast<size_t>(k)]);
    const int nrow = m.pi()[s + 1] - m.pi()[s], off = k - m.super()[s];
    return m.z[static_cast<size_t>(m.px()[s]) + static_cast<size_t>(off) * static_cast<size_t>(nrow + 1)];
}

} // namespace quellin::solver
