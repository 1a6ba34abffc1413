#pragma once
#include "core/table.h"

#include <set>
#include <string>
#include <vector>

namespace quellin {

// State of the boar usage monitor: the loaded mating records, the rows and per-boar
// summary of the last run, and the boars culled from runs.
struct BoarData {
    Table base;         // mating records as loaded; never changed by culls or runs
    Table working_rows; // last run's rows: culls removed, dates converted, newest first, deduplicated
    Table summary;      // "Last Mating", "Boar ID", "Usage Count", "Breed"
    std::set<std::string> cull_set;

    BoarData();

    static Table empty_summary();

    // New records: working rows and summary emptied, cull set cleared.
    void set_base(const Table &records);
    // The base without the culled boars.
    Table _filtered_from_base() const;
    // Recomputes working rows and summary.
    void run_clean_and_summarize();
};

// The cull list text box: lines, then pieces split on "," or ";", trimmed, empty
// pieces dropped; repeats kept.
std::vector<std::string> parse_cull_ids(const QString &text);

} // namespace quellin
