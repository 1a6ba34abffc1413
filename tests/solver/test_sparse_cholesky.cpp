// Sparse factorisation and inverse subset against dense linear algebra on random sparse
// matrices whose cliques give supernodes from one column to dozens.
#include "solver/sparse_cholesky.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace quellin::solver;
namespace parallel = quellin::parallel;

namespace {

struct Problem {
    size_t n = 0;
    Triplets lower;     // with repeated entries, which add up
    Eigen::MatrixXd dense;
};

// Diagonal plus a sum of v v' over random cliques (a few of them large); `diagonal` below zero
// can make the matrix indefinite. The pattern depends on the seed only.
Problem make_problem(unsigned seed, double scale, double diagonal)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> pick(0, 499);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    Problem p;
    p.n = 500;
    p.dense = Eigen::MatrixXd::Zero(500, 500);
    auto add = [&](int r, int c, double v) {
        p.lower.add(std::max(r, c), std::min(r, c), v);
        p.dense(r, c) += v;
        if (r != c)
            p.dense(c, r) += v;
    };
    for (int i = 0; i < 500; ++i)
        add(i, i, diagonal + 0.5 * (1.0 + unit(rng)));
    for (int k = 0; k < 400; ++k) {
        const int size = k % 50 == 0 ? 30 : 2 + k % 5;
        std::vector<int> who;
        while (static_cast<int>(who.size()) < size) {
            const int i = pick(rng);
            if (std::find(who.begin(), who.end(), i) == who.end())
                who.push_back(i);
        }
        std::vector<double> v(static_cast<size_t>(size));
        for (double &x : v)
            x = scale * unit(rng);
        for (int a = 0; a < size; ++a)
            for (int b = 0; b <= a; ++b)
                add(who[static_cast<size_t>(a)], who[static_cast<size_t>(b)], v[static_cast<size_t>(a)] * v[static_cast<size_t>(b)]);
    }
    return p;
}

} // namespace

TEST(SparseCholesky, InverseSubsetDeterminantAndSolveMatchDenseAlgebraForAnyThreadCount)
{
    const Problem first = make_problem(11, 1.0, 1.0);
    SparseCholesky chol(first.n, first.lower);
    parallel::ThreadPool one(1), four(4);
    // A second matrix of the same pattern refills the analysed one; an indefinite one in
    // between must be refused without spoiling the next factorisation.
    const Problem second = make_problem(11, 2.0, 0.3), indefinite = make_problem(11, 1.0, -3.0);
    ASSERT_EQ(second.lower.row, first.lower.row);
    ASSERT_EQ(indefinite.lower.col, first.lower.col);
    ASSERT_LT(Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd>(indefinite.dense).eigenvalues().minCoeff(), 0.0);
    for (const Problem *p : {&first, &indefinite, &second}) {
        SCOPED_TRACE(p == &first ? "first" : p == &second ? "second" : "indefinite");
        if (p == &indefinite) {
            EXPECT_FALSE(chol.factorize(p->lower));
            continue;
        }
        ASSERT_TRUE(chol.factorize(p->lower));
        const Eigen::LLT<Eigen::MatrixXd> llt(p->dense);
        const Eigen::MatrixXd inverse = llt.solve(Eigen::MatrixXd::Identity(500, 500));
        EXPECT_NEAR(chol.log_determinant(), 2.0 * llt.matrixL().toDenseMatrix().diagonal().array().log().sum(), 1e-9);

        std::vector<double> b(1000);
        for (size_t k = 0; k < b.size(); ++k)
            b[k] = std::sin(static_cast<double>(k));
        const Eigen::MatrixXd want = llt.solve(Eigen::Map<const Eigen::MatrixXd>(b.data(), 500, 2));
        chol.solve(b, 2);
        EXPECT_LT((Eigen::Map<const Eigen::MatrixXd>(b.data(), 500, 2) - want).cwiseAbs().maxCoeff(), 1e-10 * want.cwiseAbs().maxCoeff());

        // Every pair of the matrix's pattern is in the inverse subset.
        chol.compute_inverse_subset(one);
        std::vector<double> serial;
        const double largest = inverse.cwiseAbs().maxCoeff();
        for (int c = 0; c < 500; ++c)
            for (int r = c; r < 500; ++r) {
                if (p->dense(r, c) != 0.0) {
                    serial.push_back(chol.inverse(static_cast<size_t>(r), static_cast<size_t>(c)));
                    EXPECT_NEAR(serial.back(), inverse(r, c), 1e-11 * largest) << r << ", " << c;
                    EXPECT_EQ(chol.inverse(static_cast<size_t>(c), static_cast<size_t>(r)), serial.back());
                }
            }
        for (int i = 0; i < 500; ++i)
            EXPECT_EQ(chol.inverse_diagonal(static_cast<size_t>(i)), chol.inverse(static_cast<size_t>(i), static_cast<size_t>(i)));
        // The same bits with four threads.
        chol.compute_inverse_subset(four);
        size_t k = 0;
        for (int c = 0; c < 500; ++c)
            for (int r = c; r < 500; ++r) {
                if (p->dense(r, c) != 0.0) {
                    ASSERT_EQ(chol.inverse(static_cast<size_t>(r), static_cast<size_t>(c)), serial[k++]) << r << ", " << c;
                }
            }
    }
}
