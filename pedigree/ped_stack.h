#pragma once
#include "pedigree/ped_types.h"

namespace quellin {

// Ids sorted by the byte order of their UTF-8 text.
std::vector<int> ids_in_text_order(const IdTable &ids);

// Kahn's topological sort: founders in identifier order first, then each identifier when
// its last parent has been placed (children of one parent in identifier order); what a
// loop of ancestry keeps unreached goes last, in identifier order.
StackResult stack_pedigree(const PedRecords &records);

// Stacked line of every identifier with a record (its last record): animal, sire and dam
// each left-aligned in 17 characters, or the animal alone when both parents are unknown.
StackedLines build_stk_lines(const PedRecords &records);

} // namespace quellin
