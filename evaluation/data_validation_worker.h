#pragma once
#include "core/worker_thread.h"
#include "evaluation/ai_diagnosis.h"
#include "evaluation/data_validation.h"

#include <optional>

namespace quellin {

// Task 0 on its own thread: log_signal carries the report line by line, result_signal the
// findings once the run is over. After a failure (the "ERROR: " line and the trace) the
// result has three empty lists and `failed` set. QThread::finished follows in every case.
class DataValidationWorker : public WorkerThread {
    Q_OBJECT
public:
    // The diagnosis options are read from the settings here, on the creating thread.
    DataValidationWorker(const QString &base_path, std::optional<QString> api_key, QObject *parent = nullptr);
    DataValidationWorker(const QString &base_path, std::optional<QString> api_key, AiDiagnosisOptions ai_options,
                         QObject *parent = nullptr);

signals:
    void result_signal(const quellin::ValidationResult &result);

protected:
    void run() override;

private:
    ValidationResult result_;
    bool completed_ = false;
};

} // namespace quellin
