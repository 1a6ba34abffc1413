#pragma once
#include "pedigree/ped_types.h"

#include <QString>
#include <QStringList>

namespace quellin {

constexpr int SIRE_LINES_PER_BREED = 8;
constexpr long long LINEAGE_MIN_SIZE = 500;

// Breed codes in the order sire labels are handed out ("X" = no breed).
constexpr char LINEAGE_BREEDS[3] = {'D', 'L', 'Y'};

// Identifier -> breed code ('D', 'Y' or 'L') from pedi.csv's 2nd and 4th columns.
struct BreedMap {
    IdTable ids;
    std::vector<char> breed; // by id of `ids`
    long long count(char code) const;
    char breed_of(std::string_view id) const; // 'X' when absent
};

// Reads pedi.csv of the working folder; a missing file or fewer than 4 columns give an
// empty map. Throws FileError for a file that cannot be read as CSV.
BreedMap _read_breed_map(const QString &base_path);

struct SireLine {
    int founder = IdTable::NONE;
    long long size = 0;               // identifiers of all breeds
    std::array<long long, 3> by_breed{}; // D, L, Y
    std::string label;                // "D1".."Y8" or "Z"
};

struct DamLine {
    int founder = IdTable::NONE;
    long long size = 0;
    int label = 0; // 1, 2, ... for named lines, 0 for minor ones
};

struct LineageResult {
    std::vector<int> sire_line_of; // by id: index into sire_lines
    std::vector<int> dam_line_of;  // by id: index into dam_lines
    std::vector<SireLine> sire_lines; // in order of first occurrence (stacking order)
    std::vector<DamLine> dam_lines;
    std::vector<int> dam_ranking; // indices of dam_lines, largest first, ties by first occurrence
    long long total = 0;          // identifiers in the pedigree
};

// Follows sire links and dam links up to their founders, sizes and labels the lines.
// Throws PedigreeError naming the identifiers when sire or dam links form a loop.
LineageResult trace_lineage(const StackResult &stack, const IdTable &ids, const BreedMap &breeds);

// Sire lines whose label starts with `letter`, by descending size (ties by first occurrence).
std::vector<int> sire_lines_of_breed(const LineageResult &lineage, char letter);

// Lines 'Breed map', one per breed with named lines, and 'Total' of the stage 6 summary.
QStringList lineage_summary(const BreedMap &breeds, const LineageResult &lineage);

} // namespace quellin
