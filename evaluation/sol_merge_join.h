#pragma once
#include "core/table.h"

#include <string>
#include <vector>

namespace quellin {

// Solutions with the pedigree ID attached, and for every row the ped.icoef row it came
// from (NO_ROW where the recoded ID is not there).
struct AttachedSolutions {
    Table table; // animal, animal_renum, icoef, Tr, Solution
    std::vector<std::size_t> pair_rows;
};

// Left join of solutions (animal_renum, Tr, Solution, icoef) with the (animal_renum,
// animal) pairs of ped.icoef on the recoded number: a solution is repeated for every
// matching pair, in pair order, and keeps one row with `animal` missing when none matches.
AttachedSolutions attach_pedigree_ids(const Table &solutions, const Table &icoef_pairs);

// Left join on one text column, as the general left join does it (every left row in
// order, repeated once per matching right row, matches adjacent and in right order; a
// missing key matches nothing; the right key column is dropped), but built for tables
// of millions of rows: one hash table of the right keys, no per-row allocations.
Table left_join_text(const Table &left, const Table &right, const std::string &key);

} // namespace quellin
