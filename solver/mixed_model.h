#pragma once
#include "parallel/thread_pool.h"
#include "solver/data_set.h"
#include "solver/model_definition.h"
#include "solver/pedigree.h"

#include <cstdint>
#include <vector>

namespace quellin::solver {

// A fixed piece of the equations: fixed-effect equations, or whole levels of one random
// effect (all traits of a level together). Every pass over the equations works in these
// pieces and combines their sums in piece order, so the results do not depend on the
// number of threads.
struct EquationChunk {
    size_t begin = 0, end = 0;   // equations
    int effect = -1;             // random effect, -1 for fixed equations
    size_t level_begin = 0, level_end = 0;
};

// Henderson's mixed model equations C x = b, never formed: C x is computed from the records,
// the pedigree and the inverse covariance matrices each time (iteration on data).
// Equation order: fixed effects trait by trait, factor by factor, level by level; then each
// random effect level by level with its traits together.
//
// Each product is gathered, never scattered: per record the residual-weighted values, per
// animal its Mendelian-sampling term, then every equation sums what reaches it in a fixed
// order. That keeps every bit independent of the threads.
class MixedModel {
public:
    MixedModel(const ModelDefinition &definition, const Pedigree &ped, const Inbreeding &inb, const DataSet &data,
               parallel::ThreadPool &pool);

    size_t equations() const { return equations_; }
    size_t fixed_equations() const { return fixed_equations_; }
    const std::vector<double> &rhs() const { return rhs_; }
    parallel::ThreadPool &pool() const { return pool_; }
    const std::vector<EquationChunk> &chunks() const { return chunks_; }
    // 1 / SD of the effect and trait for random-effect equations, 0 for fixed ones.
    const std::vector<double> &solution_scale() const { return solution_scale_; }

    // First equation of fixed factor f in trait t, and of random effect r.
    size_t fixed_offset(size_t f, size_t t) const { return fixed_offset_[f * q_ + t]; }
    size_t random_offset(size_t r) const { return random_offset_[r]; }

    // y = C x; gives x'C x, summed chunk by chunk in order.
    double multiply(const std::vector<double> &x, std::vector<double> &y);
    // Block-diagonal (Jacobi) preconditioner on one chunk: z = M^-1 r, M the diagonal blocks of C.
    void precondition(const EquationChunk &chunk, const double *r, double *z) const;

private:
    // Piece sizes of the passes. They fix the order of every sum, so changing them changes
    // the last bits of the solutions; the number of threads never does.
    static constexpr size_t FIXED_CHUNK = 4096;   // fixed equations
    static constexpr size_t LEVEL_CHUNK = 2048;   // random-effect levels
    static constexpr size_t SEGMENT = 16384;      // observations of one fixed equation
    static constexpr size_t RECORD_CHUNK = 4096;  // records
    static constexpr size_t ANIMAL_CHUNK = 8192;  // animals

    void layout(const ModelDefinition &definition);
    void make_chunks();
    void build_inverses(const ModelDefinition &definition);
    void build_incidence();
    void build_progeny();
    void build_rhs();
    void build_preconditioner();
    void accumulate_blocks(std::vector<double> &fixed_diag, std::vector<double> &blocks) const;
    void invert_blocks(const std::vector<double> &fixed_diag, const std::vector<double> &blocks);

    // Pass 1: residual-weighted record values w = R^-1 (X b + Z u) and Mendelian terms v.
    void weigh_records(const double *x, size_t begin, size_t end);
    void mendelian_terms(size_t r, const double *x, size_t begin, size_t end);
    // Pass 2: gathers into the equations of one chunk; gives the chunk's part of x'y.
    // Without x: the data part alone, and no x'y.
    double gather(const double *x, double *y, bool with_covariance);
    double gather_random(const EquationChunk &c, const double *x, double *y, bool with_covariance) const;

    const Pedigree &ped_;
    const DataSet &data_;
    parallel::ThreadPool &pool_;
    size_t q_;
    size_t equations_ = 0;
    size_t fixed_equations_ = 0;
    std::vector<size_t> fixed_offset_;
    std::vector<size_t> random_offset_;
    std::vector<char> random_nrm_;
    std::vector<EquationChunk> chunks_;
    std::vector<double> solution_scale_;
    std::vector<std::vector<double>> rinv_;  // per trait pattern, m x m
    std::vector<std::vector<double>> ginv_;  // per random effect, q x q
    std::vector<double> alpha_;              // 1 / d per animal

    // Observations reaching each fixed equation, and each level of each random effect.
    std::vector<size_t> fixed_start_;
    std::vector<uint32_t> fixed_obs_;
    struct Segment {
        size_t equation, begin, end;
    };
    std::vector<Segment> segments_;          // fixed_obs_ in pieces of bounded length
    std::vector<std::vector<size_t>> level_start_;
    std::vector<std::vector<uint32_t>> level_obs_;
    std::vector<size_t> progeny_start_;      // by animal number: offspring (twice when both parents)
    std::vector<int32_t> progeny_;

    std::vector<double> w_;                  // per observation
    std::vector<std::vector<double>> v_;     // per NRM effect: animal x trait
    std::vector<double> segment_sum_;
    std::vector<double> chunk_dot_;

    std::vector<double> rhs_;
    std::vector<double> fixed_diag_inv_;
    std::vector<double> block_inv_;          // per random equation block, q x q
};

} // namespace quellin::solver
