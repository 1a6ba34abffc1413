/*
 * Runs both steps in one job, in this order because the second reads the ped.first that the first
 * writes.
 */
#include "pedigree/ped_pipeline_worker.h"

#include "pedigree/ped_pipeline.h"

namespace quellin {

PedPipelineWorker::PedPipelineWorker(const QString &base_path, QObject *parent)
    : WorkerThread(
          base_path,
          [](const QString &base, const LogFn &log) {
              run_ped_r(base, log);
              ped_pipeline_main(base, log);
          },
          parent)
{
}

} // namespace quellin
