#pragma once
#include "core/result_table_writer.h"

#include <QString>

namespace quellin {

// Writes a result table exactly as write_result_table does, rendering large tables in
// row blocks on several threads. Each block is told which number columns carry ".0"
// (decided over the whole column), so the blocks agree with a single pass.
// `threads`: as parallel::thread_count takes it (0: the machine's).
void write_result_table_parallel(const QString &path, const Table &table, const ResultTableOptions &options,
                                 int threads = 0);

} // namespace quellin
