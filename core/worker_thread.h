#pragma once
#include "core/log.h"

#include <QString>
#include <QThread>
#include <functional>

namespace quellin {

// Runs one pipeline function off the interface thread. Every line goes out through
// log_signal; any failure becomes "ERROR: " + message followed by one diagnostic message
// (two lines: where it surfaced, then the readable exception type and the message), and
// QThread::finished follows in every case.
class WorkerThread : public QThread {
    Q_OBJECT
public:
    using Job = std::function<void(const QString &base_path, const LogFn &log)>;

    WorkerThread(const QString &base_path, Job job, QObject *parent = nullptr);
    const QString &base_path() const { return base_path_; }

    // Runs the job on the calling thread with the same failure handling, for callers
    // without an event loop to wait on.
    void run_inline() { run(); }

signals:
    void log_signal(const QString &line);

protected:
    void run() override;

private:
    QString base_path_;
    Job job_;
};

} // namespace quellin
