#pragma once
#include "core/log.h"
#include "core/worker_thread.h"

#include <QString>

namespace quellin {

// Task 2, first step: the performance-test export growth.csv becomes WOMBAT's stacked
// data file wombat/wombat_p/data_p.final (three lines per record: backfat, days to
// 90 kg, loin area). Throws FileError with the message the console shows.
void run_growth_r(const QString &base_path, const LogFn &log);

// run_growth_r on a worker thread.
class GrowthPrepWorker : public WorkerThread {
    Q_OBJECT
public:
    explicit GrowthPrepWorker(const QString &base_path, QObject *parent = nullptr);
};

} // namespace quellin
