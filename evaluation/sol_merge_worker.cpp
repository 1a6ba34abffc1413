/*
 * Gives the worker thread a job that calls require_merge_inputs before run_sol_merge_data, both on
 * the same base folder.
 */
#include "evaluation/sol_merge_worker.h"

#include "evaluation/sol_merge.h"
#include "evaluation/task_guards.h"

namespace quellin {

SolMergePrepWorker::SolMergePrepWorker(const QString &base_path, QObject *parent)
    : WorkerThread(base_path, [](const QString &base, const LogFn &log) {
                       require_merge_inputs(base);
                       run_sol_merge_data(base, log);
                   }, parent)
{
}

} // namespace quellin
