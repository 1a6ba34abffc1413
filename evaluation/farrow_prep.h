#pragma once
#include "core/log.h"
#include "core/worker_thread.h"

#include <QString>

namespace quellin {

// Tasks 3 and 4, first step: the farrowing export farrow.csv becomes a WOMBAT data file
// for a repeatability model, one line per litter of parity 1 to 6. `trait` is the column
// written ("NBA" or "piglet_std"), `output` the data file relative to the working folder
// with '/' separators. Throws FileError with the message the console shows.
void _run_farrow_data(const QString &base_path, const QString &trait, const QString &output, const LogFn &log);

// Number born alive -> wombat/wombat_r_rep/data_r_rep.final.
void run_farrow_rep(const QString &base_path, const LogFn &log);
// Piglet uniformity -> wombat/wombat_std_rep/data_std_rep.final.
void run_std_rep(const QString &base_path, const LogFn &log);

// run_farrow_rep on a worker thread (task 3).
class FarrowPrepWorker : public WorkerThread {
    Q_OBJECT
public:
    explicit FarrowPrepWorker(const QString &base_path, QObject *parent = nullptr);
};

// run_std_rep on a worker thread (task 4).
class StdRepPrepWorker : public WorkerThread {
    Q_OBJECT
public:
    explicit StdRepPrepWorker(const QString &base_path, QObject *parent = nullptr);
};

} // namespace quellin
