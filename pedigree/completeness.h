#pragma once
#include "pedigree/ped_types.h"

namespace quellin {

// Completeness code and pattern of every animal over `generations` (the files use 3).
// Parents must be numbered before their offspring.
Completeness compute_pedigree_completeness(int n, const std::vector<int> &sire, const std::vector<int> &dam,
                                           int generations = 3);

} // namespace quellin
