#pragma once
#include "evaluation/sol_merge_join.h"

#include <vector>

namespace quellin {

// The pivot of the pooled solutions of all runs (in run order): one row per distinct
// (`animal`, `animal_renum`, `icoef`), ascending by animal (byte order), then recoded
// number, then icoef; then one column per breeding-value name present, in byte order of
// the names, holding the first non-missing solution of that row and trait. Solutions
// whose animal, icoef or trait name is missing take no part.
// `icoef_pairs` is the table the runs were attached from.
Table pivot_solutions(const std::vector<AttachedSolutions> &runs, const Table &icoef_pairs);

} // namespace quellin
