#pragma once
#include "core/table.h"

namespace quellin {

// A small made-up mating record set (three breeds, thirteen boars, six weeks around a
// turn of the year, a few repeated records), as the import would give it: all text.
Table sample_mating_records();

} // namespace quellin
