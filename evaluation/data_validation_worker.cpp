/*
 * Runs the validation on a worker thread and hands its result over by signal once the run has
 * ended. The closure given to the base class stores the result and sets a completion flag, and run
 * reads both after the base class returns.
 */
#include "evaluation/data_validation_worker.h"

namespace quellin {

DataValidationWorker::DataValidationWorker(const QString &base_path, std::optional<QString> api_key, QObject *parent)
    : DataValidationWorker(base_path, std::move(api_key), AiDiagnosisOptions::from_settings(), parent)
{
}

DataValidationWorker::DataValidationWorker(const QString &base_path, std::optional<QString> api_key,
                                           AiDiagnosisOptions ai_options, QObject *parent)
    : WorkerThread(
          base_path,
          [this, key = std::move(api_key), options = std::move(ai_options)](const QString &base, const LogFn &log) {
              result_ = run_data_validation(base, key, log, options);
              completed_ = true;
          },
          parent)
{
    qRegisterMetaType<quellin::ValidationResult>();
}

void DataValidationWorker::run()
{
    result_ = ValidationResult();
    // Reset for each run, so an earlier success cannot hide a later failure.
    completed_ = false;
    WorkerThread::run(); // catches every failure and logs it
    if (!completed_) {
        result_ = ValidationResult();
        result_.failed = true;
    }
    emit result_signal(result_);
}

} // namespace quellin
