#include "evaluation/sol_merge_worker.h"

#include "evaluation/sol_merge.h"

namespace quellin {

SolMergePrepWorker::SolMergePrepWorker(const QString &base_path, QObject *parent)
    : WorkerThread(base_path, [](const QString &base, const LogFn &log) { run_sol_merge_data(base, log); }, parent)
{
}

} // namespace quellin
