/*
 * Forms K, the inverse of the blended genomic relationships minus the inverse of the pedigree
 * relationships A22, for the genotyped animals. The driver sorts the genotype rows by animal
 * number, builds A22 from the pedigree and G from centred genotypes in that same order, optionally
 * fits G to the means of A22, blends the two, inverts both in place and subtracts. The matrices
 * are dense, and both builders finish by copying the lower triangle onto the upper one, so the
 * halves agree exactly. Input that leaves no animal, no varying SNP or no invertible matrix ends
 * in a SolverError.
 */
#include "solver/genomic_relationship.h"

#include "solver/dense_blas.h"
#include "solver/dense_spd.h"
#include "solver/solver_error.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace quellin::solver {

namespace {

// Tile and SNP-block sizes of G: they fix the order of every sum, so they fix the bits.
constexpr size_t G_TILE = 256;
constexpr size_t SNP_BLOCK = 1024;
// Columns of A22 computed together in one pass over the ancestors.
constexpr size_t A22_COLUMNS = 16;


void mirror_lower(Eigen::MatrixXd &m)
{
    for (Eigen::Index j = 0; j < m.cols(); ++j)
        for (Eigen::Index i = j + 1; i < m.rows(); ++i)
            m(j, i) = m(i, j);
}

std::string fmt(const char *format, double a, double b)
{
    char buf[200];
    std::snprintf(buf, sizeof buf, format, a, b);
    return buf;
}

std::string number_text(double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

} // namespace

// Counts over the given rows, skipping missing calls: 0, 1, 2 and missing give 3 / 6 = 0.5. A
// column without a call gets 0 and then adds nothing to the scale of G. The result runs parallel
// to `columns`, not to the SNP numbers of the file.
std::vector<double> allele_frequencies(const Genotypes &g, const std::vector<size_t> &rows,
                                       const std::vector<size_t> &columns)
{
    std::vector<uint32_t> called(columns.size(), 0), alleles(columns.size(), 0);
    for (size_t i : rows) {
        const uint8_t *row = g.row(i);
        for (size_t k = 0; k < columns.size(); ++k)
            if (const uint8_t v = row[columns[k]]; v <= 2) {
                ++called[k];
                alleles[k] += v;
            }
    }
    std::vector<double> p(columns.size(), 0.0);
    for (size_t k = 0; k < columns.size(); ++k)
        p[k] = called[k] ? alleles[k] / (2.0 * called[k]) : 0.0;
    return p;
}

// Computes Z Z' / sum of 2p(1 - p), where Z holds the genotypes minus their mean 2p. The lower
// triangle is summed up over blocks of SNPs and divided once at the end. p must be in the order of
// `columns`.
Eigen::MatrixXd vanraden_g(const Genotypes &g, const std::vector<size_t> &rows, const std::vector<size_t> &columns,
                           const std::vector<double> &p, parallel::ThreadPool *pool)
{
    const size_t n = rows.size(), m = columns.size();
    Eigen::MatrixXd out = Eigen::MatrixXd::Zero(static_cast<Eigen::Index>(n), static_cast<Eigen::Index>(n));
    double scale = 0;
    for (double f : p)
        scale += 2.0 * f * (1.0 - f);
    // Comes before the test of the scale, so an empty set of animals gives an empty matrix instead
    // of an error.
    if (n == 0)
        return out;
    if (scale <= 0)
        throw SolverError("no polymorphic SNPs are left to form genomic relationships");
    const size_t tiles = (n + G_TILE - 1) / G_TILE;
    // Tile pairs on and below the diagonal: 600 animals make 3 tiles and 6 pairs.
    std::vector<std::pair<size_t, size_t>> pairs;
    for (size_t a = 0; a < tiles; ++a)
        for (size_t b = 0; b <= a; ++b)
            pairs.emplace_back(a, b);
    // Holds one block of SNPs at a time and is refilled for the next, so its size does not grow
    // with the SNP count beyond SNP_BLOCK columns.
    std::vector<double> z(n * std::min(SNP_BLOCK, std::max<size_t>(m, 1)));
    const int ldz = static_cast<int>(n), ldc = static_cast<int>(n);
    for (size_t k0 = 0; k0 < m; k0 += SNP_BLOCK) {
        const size_t kb = std::min(SNP_BLOCK, m - k0);
        // Z block, column-major: row i, SNP k at z[k * n + i].
        parallel::run_on(pool, (n + G_TILE - 1) / G_TILE, [&](size_t t) {
            for (size_t i = t * G_TILE; i < std::min(n, (t + 1) * G_TILE); ++i) {
                const uint8_t *row = g.row(rows[i]);
                for (size_t k = 0; k < kb; ++k) {
                    const uint8_t v = row[columns[k0 + k]];
                    // With p = 0.3 the codes 0, 1 and 2 become -0.6, 0.4 and 1.4. A missing call
                    // becomes 0, which is the same as putting in the mean genotype.
                    z[k * n + i] = v <= 2 ? v - 2.0 * p[k0 + k] : 0.0;
                }
            }
        });
        // Each pair owns one tile of the result, so tasks do not write to the same element. SNP
        // blocks are added one after another, which keeps the order of the sums fixed for any
        // number of threads.
        parallel::run_on(pool, pairs.size(), [&](size_t s) {
            const auto [a, b] = pairs[s];
            const int ra = static_cast<int>(std::min(G_TILE, n - a * G_TILE));
            const int rb = static_cast<int>(std::min(G_TILE, n - b * G_TILE));
            const int k = static_cast<int>(kb);
            const double one = 1.0;
            double *c = out.data() + b * G_TILE * n + a * G_TILE;
            // A diagonal tile needs its lower half alone, which dsyrk_ fills; tiles below the
            // diagonal need the full product.
            if (a == b)
                dsyrk_("L", "N", &ra, &k, &one, z.data() + a * G_TILE, &ldz, &one, c, &ldc);
            else
                dgemm_("N", "T", &ra, &rb, &k, &one, z.data() + a * G_TILE, &ldz, z.data() + b * G_TILE, &ldz, &one,
                       c, &ldc);
        });
    }
    for (Eigen::Index j = 0; j < out.cols(); ++j)
        for (Eigen::Index i = j; i < out.rows(); ++i)
            out(i, j) /= scale;
    mirror_lower(out);
    return out;
}

// Gets the columns of A22 as T D T' e, without forming the relationships of the whole pedigree.
// The work is confined to the genotyped animals and their ancestors, and both passes rely on
// parents being numbered before their offspring.
Eigen::MatrixXd pedigree_a22(const Pedigree &ped, const Inbreeding &inb, const std::vector<int32_t> &animals,
                             parallel::ThreadPool *pool)
{
    // The genotyped animals' ancestors, in pedigree order (parents before offspring).
    std::vector<int32_t> local(static_cast<size_t>(ped.n) + 1, 0);
    for (int32_t a : animals)
        local[static_cast<size_t>(a)] = 1;
    // Going down from the youngest, an animal is marked before its turn comes, so a single pass
    // reaches ancestors of any depth.
    for (int32_t i = ped.n; i >= 1; --i)
        if (local[static_cast<size_t>(i)]) {
            if (ped.sire[static_cast<size_t>(i)] > 0)
                local[static_cast<size_t>(ped.sire[static_cast<size_t>(i)])] = 1;
            if (ped.dam[static_cast<size_t>(i)] > 0)
                local[static_cast<size_t>(ped.dam[static_cast<size_t>(i)])] = 1;
        }
    std::vector<int32_t> sire, dam;
    std::vector<double> d;
    int32_t count = 0;
    for (int32_t i = 1; i <= ped.n; ++i) {
        if (!local[static_cast<size_t>(i)])
            continue;
        // The mark is replaced by a position counted from 1: marked animals 2, 5 and 9 become 1, 2
        // and 3. Parents come first and so already have theirs when the offspring looks them up.
        // The arrays built here count from 0, with -1 for an unknown parent.
        local[static_cast<size_t>(i)] = ++count;
        const int32_t s = ped.sire[static_cast<size_t>(i)], m = ped.dam[static_cast<size_t>(i)];
        sire.push_back(s > 0 ? local[static_cast<size_t>(s)] - 1 : -1);
        dam.push_back(m > 0 ? local[static_cast<size_t>(m)] - 1 : -1);
        d.push_back(inb.d[static_cast<size_t>(i)]);
    }
    const size_t n = animals.size(), nl = static_cast<size_t>(count);
    Eigen::MatrixXd out(static_cast<Eigen::Index>(n), static_cast<Eigen::Index>(n));
    parallel::run_on(pool, (n + A22_COLUMNS - 1) / A22_COLUMNS, [&](size_t block) {
        const size_t c0 = block * A22_COLUMNS, nb = std::min(A22_COLUMNS, n - c0);
        // The values of one animal for the 16 columns lie side by side, which gives the inner
        // loops a fixed length. Columns beyond nb in the last block stay zero.
        std::vector<double> w(nl * A22_COLUMNS, 0.0);
        size_t last = 0;
        for (size_t c = 0; c < nb; ++c) {
            const size_t at = static_cast<size_t>(local[static_cast<size_t>(animals[c0 + c])] - 1);
            w[at * A22_COLUMNS + c] = 1.0;
            last = std::max(last, at);
        }
        // w = D T' e: from the youngest, each animal hands half its value to its parents.
        for (size_t i = last + 1; i-- > 0;) {
            double *wi = w.data() + i * A22_COLUMNS;
            if (sire[i] >= 0)
                for (size_t c = 0; c < A22_COLUMNS; ++c)
                    w[static_cast<size_t>(sire[i]) * A22_COLUMNS + c] += 0.5 * wi[c];
            if (dam[i] >= 0)
                for (size_t c = 0; c < A22_COLUMNS; ++c)
                    w[static_cast<size_t>(dam[i]) * A22_COLUMNS + c] += 0.5 * wi[c];
            // Scaling follows the handing over, because the parents must receive half of the
            // unscaled value. By now the animal's own offspring, being younger, have added their
            // shares.
            for (size_t c = 0; c < A22_COLUMNS; ++c)
                wi[c] *= d[i];
        }
        // A e = T w: from the oldest, each animal adds half of each parent's value.
        for (size_t i = 0; i < nl; ++i) {
            double *wi = w.data() + i * A22_COLUMNS;
            if (sire[i] >= 0)
                for (size_t c = 0; c < A22_COLUMNS; ++c)
                    wi[c] += 0.5 * w[static_cast<size_t>(sire[i]) * A22_COLUMNS + c];
            if (dam[i] >= 0)
                for (size_t c = 0; c < A22_COLUMNS; ++c)
                    wi[c] += 0.5 * w[static_cast<size_t>(dam[i]) * A22_COLUMNS + c];
        }
        // For two founders with d = 1 and their child with d = 0.5, a 1 at the child leaves 0.5,
        // 0.5, 0.5 after the first pass and 0.5, 0.5, 1 after the second: its relationships to the
        // parents and to itself.
        for (size_t c = 0; c < nb; ++c)
            for (size_t r = 0; r < n; ++r)
                out(static_cast<Eigen::Index>(r), static_cast<Eigen::Index>(c0 + c)) =
                    w[static_cast<size_t>(local[static_cast<size_t>(animals[r])] - 1) * A22_COLUMNS + c];
    });
    // One value for each pair: the lower triangle's.
    mirror_lower(out);
    return out;
}

// Reads the diagonal and the lower triangle, so m must be symmetric for the second mean to
// describe the whole matrix. A single animal gets an off-diagonal mean of 0.
MatrixMeans matrix_means(const Eigen::MatrixXd &m)
{
    MatrixMeans out;
    const double n = static_cast<double>(m.rows());
    double diagonal = 0, all = 0;
    for (Eigen::Index j = 0; j < m.cols(); ++j) {
        diagonal += m(j, j);
        for (Eigen::Index i = j + 1; i < m.rows(); ++i)
            all += m(i, j);
    }
    out.diagonal = n > 0 ? diagonal / n : 0.0;
    out.off_diagonal = n > 1 ? all / (n * (n - 1) / 2) : 0.0;
    return out;
}

GenomicBlock genomic_block(const Genotypes &g, const std::vector<size_t> &rows_in, const std::vector<size_t> &columns,
                           const Pedigree &ped, const Inbreeding &inb, const GenomicOptions &options,
                           parallel::ThreadPool *pool, const GenomicLog &log)
{
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    auto seconds = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
    // Rows in pedigree order: the bits do not depend on the order of the file's lines.
    std::vector<size_t> rows = rows_in;
    std::sort(rows.begin(), rows.end(), [&](size_t a, size_t b) { return g.animal[a] < g.animal[b]; });
    GenomicBlock block;
    block.snps = columns.size();
    for (size_t r : rows)
        block.animal.push_back(g.animal[r]);
    if (rows.empty())
        throw SolverError("no genotyped animal is left after the quality control");

    Eigen::MatrixXd a22 = pedigree_a22(ped, inb, block.animal, pool);
    block.a22_means = matrix_means(a22);
    const std::vector<double> p = allele_frequencies(g, rows, columns);
    Eigen::MatrixXd gw = vanraden_g(g, rows, columns, p, pool);
    block.g_means = matrix_means(gw);
    log(fmt("  G: mean diagonal %.4f, mean off-diagonal %.4f", block.g_means.diagonal, block.g_means.off_diagonal) +
        fmt("; A22: mean diagonal %.4f, mean off-diagonal %.4f", block.a22_means.diagonal, block.a22_means.off_diagonal));
    // Scale and shift are chosen so that both means of G land on those of A22. If G has 1.0 and
    // 0.0 and A22 has 1.02 and 0.12, the scale is 0.9 and the shift 0.12. A single animal has no
    // off-diagonal to fit, so tuning is skipped.
    if (options.tune && rows.size() > 1) {
        const double spread = block.g_means.diagonal - block.g_means.off_diagonal;
        if (spread <= 0)
            throw SolverError("G cannot be tuned to A22: its mean diagonal does not exceed its mean off-diagonal");
        block.tune_scale = (block.a22_means.diagonal - block.a22_means.off_diagonal) / spread;
        block.tune_shift = block.a22_means.diagonal - block.tune_scale * block.g_means.diagonal;
        log(fmt("  G tuned to A22: G* = %.6f + %.6f G", block.tune_shift, block.tune_scale));
    }
    // G by itself is singular when animals outnumber SNPs; a share of A22 can make it invertible.
    // The blend must be done before the inversions below, which overwrite a22.
    const double w = options.blend;
    for (Eigen::Index j = 0; j < gw.cols(); ++j)
        for (Eigen::Index i = 0; i < gw.rows(); ++i)
            gw(i, j) = (1.0 - w) * (block.tune_shift + block.tune_scale * gw(i, j)) + w * a22(i, j);
    if (!invert_spd_tiled(a22, pool))
        throw SolverError("the pedigree relationships among the genotyped animals (A22) are singular: "
                          "two genotyped animals are the same animal in the pedigree (clones)");
    if (!invert_spd_tiled(gw, pool))
        throw SolverError("the blended genomic relationship matrix is not positive definite: raise GENOMIC BLEND "
                          "(now " + number_text(w) + ")");
    // Both matrices hold their inverses here, so the difference is K, in the row order of
    // block.animal.
    gw -= a22;
    block.k = std::move(gw);
    log(fmt("  H-inverse block of %.0f genotyped animals formed in %.1f s", static_cast<double>(rows.size()), seconds()));
    return block;
}

} // namespace quellin::solver
