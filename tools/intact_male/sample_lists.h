#pragma once
#include "mating/mating_import.h"
#include "core/table.h"

namespace quellin {

// Made-up due and selection lists (three breeds over two ISO weeks, every animal with an
// index) with their column assignments, for the window's picture.
struct SampleLists {
    Table due_source;
    ColumnMapping due_mapping;
    Table selection_source;
    ColumnMapping selection_mapping;
};
SampleLists sample_intact_male_lists();

} // namespace quellin
