#pragma once
#include "pedigree/ped_types.h"

namespace quellin {

// Numbers the sorted identifiers 1..n and looks up each one's parent numbers and code.
Recoded recode_pedigree(const StackResult &stack);

} // namespace quellin
