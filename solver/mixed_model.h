#pragma once
#include "solver/data_set.h"
#include "solver/model_definition.h"
#include "solver/pedigree.h"

#include <cstdint>
#include <vector>

namespace quellin::solver {

// Henderson's mixed model equations C x = b, never formed: C x is computed from the records,
// the pedigree and the inverse covariance matrices each time (iteration on data).
// Equation order: fixed effects trait by trait, factor by factor, level by level; then each
// random effect level by level with its traits together.
class MixedModel {
public:
    MixedModel(const ModelDefinition &definition, const Pedigree &ped, const Inbreeding &inb, const DataSet &data,
               int threads);

    size_t equations() const { return equations_; }
    const std::vector<double> &rhs() const { return rhs_; }
    int threads() const { return threads_; }

    // First equation of fixed factor f in trait t, and of random effect r.
    size_t fixed_offset(size_t f, size_t t) const { return fixed_offset_[f * q_ + t]; }
    size_t random_offset(size_t r) const { return random_offset_[r]; }

    void multiply(const std::vector<double> &x, std::vector<double> &y);
    // Block-diagonal (Jacobi) preconditioner: z = M^-1 r, M the diagonal blocks of C.
    void precondition(const std::vector<double> &r, std::vector<double> &z) const;

private:
    void build_inverses(const ModelDefinition &definition);
    void build_rhs();
    void build_preconditioner();
    void data_part(const std::vector<double> &x, double *out, size_t begin, size_t end) const;
    void nrm_part(size_t r, const std::vector<double> &x, double *out, size_t begin, size_t end) const;
    void identity_part(size_t r, const std::vector<double> &x, double *out, size_t begin, size_t end) const;

    const Pedigree &ped_;
    const DataSet &data_;
    size_t q_;
    int threads_;
    size_t equations_ = 0;
    size_t fixed_equations_ = 0;
    std::vector<size_t> fixed_offset_;
    std::vector<size_t> random_offset_;
    std::vector<char> random_nrm_;
    std::vector<std::vector<double>> rinv_;  // per trait pattern, m x m
    std::vector<std::vector<double>> ginv_;  // per random effect, q x q
    std::vector<double> alpha_;              // 1 / d per animal
    std::vector<double> rhs_;
    std::vector<double> fixed_diag_inv_;
    std::vector<double> block_inv_;          // per random equation block, q x q
    std::vector<std::vector<double>> scratch_;
};

} // namespace quellin::solver
