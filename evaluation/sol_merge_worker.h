#pragma once
#include "core/worker_thread.h"

namespace quellin {

// Task 5, first stage: run_sol_merge_data on the worker thread.
class SolMergePrepWorker : public WorkerThread {
    Q_OBJECT
public:
    explicit SolMergePrepWorker(const QString &base_path, QObject *parent = nullptr);
};

} // namespace quellin
