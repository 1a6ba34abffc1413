#include "solver/dense_spd.h"

#include "solver/dense_blas.h"

#include <algorithm>
#include <atomic>
#include <vector>

extern "C" void dtrtri_(const char *uplo, const char *diag, const int *n, double *a, const int *lda, int *info);

namespace quellin::solver {

namespace {

// Tile size: fixes the order of every sum, so it fixes the bits.
constexpr int TILE = 256;


struct Tiles {
    double *a;
    int n, tiles;
    double *at(int i, int j) const { return a + static_cast<size_t>(j) * TILE * n + static_cast<size_t>(i) * TILE; }
    int size(int i) const { return std::min(TILE, n - i * TILE); }
};

// The strictly upper part of a diagonal tile set to zero, so that plain products see a
// triangular tile.
void clear_upper(const Tiles &t, int k)
{
    double *d = t.at(k, k);
    const int s = t.size(k);
    for (int j = 1; j < s; ++j)
        for (int i = 0; i < j; ++i)
            d[static_cast<size_t>(j) * t.n + i] = 0.0;
}

bool factor(const Tiles &t, parallel::ThreadPool *pool)
{
    const double one = 1.0, minus = -1.0;
    for (int k = 0; k < t.tiles; ++k) {
        const int sk = t.size(k);
        int info = 0;
        dpotrf_("L", &sk, t.at(k, k), &t.n, &info);
        if (info != 0)
            return false;
        clear_upper(t, k);
        const int below = t.tiles - k - 1;
        parallel::run_on(pool, static_cast<size_t>(below), [&](size_t b) {
            const int i = k + 1 + static_cast<int>(b), si = t.size(i);
            dtrsm_("R", "L", "T", "N", &si, &sk, &one, t.at(k, k), &t.n, t.at(i, k), &t.n);
        });
        std::vector<std::pair<int, int>> updates;
        for (int i = k + 1; i < t.tiles; ++i)
            for (int j = k + 1; j <= i; ++j)
                updates.emplace_back(i, j);
        parallel::run_on(pool, updates.size(), [&](size_t u) {
            const auto [i, j] = updates[u];
            const int si = t.size(i), sj = t.size(j);
            if (i == j)
                dsyrk_("L", "N", &si, &sk, &minus, t.at(i, k), &t.n, &one, t.at(i, i), &t.n);
            else
                dgemm_("N", "T", &si, &sj, &sk, &minus, t.at(i, k), &t.n, t.at(j, k), &t.n, &one, t.at(i, j), &t.n);
        });
    }
    return true;
}

// L^-1 in place, block column by block column from the last: the part below the diagonal
// tile of column k becomes -(L^-1 of the trailing part) L_below L_kk^-1.
void invert_factor(const Tiles &t, parallel::ThreadPool *pool)
{
    const double one = 1.0, minus = -1.0, zero = 0.0;
    std::vector<double> column;
    for (int k = t.tiles - 1; k >= 0; --k) {
        const int sk = t.size(k);
        const int first = (k + 1) * TILE, rows = t.n - first;
        if (rows > 0) {
            column.assign(static_cast<size_t>(rows) * static_cast<size_t>(sk), 0.0);
            // Row tile i of (L^-1)_trailing * L_below: sum over k < m <= i, one product each.
            parallel::run_on(pool, static_cast<size_t>(t.tiles - k - 1), [&](size_t b) {
                const int i = k + 1 + static_cast<int>(b), si = t.size(i);
                double *out = column.data() + static_cast<size_t>(i * TILE - first);
                for (int m = k + 1; m <= i; ++m) {
                    const int sm = t.size(m);
                    dgemm_("N", "N", &si, &sk, &sm, &one, t.at(i, m), &t.n, t.at(m, k), &t.n, m == k + 1 ? &zero : &one,
                           out, &rows);
                }
                dtrsm_("R", "L", "N", "N", &si, &sk, &minus, t.at(k, k), &t.n, out, &rows);
            });
            for (int j = 0; j < sk; ++j)
                std::copy_n(column.data() + static_cast<size_t>(j) * rows, rows,
                            t.at(k, k) + static_cast<size_t>(j) * t.n + TILE);
        }
        int info = 0;
        dtrtri_("L", "N", &sk, t.at(k, k), &t.n, &info);
        clear_upper(t, k);
    }
}

// A^-1 = L^-T L^-1 from M = L^-1 in place, row tile by row tile from the first: tile (i, j)
// is the sum over m >= i of M_mi' M_mj, which reads only rows at or below i.
void multiply_inverse(const Tiles &t, parallel::ThreadPool *pool)
{
    const double one = 1.0, zero = 0.0;
    std::vector<double> row;
    for (int i = 0; i < t.tiles; ++i) {
        const int si = t.size(i), width = std::min(t.n, (i + 1) * TILE);
        row.assign(static_cast<size_t>(si) * static_cast<size_t>(width), 0.0);
        parallel::run_on(pool, static_cast<size_t>(i + 1), [&](size_t b) {
            const int j = static_cast<int>(b), sj = t.size(j);
            double *out = row.data() + static_cast<size_t>(j) * TILE * si;
            for (int m = i; m < t.tiles; ++m) {
                const int sm = t.size(m);
                dgemm_("T", "N", &si, &sj, &sm, &one, t.at(m, i), &t.n, t.at(m, j), &t.n, m == i ? &zero : &one, out, &si);
            }
        });
        for (int c = 0; c < width; ++c)
            std::copy_n(row.data() + static_cast<size_t>(c) * si, si, t.a + static_cast<size_t>(c) * t.n + i * TILE);
    }
}

} // namespace

bool invert_spd_tiled(Eigen::MatrixXd &m, parallel::ThreadPool *pool)
{
    const int n = static_cast<int>(m.rows());
    if (n == 0)
        return true;
    const Tiles t{m.data(), n, (n + TILE - 1) / TILE};
    if (!factor(t, pool))
        return false;
    invert_factor(t, pool);
    multiply_inverse(t, pool);
    for (Eigen::Index j = 0; j < m.cols(); ++j)
        for (Eigen::Index i = j + 1; i < m.rows(); ++i)
            m(j, i) = m(i, j);
    return true;
}

} // namespace quellin::solver
