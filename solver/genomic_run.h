#pragma once
#include "solver/genomic_relationship.h"
#include "solver/model_definition.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace quellin::solver {

// Name of the quality-control file written into the run folder.
inline constexpr const char *GENOTYPE_QC_FILE = "genotype_qc.txt";

// Reads the genotypes the parameter file names (relative to `folder`), runs the quality
// control (console lines and GENOTYPE_QC_FILE) and forms the genomic part of H^-1.
std::unique_ptr<GenomicBlock> prepare_genomic(const ModelDefinition &definition, const std::filesystem::path &folder,
                                              const Pedigree &ped, const Inbreeding &inb, parallel::ThreadPool &pool,
                                              const std::function<void(const std::string &)> &log);

} // namespace quellin::solver
