#pragma once
#include "pedigree/lineage.h"
#include "pedigree/ped_writers.h"

namespace quellin {

// ped.lineage: one line per identifier in stacking order with its sire and dam line,
// then the sire lines per breed and the dam lines (CR LF line ends).
PendingFile begin_lineage(const QString &path, const StackResult &stack, const Recoded &recoded, const IdTable &ids,
                          const LineageResult &lineage);
void write_lineage(const QString &path, const StackResult &stack, const Recoded &recoded, const IdTable &ids,
                   const LineageResult &lineage);

} // namespace quellin
