#pragma once
#include "core/log.h"

#include <QString>
#include <string>
#include <vector>

namespace quellin {

// The herd's genotypes, beside the exports: animal IDs as in pedi.csv.
inline constexpr const char *HERD_GENOTYPE_FILE = "genotypes/genotypes.txt";
inline constexpr const char *HERD_SNP_MAP_FILE = "genotypes/snp_map.txt";

// What a run folder's wombat.par says about genotypes: the GENOTYPES file and its MAP file,
// empty when it names none.
struct RunGenotypes {
    QString genotype_file;
    QString map_file;
    bool named() const { return !genotype_file.isEmpty(); }
};
RunGenotypes run_folder_genotypes(const QString &run_folder);

// When the run folder's wombat.par names genotypes: writes them into the run folder under
// that name from HERD_GENOTYPE_FILE with each ID replaced by its number of ped.rcd (and
// copies HERD_SNP_MAP_FILE for a MAP). Without a GENOTYPES line it does nothing at all.
// Throws FileError naming the file, the line and the problem.
void write_run_genotypes(const QString &base_path, const QString &run_folder, const LogFn &log);

// The IDs of HERD_GENOTYPE_FILE when some run folder's wombat.par names GENOTYPES (the
// evaluation was single-step); empty otherwise, so that nothing changes without genotypes.
std::vector<std::string> single_step_genotyped_ids(const QString &base_path);

} // namespace quellin
