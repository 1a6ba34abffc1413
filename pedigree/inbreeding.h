#pragma once
#include "core/log.h"
#include "pedigree/ped_types.h"

namespace quellin {

// Inbreeding coefficients F and the Mendelian sampling factors d of Meuwissen and Luo
// (1992) for animals 1..n whose parents carry smaller numbers (0 = unknown). Logs a
// progress line every `progress_interval` animals and the closing "Done" line.
// Throws PedigreeError when a parent is not numbered before its offspring (a loop of
// ancestry), before anything is logged.
InbreedingResult compute_inbreeding(int n, const std::vector<int> &sire, const std::vector<int> &dam,
                                    int progress_interval, const LogFn &log);

} // namespace quellin
