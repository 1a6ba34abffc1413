#include "evaluation/evaluation_tasks.h"

namespace quellin {

StageRunner::WorkerFactory stage_worker_factory(int task)
{
    switch (task) {
    // Each preparation registers here as it is built.
    default:
        return {};
    }
}

bool stage_task_available(int task) { return static_cast<bool>(stage_worker_factory(task)); }

StageRunner::ReportFn selection_report_function() { return {}; }

} // namespace quellin
