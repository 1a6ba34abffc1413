#pragma once
#include "solver/genomic_options.h"
#include "solver/genotypes.h"
#include "solver/pedigree.h"

#include <string>
#include <vector>

namespace quellin::solver {

enum class AnimalStatus : uint8_t { Kept, LowCallRate, ParentConflict, Duplicate };
enum class SnpStatus : uint8_t { Kept, LowCallRate, Monomorphic, LowMaf };

struct ParentConflict {
    size_t offspring, parent;  // rows
    size_t compared = 0, opposing = 0;
};

struct DuplicatePair {
    size_t kept, dropped;  // rows
    size_t compared = 0, equal = 0;
};

struct QcResult {
    std::vector<AnimalStatus> animal;
    std::vector<double> animal_call;
    std::vector<SnpStatus> snp;
    std::vector<double> snp_call;
    std::vector<double> maf;     // among the animals kept by their call rate
    std::vector<ParentConflict> conflicts;
    std::vector<DuplicatePair> duplicates;

    size_t kept_animals() const;
    size_t kept_snps() const;
    std::vector<size_t> kept_animal_rows() const;
    std::vector<size_t> kept_snp_columns() const;
};

// In this order: animal call rate; SNP call rate, monomorphic SNPs and minor allele frequency
// among the animals left; then, on the SNPs left, parent-offspring pairs with too many
// opposing homozygotes (the offspring's genotype is left out) and duplicate genotypes (the
// later row of the pair is left out).
QcResult genotype_qc(const Genotypes &g, const Pedigree &ped, const QcOptions &options,
                     parallel::ThreadPool *pool = nullptr);

// Console lines: counts of what was read, left out and why.
std::vector<std::string> qc_summary(const QcResult &qc, const QcOptions &options);

// The QC file: the thresholds, then one line per animal, per SNP, per conflict and per duplicate.
std::string qc_report_text(const QcResult &qc, const QcOptions &options, const Genotypes &g, const SnpMap *map,
                           const std::string &genotype_file);

} // namespace quellin::solver
