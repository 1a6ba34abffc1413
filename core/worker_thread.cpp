#include "core/worker_thread.h"

#include <exception>
#include <typeinfo>

namespace quellin {

WorkerThread::WorkerThread(const QString &base_path, Job job, QObject *parent)
    : QThread(parent), base_path_(base_path), job_(std::move(job))
{
}

void WorkerThread::run()
{
    const LogFn log = [this](const QString &line) { emit log_signal(line); };
    try {
        job_(base_path_, log);
    } catch (const std::exception &e) {
        emit log_signal(QStringLiteral("ERROR: ") + QString::fromUtf8(e.what()));
        emit log_signal(QStringLiteral("  (%1 raised in worker for %2)")
                            .arg(QString::fromLatin1(typeid(e).name()), base_path_));
    } catch (...) {
        emit log_signal(QStringLiteral("ERROR: unknown failure"));
        emit log_signal(QStringLiteral("  (non-standard exception raised in worker for %1)").arg(base_path_));
    }
}

} // namespace quellin
