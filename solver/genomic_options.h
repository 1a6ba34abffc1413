#pragma once
#include <string>

namespace quellin::solver {

// Thresholds of the genotype quality control (docs/parameter-file.md, GENOMIC).
struct QcOptions {
    double min_animal_call = 0.90;      // share of called SNPs an animal needs
    double min_snp_call = 0.90;         // share of called animals a SNP needs
    double min_maf = 0.01;              // minor allele frequency a SNP needs
    double max_conflicts = 0.01;        // share of opposing homozygotes a parent-offspring pair may show
    double duplicate_agreement = 0.99;  // share of equal calls from which two animals count as one
};

// How the genomic relationships enter the model.
struct GenomicOptions {
    std::string genotype_file;  // empty: pedigree relationships only
    std::string map_file;       // optional SNP map
    QcOptions qc;
    double blend = 0.05;        // G_w = (1 - blend) G + blend A22
    bool tune = true;           // G scaled to A22 by mean diagonal and mean off-diagonal first
    long line = 0;              // of the GENOTYPES statement

    bool enabled() const { return !genotype_file.empty(); }
};

} // namespace quellin::solver
