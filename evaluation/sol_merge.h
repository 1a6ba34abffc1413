#pragma once
#include "core/log.h"

#include <QString>

namespace quellin {

// Task 5, first stage: merges the animal solutions of the three WOMBAT runs with the
// pedigree IDs, the performance-test records and the breeds into result/sol_p.dat,
// sol_r.dat, sol_std.dat, sol_merged__trans.dat, farrow_records.dat and
// selection_list.dat, with the breed-specific selection index and type flags.
// Throws std::runtime_error (FileError for file problems) carrying the message to show.
void run_sol_merge_data(const QString &base_path, const LogFn &log);

} // namespace quellin
