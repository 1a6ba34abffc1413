#pragma once
#include "kinship/pair_records.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <vector>

namespace quellin {

inline constexpr double PLAN_F_LIMIT = 0.0625;
inline constexpr double PLAN_CAUTION_F = 0.03;

// Animal ID -> selection index from result/selection_list.dat; empty when the file is
// missing, lacks the columns "animal" and "Index", or cannot be read.
QHash<QString, double> read_selection_index(const QString &base_path);

struct SireUsage {
    std::size_t sire = 0; // index into ComputedPairs::sires
    int dams = 0;
};

struct MatingPlan {
    std::vector<QStringList> rows; // 13 texts each, in plan order
    std::vector<SireUsage> usage;  // most sows first, ties in order of first assignment
    std::size_t boars_offered = 0;
    int recommended = 0, caution = 0, no_sire = 0;
};

QStringList mating_plan_headings();

// One boar for every candidate sow: no pair at or above the F limit, same line avoided
// first, then the lowest F, then the highest index sum, then the sire ID. With the breed
// filter "All" a sow is mated within her breed when both breeds are known. A boar that
// has `max_per_boar` sows (0: no limit) is passed over for the next-best one; a sow left
// without an admissible boar is listed as having no valid sire.
MatingPlan make_mating_plan(const ComputedPairs &pairs, const QString &breed_filter,
                            const QHash<QString, double> &index, int max_per_boar = 0);

// A workbook with the sheets "Mating Plan" and "Sire Usage" when the extension is "xlsx",
// else comma-separated text of the plan rows. Throws FileError.
void write_mating_plan(const QString &path, const ComputedPairs &pairs, const MatingPlan &plan);

QString mating_plan_message(const MatingPlan &plan);

} // namespace quellin
