#pragma once
#include "core/log.h"

#include <QString>

namespace quellin {

// pedi.csv -> ped_maker/ped.first. Throws with the exact message text on failure.
void run_ped_r(const QString &base_path, const LogFn &log);

// ped.first -> the seven logged stages and the files under ped_maker/results.
void ped_pipeline_main(const QString &base_path, const LogFn &log);

} // namespace quellin
