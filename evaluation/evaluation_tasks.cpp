/*
 * Maps evaluation task numbers to functions that create their workers, and supplies the function
 * for the selection report. Availability is derived from the same switch, so a task added there
 * becomes available with no second list to update.
 */
#include "evaluation/evaluation_tasks.h"

#include "evaluation/farrow_prep.h"
#include "evaluation/growth_prep.h"
#include "evaluation/selection_report.h"
#include "evaluation/sol_merge_worker.h"
#include "pedigree/ped_pipeline_worker.h"

namespace quellin {

StageRunner::WorkerFactory stage_worker_factory(int task)
{
    switch (task) {
    case 1: return [](const QString &b) -> WorkerThread * { return new PedPipelineWorker(b); };
    // Each preparation registers here as it is built.
    case 2: return [](const QString &b) -> WorkerThread * { return new GrowthPrepWorker(b); };
    case 3: return [](const QString &b) -> WorkerThread * { return new FarrowPrepWorker(b); };
    case 4: return [](const QString &b) -> WorkerThread * { return new StdRepPrepWorker(b); };
    case 5: return [](const QString &base) -> WorkerThread * { return new SolMergePrepWorker(base); };
    // An empty factory marks an unknown task, task 0 included. Callers must test it, since calling
    // an empty std::function throws.
    default:
        return {};
    }
}

bool stage_task_available(int task) { return static_cast<bool>(stage_worker_factory(task)); }

StageRunner::ReportFn selection_report_function()
{
    return [](const QString &base, const LogFn &log, const PageOpener &open) {
        return generate_selection_html(base, log, open);
    };
}

} // namespace quellin
