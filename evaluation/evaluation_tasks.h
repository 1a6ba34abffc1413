#pragma once
#include "core/worker_thread.h"
#include "evaluation/stage_runner.h"

namespace quellin {

// The workers behind the staged evaluation tasks 2 to 5, shared by the console and
// quellin-cli. A task whose worker is not built into this program is not available.
bool stage_task_available(int task);
StageRunner::WorkerFactory stage_worker_factory(int task);
// Task 5's report stage; empty when the report is not built in.
StageRunner::ReportFn selection_report_function();

} // namespace quellin
