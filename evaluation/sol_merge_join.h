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
// The same for several solution tables against one ped.icoef, side by side. The tables
// are used up: columns whose rows stay as they are move into the result.
std::vector<AttachedSolutions> attach_pedigree_ids(std::vector<Table> &&solutions, const Table &icoef_pairs);

// The rows of chained left joins: joined row k is left row `left[k]` with row
// `right[t][k]` of right table t (NO_ROW where that table has no match).
struct JoinRows {
    std::vector<std::size_t> left;
    std::vector<std::vector<std::size_t>> right;
};
JoinRows left_join_rows(const Column &left_key, const std::vector<const Column *> &right_keys);

// Left joins of `left` with each of `rights` in turn on one text column, as chained
// general left joins give them (every left row in order, repeated once per combination
// of matching right rows, repeats adjacent and in right order; a left row without a
// match in a right table keeps its row with that table's columns missing; a missing key
// matches nothing; the right key columns are dropped), but built for tables of millions
// of rows: one hash table per right table, each source column copied once.
// The tables share no column name other than the key.
Table left_join_text(const Table &left, const std::vector<const Table *> &rights, const std::string &key);

} // namespace quellin
