#pragma once
#include <QHash>
#include <QString>
#include <QStringList>
#include <array>
#include <cstddef>
#include <vector>

namespace quellin {

// A candidate boar or sow with what the pair records show of it.
struct CandidateInfo {
    QString id, breed, notch, line;
};

// The computed sire x dam pairs in computation order (sire by sire, dam by dam within).
// A record is its position: sire = record / dams, dam = record % dams; only the kinship is
// stored per pair, so ten million pairs take 80 MB.
struct ComputedPairs {
    std::vector<CandidateInfo> sires, dams;
    std::vector<double> kinship; // also the offspring's F

    std::size_t size() const { return kinship.size(); }
    bool empty() const { return kinship.empty(); }
    const CandidateInfo &sire(std::size_t record) const { return sires[record / dams.size()]; }
    const CandidateInfo &dam(std::size_t record) const { return dams[record % dams.size()]; }
    double f(std::size_t record) const { return kinship[record]; }
};

inline const QString ALL_BREEDS = QStringLiteral("All");

struct PairFilter {
    double min_f = 0.0;
    QString breed = ALL_BREEDS;
    QString find;        // lower-cased; empty: none
    bool sort_desc = true;
    int top_n = 2000;    // 0: all
};

// Records shown by the grid, in grid order.
std::vector<std::size_t> filter_pairs(const ComputedPairs &pairs, const PairFilter &filter);
// All records in computation order whose two breeds equal `breed` (all of them for "All").
std::vector<std::size_t> pairs_of_breed(const ComputedPairs &pairs, const QString &breed);

// Both lines known, equal and not the minor line "Z".
bool same_line(const QString &sire_line, const QString &dam_line);
// The advice of a pair, with " | Same line!" for a same-line pair.
QString pair_advice(double f, const QString &sire_line, const QString &dam_line);

inline constexpr int PAIR_COLUMNS = 12;
// Headings of the grid ("#" first) and of the exports ("No" first).
QStringList pair_grid_headings();
QStringList pair_export_headings();
// The twelve texts of a grid row; `position` is 1-based.
std::array<QString, PAIR_COLUMNS> pair_row(const ComputedPairs &pairs, std::size_t record, std::size_t position);

// Writes records as grid rows: a workbook with the sheet "Mating" and styled advice cells
// when the extension is "xlsx", else comma-separated text. The position is a number cell
// when `numeric_position`. Throws FileError (an over-long sheet included).
void write_pair_export(const QString &path, const ComputedPairs &pairs, const std::vector<std::size_t> &records,
                       bool numeric_position);

struct IndividualF {
    QString id, breed;
    double f = 0.0;
};
void write_individual_F(const QString &path, const std::vector<IndividualF> &rows);

// Animal ID -> sire-line label from the per-animal table of ped_maker/results/pedigree/
// ped.lineage; empty when the file is missing or unreadable.
QHash<QString, QString> read_lineage_map(const QString &base_path);

} // namespace quellin
