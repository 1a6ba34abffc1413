#pragma once
#include "core/date_format.h"
#include "core/table.h"
#include "tools/intact_male/intact_male_lists.h"

#include <QDate>
#include <QString>

namespace quellin {

// ISO year, "-W" and the two-digit ISO week of a date, e.g. "2026-W04".
std::string week_key(DateTime date);

struct Recommendation {
    Table results;            // one row per litter in the range, columns as RESULT_COLUMNS
    Table summary;            // one row per week and breed
    std::size_t missing_sow = 0;  // result rows without a sow index
    std::size_t missing_boar = 0; // result rows without a boar index
};

// The litters of `due_list` due from `start` to `end` (both included), grouped by ISO week
// and breed, each group's recommendations marked "✓"; sorted by week, breed, recommended
// first and expected index descending (missing last).
Recommendation compute_recommendations(const Table &due_list, const SelectionMap &map, QDate start, QDate end);

// Per week and breed: "Total", "Selected", "Target30pct" (0.3 x Total to 2 decimals) and
// "ExpectedFloor" (the whole part of 0.3 x Total, at least 1).
Table build_summary(const Table &results);

// The text that marks a recommended litter.
inline constexpr const char *SELECTED_MARK = "\u2713";

} // namespace quellin
