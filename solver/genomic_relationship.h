#pragma once
#include "parallel/thread_pool.h"
#include "solver/genomic_options.h"
#include "solver/genotypes.h"
#include "solver/pedigree.h"

#include <Eigen/Dense>
#include <functional>
#include <string>
#include <vector>

namespace quellin::solver {

// Frequency of the counted allele per SNP column, among the rows given (called genotypes only).
std::vector<double> allele_frequencies(const Genotypes &g, const std::vector<size_t> &rows,
                                       const std::vector<size_t> &columns);

// VanRaden's first method: G = Z Z' / (2 sum p (1 - p)), Z the codes minus 2p (a missing
// call counts as 2p). Rows of G follow `rows`; formed tile by tile with BLAS in a fixed order,
// so the bits do not depend on the number of threads.
Eigen::MatrixXd vanraden_g(const Genotypes &g, const std::vector<size_t> &rows, const std::vector<size_t> &columns,
                           const std::vector<double> &p, parallel::ThreadPool *pool = nullptr);

// Pedigree relationships among `animals` (pedigree numbers), from A = T D T' column by column
// over the animals' ancestors only (A itself is never formed).
Eigen::MatrixXd pedigree_a22(const Pedigree &ped, const Inbreeding &inb, const std::vector<int32_t> &animals,
                             parallel::ThreadPool *pool = nullptr);

// Mean diagonal and mean off-diagonal element of a symmetric matrix.
struct MatrixMeans {
    double diagonal = 0, off_diagonal = 0;
};
MatrixMeans matrix_means(const Eigen::MatrixXd &m);

// The genomic part of H^-1 for the genotyped animals: G_w^-1 - A22^-1, G_w the tuned and
// blended G.
struct GenomicBlock {
    std::vector<int32_t> animal;  // pedigree numbers, ascending; rows of k
    Eigen::MatrixXd k;
    size_t snps = 0;
    MatrixMeans g_means, a22_means;
    double tune_shift = 0, tune_scale = 1;  // G* = shift + scale G
};

using GenomicLog = std::function<void(const std::string &)>;

// From the genotypes left by the quality control (`rows`, `columns`).
GenomicBlock genomic_block(const Genotypes &g, const std::vector<size_t> &rows, const std::vector<size_t> &columns,
                           const Pedigree &ped, const Inbreeding &inb, const GenomicOptions &options,
                           parallel::ThreadPool *pool, const GenomicLog &log);

} // namespace quellin::solver
