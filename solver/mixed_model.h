#pragma once
#include "parallel/thread_pool.h"
#include "solver/data_set.h"
#include "solver/genomic_product.h"
#include "solver/model_definition.h"
#include "solver/pedigree.h"

#include <cstdint>
#include <memory>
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
    // With `genomic`, the ANIMAL effect's relationships are H (single-step) instead of A.
    MixedModel(const ModelDefinition &definition, const Pedigree &ped, const Inbreeding &inb, const DataSet &data,
               parallel::ThreadPool &pool, const GenomicBlock *genomic = nullptr);

    size_t equations() const { return equations_; }
    size_t fixed_equations() const { return fixed_equations_; }
    const std::vector<double> &rhs() const { return rhs_; }
    parallel::ThreadPool &pool() const { return pool_; }
    const std::vector<EquationChunk> &chunks() const { return chunks_; }
    size_t traits() const { return q_; }
    // 1 / SD of random effect r, one entry per trait.
    const double *inverse_sd(int r) const { return inverse_sd_.data() + static_cast<size_t>(r) * q_; }

    // First equation of fixed factor f in trait t, and of random effect r.
    size_t fixed_offset(size_t f, size_t t) const { return fixed_offset_[f * q_ + t]; }
    size_t random_offset(size_t r) const { return random_offset_[r]; }

    // y = C x; gives x'C x, summed chunk by chunk in order.
    double multiply(const std::vector<double> &x, std::vector<double> &y);
    // Block-diagonal (Jacobi) preconditioner on one chunk: z = M^-1 r, M the diagonal blocks of C.
    // Gives r'z over the chunk.
    double precondition(const EquationChunk &chunk, const double *r, double *z) const;

private:
    // Piece sizes of the passes. They fix the order of every sum, so changing them changes
    // the last bits of the solutions; the number of threads never does.
    static constexpr size_t FIXED_CHUNK = 4096;   // fixed equations
    static constexpr size_t LEVEL_CHUNK = 2048;   // random-effect levels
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

    // Calls fn with the number of traits as a compile-time constant where it is a common one
    // (0: only known at run time).
    template <class Fn> void by_traits(Fn &&fn) const;

    // Pass 1: residual-weighted record values w = R^-1 (X b + Z u) of one record chunk, also
    // summed into the chunk's fixed-equation slots; without x, w = R^-1 y. Mendelian terms v.
    template <size_t Q> void weigh_records(const double *x, size_t chunk);
    template <size_t Q, class Slot> void weigh_chunk(const double *x, size_t chunk, const Slot *obs_slot);
    void weigh_data();
    template <size_t Q> void mendelian_terms(size_t r, const double *x, size_t begin, size_t end);
    // Pass 2: gathers into the equations of every chunk; gives x'y summed in chunk order.
    // Without x: the data part alone, and no x'y.
    double gather(const double *x, double *y, bool with_covariance);
    template <size_t Q>
    double gather_random(const EquationChunk &c, const double *x, double *y, bool with_covariance) const;
    double gather_fixed(const EquationChunk &c, const double *x, double *y) const;
    template <size_t Q, class Stored>
    double precondition_blocks(const EquationChunk &c, const Stored *blocks, const double *r, double *z) const;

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
    std::vector<double> inverse_sd_;         // per random effect and trait
    std::vector<std::vector<double>> rinv_;  // per trait pattern, m x m
    std::vector<std::vector<double>> ginv_;  // per random effect, q x q
    std::vector<double> alpha_;              // 1 / d per animal

    // The fixed equations reached by one record chunk are its slots: pass 1 sums each
    // chunk's weighted values into its slots, pass 2 adds up each equation's slots in chunk
    // order. That replaces a gather over every observation of a fixed level.
    static constexpr uint32_t NO_SLOT = UINT32_MAX;
    std::vector<size_t> chunk_slot_start_;   // per record chunk, into slot_equation_
    std::vector<uint32_t> slot_equation_;
    std::vector<uint32_t> obs_slot_;         // [obs * nf + f]: slot within its chunk, or NO_SLOT
    // The same in 16 bits when every chunk has fewer slots (NO_SLOT becomes NO_SLOT16): a
    // third of the bytes each iteration reads for the records.
    static constexpr uint16_t NO_SLOT16 = UINT16_MAX;
    std::vector<uint16_t> obs_slot16_;
    std::vector<size_t> fixed_slot_start_;   // per fixed equation, into fixed_slots_
    std::vector<uint32_t> fixed_slots_;      // its slots in chunk order
    std::vector<double> slot_sum_;
    // Observations reaching each level of each random effect.
    std::vector<std::vector<uint32_t>> level_start_;
    std::vector<std::vector<uint32_t>> level_obs_;   // empty: observations already in level order
    std::vector<uint32_t> progeny_start_;      // by animal number: offspring (twice when both parents)
    std::vector<int32_t> progeny_;

    std::vector<double> w_;                  // per observation
    std::vector<std::vector<double>> v_;     // per NRM effect: animal x trait
    std::vector<double> chunk_dot_;

    std::vector<double> rhs_;
    // Single-step: the genomic part of H^-1, for NRM effect genomic_effect_.
    std::unique_ptr<GenomicProduct> genomic_;
    size_t genomic_effect_ = 0;
    std::vector<double> fixed_diag_inv_;
    // Per random equation block, the packed upper triangle of its inverse: in single precision
    // (half the memory traffic of each iteration's preconditioning) unless rounding would
    // leave a block not positive definite.
    std::vector<float> block_inv_single_;
    std::vector<double> block_inv_;
};

} // namespace quellin::solver
