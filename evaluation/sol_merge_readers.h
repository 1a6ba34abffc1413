#pragma once
#include "core/csv_reader.h"
#include "core/table.h"

#include <QString>
#include <optional>
#include <string>
#include <vector>

namespace quellin {

// One WOMBAT run folder and the breeding values its trait numbers stand for.
struct SolutionRun {
    const char *folder;                    // under wombat/
    std::vector<const char *> trait_names; // trait 1, 2, ...
    const char *result_file;               // under result/
};
const std::vector<SolutionRun> &solution_runs(); // growth, NBA, uniformity
// Position in run.trait_names of a trait number (truncated to an integer).
std::optional<std::size_t> trait_index(const SolutionRun &run, double trait_number);

// Breeding-value names in the order the logs and the added columns use.
const std::vector<std::string> &bv_names();

// RnSoln_animal.dat of one run: the header line is skipped, every further line is split
// on white space, lines of fewer than five fields are skipped. Columns `animal_renum`,
// `Tr` (the trait name, missing where the run has none), `Solution`, `icoef`, in file
// order. Throws FileError for an empty file, a file without data line or a field that
// is not a number.
Table read_solution_bytes(std::string bytes, const SolutionRun &run, const QString &source_name);
Table read_solution_file(const QString &path, const SolutionRun &run);
// The same columns without rows.
Table empty_solution_table();

// ped.icoef: (`animal_renum`, `animal`) from the first and sixth field of every line with
// at least six fields. Throws FileError when a first field is not a number.
Table read_icoef_bytes(std::string bytes, const QString &source_name);
Table read_icoef_file(const QString &path);

// Columns of an input CSV picked by position and named; all cells stay text.
Table pick_columns(const Table &table, const std::vector<std::size_t> &positions,
                   const std::vector<std::string> &names);
// The same from a file read with read_csv_columns (every position must have been kept).
Table pick_columns(const CsvColumns &file, const std::vector<std::size_t> &positions,
                   const std::vector<std::string> &names);
// The same, moving the columns out of `file` instead of copying them.
Table pick_columns(CsvColumns &&file, const std::vector<std::size_t> &positions,
                   const std::vector<std::string> &names);

} // namespace quellin
