#pragma once
#include "core/worker_thread.h"
#include "evaluation/stage_runner.h"

namespace quellin {

// The workers behind the evaluation tasks 1 to 5 (task 0's is built by the runner),
// shared by the console and quellin-cli. A task whose worker is not built into this
// program is not available.
bool stage_task_available(int task);
StageRunner::WorkerFactory stage_worker_factory(int task);
// Task 5's report stage; empty when the report is not built in.
StageRunner::ReportFn selection_report_function();

} // namespace quellin
