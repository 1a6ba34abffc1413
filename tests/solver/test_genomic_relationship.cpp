// Genomic and pedigree relationships of the genotyped animals against dense computations.
#include "dense_reference.h"

#include "solver/dense_spd.h"
#include "solver/genomic_relationship.h"
#include "solver/solver_error.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace quellin::solver;

namespace {

Genotypes random_genotypes(size_t animals, size_t snps, double missing, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    Genotypes g;
    g.snps = snps;
    std::vector<double> p(snps);
    // Frequencies lie between 0.05 and 0.95, which makes SNPs without any variation unlikely.
    for (double &f : p)
        f = 0.05 + 0.9 * u(rng);
    for (size_t i = 0; i < animals; ++i) {
        // Animals are numbered 1, 2, ... here; tests that need other pedigree numbers overwrite
        // them.
        g.animal.push_back(static_cast<int32_t>(i + 1));
        g.line.push_back(static_cast<long>(i + 1));
        for (size_t k = 0; k < snps; ++k)
            g.codes.push_back(u(rng) < missing ? GENOTYPE_MISSING
                                               : static_cast<uint8_t>((u(rng) < p[k]) + (u(rng) < p[k])));
    }
    return g;
}

// VanRaden's G straight from its definition, densely.
Eigen::MatrixXd dense_g(const Genotypes &g)
{
    const Eigen::Index n = static_cast<Eigen::Index>(g.animals()), m = static_cast<Eigen::Index>(g.snps);
    Eigen::MatrixXd z(n, m);
    double scale = 0;
    for (Eigen::Index k = 0; k < m; ++k) {
        double sum = 0, called = 0;
        for (Eigen::Index i = 0; i < n; ++i)
            if (g.row(static_cast<size_t>(i))[k] != GENOTYPE_MISSING) {
                sum += g.row(static_cast<size_t>(i))[k];
                ++called;
            }
        // The frequency counts called genotypes only, two alleles each, so every SNP needs at
        // least one call.
        const double p = sum / (2 * called);
        scale += 2 * p * (1 - p);
        for (Eigen::Index i = 0; i < n; ++i) {
            const uint8_t v = g.row(static_cast<size_t>(i))[k];
            // A missing call gets the mean, which is zero after centring, and so adds nothing to
            // any product.
            z(i, k) = v == GENOTYPE_MISSING ? 0.0 : v - 2 * p;
        }
    }
    return z * z.transpose() / scale;
}

// The indices 0 to n - 1, to select every animal or every SNP.
std::vector<size_t> all(size_t n)
{
    std::vector<size_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = i;
    return v;
}

// Three generations in blocks of 40, with full-sib and parent-offspring matings and some
// unknown dams: inbred animals among the genotyped.
Pedigree random_pedigree(int n, unsigned seed, std::vector<std::pair<int, int>> &parents)
{
    std::mt19937 rng(seed);
    Pedigree ped;
    ped.n = n;
    // Index 0 stands for the unknown parent, hence one more entry than animals.
    ped.sire.assign(static_cast<size_t>(n) + 1, 0);
    ped.dam.assign(static_cast<size_t>(n) + 1, 0);
    ped.listed.assign(static_cast<size_t>(n) + 1, 1);
    parents.assign(static_cast<size_t>(n) + 1, {0, 0});
    for (int i = 41; i <= n; ++i) {
        // Parents come from the 80 animals before i, or from fewer near the start, so they always
        // precede their progeny as tabular_a requires. The first 40 animals stay founders.
        const int low = std::max(1, i - 80), high = i - 1;
        std::uniform_int_distribution<int> pick(low, high);
        int s = pick(rng), d = pick(rng);
        // The same animal drawn twice cannot be both parents, so the dam becomes unknown.
        if (s == d)
            d = 0;
        if (i % 11 == 0)
            d = 0;
        // The dam is replaced by the sire's own sire, even if it was just set to unknown. The
        // parents are then parent and offspring, related by at least 1/2, so the animal has an
        // inbreeding coefficient of at least 1/4.
        if (i % 17 == 0 && ped.sire[static_cast<size_t>(s)] > 0)
            d = ped.sire[static_cast<size_t>(s)]; // a sire mated to its own sire's mate line
        ped.sire[static_cast<size_t>(i)] = s;
        ped.dam[static_cast<size_t>(i)] = d;
        parents[static_cast<size_t>(i)] = {s, d};
    }
    return ped;
}

} // namespace

TEST(GenomicRelationship, VanRadenByHand)
{
    // Codes (0 2), (1 1), (2 1): p = 1/2 and 2/3, 2 sum p(1-p) = 17/18.
    Genotypes g;
    g.snps = 2;
    g.animal = {1, 2, 3};
    // Codes are stored animal by animal, two SNPs each.
    g.codes = {0, 2, 1, 1, 2, 1};
    const std::vector<double> p = allele_frequencies(g, all(3), all(2));
    EXPECT_DOUBLE_EQ(p[0], 0.5);
    EXPECT_DOUBLE_EQ(p[1], 2.0 / 3.0);
    const Eigen::MatrixXd got = vanraden_g(g, all(3), all(2), p);
    Eigen::MatrixXd want(3, 3);
    // The first animal has the centred codes -1 and 2/3, so its diagonal is (1 + 4/9) / (17/18) =
    // 26/17; with the second animal, (0, -1/3), it gives (-2/9) / (17/18) = -4/17.
    want << 26, -4, -22, -4, 2, 2, -22, 2, 20;
    want /= 17.0;
    EXPECT_LT((got - want).cwiseAbs().maxCoeff(), 1e-14);
}

TEST(GenomicRelationship, GEqualsTheDenseProductAcrossTilesAndThreads)
{
    // More rows than one tile and more SNPs than one block; 2 % missing calls.
    const Genotypes g = random_genotypes(300, 1100, 0.02, 5);
    const std::vector<double> p = allele_frequencies(g, all(300), all(1100));
    const Eigen::MatrixXd one = vanraden_g(g, all(300), all(1100), p);
    quellin::parallel::ThreadPool pool(3);
    const Eigen::MatrixXd three = vanraden_g(g, all(300), all(1100), p, &pool);
    EXPECT_LT((one - dense_g(g)).cwiseAbs().maxCoeff(), 1e-10);
    // Compared byte by byte: the number of threads must not change even the last bit, which a
    // tolerance would hide.
    EXPECT_EQ(0, std::memcmp(one.data(), three.data(), sizeof(double) * static_cast<size_t>(one.size())));
    // A tolerance of zero asks for exact symmetry.
    EXPECT_TRUE(one.isApprox(one.transpose(), 0.0));
}

TEST(GenomicRelationship, A22EqualsTheTabularRelationshipsOfTheGenotyped)
{
    std::vector<std::pair<int, int>> parents;
    const Pedigree ped = random_pedigree(400, 3, parents);
    quellin::parallel::ThreadPool pool(3);
    const Inbreeding inb = compute_inbreeding(ped, pool);
    // Guards the test itself: without enough inbred animals, errors in the inbreeding terms could
    // go unnoticed.
    ASSERT_GT(inb.inbred, 10);
    const Eigen::MatrixXd a = reference::tabular_a(parents);
    // Every third animal from 5 on, and two founders: 133 + 2 columns, over several blocks.
    std::vector<int32_t> genotyped = {2, 3};
    for (int32_t i = 5; i <= 400; i += 3)
        genotyped.push_back(i);
    const Eigen::MatrixXd got = pedigree_a22(ped, inb, genotyped, &pool);
    double worst = 0;
    for (size_t r = 0; r < genotyped.size(); ++r)
        for (size_t c = 0; c < genotyped.size(); ++c)
            worst = std::max(worst, std::abs(got(static_cast<Eigen::Index>(r), static_cast<Eigen::Index>(c)) -
                                             a(genotyped[r] - 1, genotyped[c] - 1)));
    EXPECT_LT(worst, 1e-12);
}

TEST(GenomicRelationship, HInverseBlockIsTheInverseOfTunedBlendedGMinusTheInverseOfA22)
{
    std::vector<std::pair<int, int>> parents;
    const Pedigree ped = random_pedigree(200, 9, parents);
    quellin::parallel::ThreadPool pool(2);
    const Inbreeding inb = compute_inbreeding(ped, pool);
    // 60 genotyped animals listed in a shuffled order; rows of the block follow the pedigree.
    Genotypes g = random_genotypes(60, 400, 0.01, 11);
    // 37 and 60 have no common factor, so the 60 numbers are distinct: 200, 89, 158 and so on,
    // between 23 and 200.
    for (size_t i = 0; i < 60; ++i)
        g.animal[i] = static_cast<int32_t>(200 - ((i * 37) % 60) * 3);
    std::vector<int32_t> sorted = g.animal;
    std::sort(sorted.begin(), sorted.end());
    const Eigen::MatrixXd a = reference::tabular_a(parents);
    Eigen::MatrixXd a22(60, 60);
    for (int r = 0; r < 60; ++r)
        for (int c = 0; c < 60; ++c)
            a22(r, c) = a(sorted[static_cast<size_t>(r)] - 1, sorted[static_cast<size_t>(c)] - 1);
    // G in the sorted order, densely.
    Genotypes sorted_g = g;
    // Moves the genotype rows into pedigree order, so that the dense G lines up with a22 and with
    // the returned block.
    for (size_t r = 0; r < 60; ++r) {
        const size_t from = static_cast<size_t>(std::find(g.animal.begin(), g.animal.end(), sorted[r]) - g.animal.begin());
        std::copy(g.row(from), g.row(from) + g.snps, sorted_g.codes.begin() + static_cast<std::ptrdiff_t>(r * g.snps));
    }
    const Eigen::MatrixXd gd = dense_g(sorted_g);
    // Mean of the diagonal and mean of the off-diagonal elements.
    auto means = [](const Eigen::MatrixXd &m) {
        const double n = static_cast<double>(m.rows());
        return std::pair{m.trace() / n, (m.sum() - m.trace()) / (n * (n - 1))};
    };
    const auto [gd_diag, gd_off] = means(gd);
    const auto [a_diag, a_off] = means(a22);
    // Scale and shift solve two equations: after scale * G + shift, the mean diagonal and the mean
    // off-diagonal of G equal those of A22.
    const double scale = (a_diag - a_off) / (gd_diag - gd_off), shift = a_diag - scale * gd_diag;

    struct Case {
        double blend;
        bool tune;
    } cases[] = {{0.05, true}, {0.2, false}};
    // One case tunes with a small blend, the other blends more without tuning, so that each step
    // is also checked apart from the other.
    for (const Case &c : cases) {
        GenomicOptions options;
        options.blend = c.blend;
        options.tune = c.tune;
        const GenomicBlock block = genomic_block(g, all(60), all(400), ped, inb, options, &pool, [](const std::string &) {});
        EXPECT_EQ(block.animal, sorted);
        // The shift is added to every element, not just the diagonal.
        Eigen::MatrixXd gw = c.tune ? ((gd.array() * scale + shift).matrix()) : gd;
        // Blending comes after tuning, so A22 itself is not rescaled.
        gw = (1 - c.blend) * gw + c.blend * a22;
        const Eigen::MatrixXd want = gw.inverse() - a22.inverse();
        // The tolerance is relative to the largest element, since the inverses can have large
        // entries.
        EXPECT_LT((block.k - want).cwiseAbs().maxCoeff(), 1e-8 * want.cwiseAbs().maxCoeff()) << c.blend;
        // The reported means of G are those before tuning and blending, hence the same in both
        // cases.
        EXPECT_NEAR(block.g_means.diagonal, gd_diag, 1e-12);
        EXPECT_NEAR(block.a22_means.off_diagonal, a_off, 1e-12);
    }
}

TEST(GenomicRelationship, SingularMatricesStopWithTheirCause)
{
    std::vector<std::pair<int, int>> parents;
    const Pedigree ped = random_pedigree(100, 4, parents);
    quellin::parallel::ThreadPool pool(1);
    const Inbreeding inb = compute_inbreeding(ped, pool);
    // More animals than SNPs: G alone is singular, the blend mends it; without a blend it stops.
    Genotypes g = random_genotypes(30, 12, 0.0, 2);
    // Odd numbers from 41 to 99, all within the pedigree of 100 and past its founders.
    for (size_t i = 0; i < 30; ++i)
        g.animal[i] = static_cast<int32_t>(41 + 2 * i);
    GenomicOptions options;
    // Without tuning, the blend alone decides whether the matrix can be inverted. G has a rank of
    // at most 12 for 30 animals.
    options.tune = false;
    EXPECT_NO_THROW(genomic_block(g, all(30), all(12), ped, inb, options, &pool, [](const std::string &) {}));
    options.blend = 0;
    try {
        genomic_block(g, all(30), all(12), ped, inb, options, &pool, [](const std::string &) {});
        // Reached only if nothing was thrown, so a silent success fails the test.
        ADD_FAILURE();
    } catch (const SolverError &e) {
        // The whole text is compared, since it names the setting to change and its present value.
        EXPECT_EQ(std::string(e.what()),
                  "the blended genomic relationship matrix is not positive definite: raise GENOMIC BLEND (now 0)");
    }
}

TEST(GenomicRelationship, TiledInverseEqualsTheDenseInverseForAnyThreads)
{
    // 600 rows: two full tiles and a part tile.
    std::mt19937 rng(1);
    std::normal_distribution<double> normal;
    Eigen::MatrixXd b(600, 650);
    for (Eigen::Index i = 0; i < b.size(); ++i)
        b.data()[i] = normal(rng);
    // The added 0.1 on the diagonal keeps all eigenvalues at or above about 0.1, so the dense
    // inverse is accurate enough to compare with.
    const Eigen::MatrixXd m = b * b.transpose() / 650.0 + 0.1 * Eigen::MatrixXd::Identity(600, 600);
    const Eigen::MatrixXd want = m.inverse();
    Eigen::MatrixXd one = m, three = m;
    // The upper triangle is never read.
    one.triangularView<Eigen::StrictlyUpper>().setConstant(7.0);
    // The factorisation works in place. Comparing all of the result with the dense inverse also
    // shows that the overwritten upper triangle is filled in again.
    ASSERT_TRUE(invert_spd_tiled(one));
    quellin::parallel::ThreadPool pool(3);
    ASSERT_TRUE(invert_spd_tiled(three, &pool));
    EXPECT_LT((one - want).cwiseAbs().maxCoeff(), 1e-9 * want.cwiseAbs().maxCoeff());
    // One input had its upper triangle overwritten and the other did not, so equal bytes show that
    // neither that triangle nor the threads matter.
    EXPECT_EQ(0, std::memcmp(one.data(), three.data(), sizeof(double) * static_cast<size_t>(one.size())));
    Eigen::MatrixXd singular = m;
    // Copying the row and then the column keeps the matrix symmetric and makes rows 10 and 300
    // equal, also at their crossings, so it is exactly singular. Row 300 lies beyond the first
    // tile, so the failure must be noticed in a later one.
    singular.row(300) = singular.row(10);
    singular.col(300) = singular.col(10);
    EXPECT_FALSE(invert_spd_tiled(singular, &pool));
}
