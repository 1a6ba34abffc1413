#pragma once
#include "core/worker_thread.h"

namespace quellin {

// Task 1: run_ped_r, then ped_pipeline_main, on the worker thread.
class PedPipelineWorker : public WorkerThread {
    Q_OBJECT
public:
    explicit PedPipelineWorker(const QString &base_path, QObject *parent = nullptr);
};

} // namespace quellin
