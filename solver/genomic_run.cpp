/*
 * Turns the genotype file a model definition names into the genomic block the solver adds for
 * genotyped animals. prepare_genomic reads the genotypes and an optional SNP map, runs the quality
 * control, saves its report and hands the kept rows and columns to genomic_block. Each stage needs
 * the result of the one before, and a thrown error ends the run at that stage.
 */
#include "solver/genomic_run.h"

#include "solver/genomic_qc.h"
#include "solver/solution_writer.h"
#include "solver/solver_error.h"

#include <chrono>
#include <cstdio>

namespace quellin::solver {

namespace {

std::string resolve(const std::filesystem::path &folder, const std::string &file)
{
    std::filesystem::path p(file);
    return p.is_absolute() ? file : (folder / p).string();
}

std::string number(double v)
{
    // %g drops trailing zeros: 0.05 prints as "0.05", where std::to_string would give "0.050000".
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

} // namespace

std::unique_ptr<GenomicBlock> prepare_genomic(const ModelDefinition &definition, const std::filesystem::path &folder,
                                              const Pedigree &ped, const Inbreeding &inb, parallel::ThreadPool &pool,
                                              const std::function<void(const std::string &)> &log)
{
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const GenomicOptions &options = definition.genomic;
    const std::string path = resolve(folder, options.genotype_file);
    log("Reading genotype file " + path);
    // The 0 leaves the SNP count open, so the first row of the file sets it.
    Genotypes g = read_genotypes(path, pedigree_number_resolver(ped.listed), 0, &pool);
    log("  No. of genotyped animals: " + std::to_string(g.animals()) + ", SNPs: " + std::to_string(g.snps));
    std::unique_ptr<SnpMap> map;
    if (!options.map_file.empty()) {
        const std::string map_path = resolve(folder, options.map_file);
        log("Reading SNP map " + map_path);
        map = std::make_unique<SnpMap>(read_snp_map(map_path));
        // Map entries belong to code columns by their order alone, so the two counts must agree.
        if (map->size() != g.snps)
            throw SolverError(map_path + ": " + std::to_string(map->size()) + " SNPs, but the genotype file has " +
                              std::to_string(g.snps) + " codes per animal");
    }
    log("Genotype quality control");
    const QcResult qc = genotype_qc(g, ped, options.qc, &pool);
    for (const std::string &line : qc_summary(qc, options.qc))
        log(line);
    const std::string qc_path = (folder / GENOTYPE_QC_FILE).string();
    // Written before the relationship matrices are formed, so the report is there even if that
    // step throws. map.get() is null when no map file is named.
    save_text_atomic(qc_path, qc_report_text(qc, options.qc, g, map.get(), options.genotype_file));
    log("  Quality control report: " + qc_path);
    log("Forming H-inverse: G by VanRaden's first method, " + std::string(options.tune ? "tuned to A22, " : "") +
        "blended with " + number(options.blend) + " A22");
    // g keeps all its rows and columns; the quality control's result only selects among them by
    // index.
    auto block = std::make_unique<GenomicBlock>(
        genomic_block(g, qc.kept_animal_rows(), qc.kept_snp_columns(), ped, inb, options, &pool, log));
    char buf[160];
    std::snprintf(buf, sizeof buf, "  Genotypes read, checked and H-inverse formed in %.1f s",
                  std::chrono::duration<double>(Clock::now() - start).count());
    log(buf);
    return block;
}

} // namespace quellin::solver
