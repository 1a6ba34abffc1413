#pragma once
#include "core/log.h"

#include <QString>

namespace quellin {

// Puts the chart library installed with the programs beside the selection report, where
// the page loads it when the CDN cannot be reached. An existing identical copy is left
// alone. A missing installed copy or a failed write is logged as a WARNING (the page
// still works online). `data_dir` is the installation's shared data folder.
void write_report_chart_library(const QString &result_dir, const QString &data_dir, const LogFn &log);

} // namespace quellin
