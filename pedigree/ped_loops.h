#pragma once
#include "pedigree/ped_types.h"

#include <string>

namespace quellin {

// Identifiers that are their own ancestors, in identifier order, at most `limit` of them.
// Only the identifiers the stacking could not place (the end of stack.order) are searched.
std::vector<int> find_own_ancestors(const StackResult &stack, int limit);

// The failure text for a pedigree with loops of ancestry, naming the first few animals.
std::string ancestry_loop_message(const StackResult &stack, const IdTable &ids);

} // namespace quellin
