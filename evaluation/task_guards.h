#pragma once
#include "core/log.h"
#include "core/worker_thread.h"

#include <QString>
#include <optional>

namespace quellin {

// What the staged tasks check before their stage works on the files of earlier tasks:
// an evaluation on a mix of two pedigree runs, or without the solutions its index needs,
// would end in numbers that look right and are not.

// A data preparation of tasks 2 to 4 as its worker runs it: ped.rcd and the run folder's
// ped.final must be one set with the rest of task 1's files; once the data file is
// written, the run folder records which pedigree run numbered it. (Without ped.rcd the
// preparation's own message says so.)
WorkerThread::Job pedigree_checked_prep(void (*prep)(const QString &base_path, const LogFn &log),
                                        const char *run_folder);

// Task 5, before the merge: ped.icoef from a finished task 1; every solution file from a
// converged solve on that same pedigree whose run record still matches the folder's
// files (evaluation/run_record_check.h); the growth solutions always, and the litter ones
// when pedi.csv holds a Yorkshire or Landrace (their index weighs nba_bv and std_bv).
// Throws FileError saying what is missing and which task to run.
void require_merge_inputs(const QString &base_path);

// Tasks 2 to 4: a data file without a single record (or without one observed value)
// gives the solver nothing to estimate from; the preparation stops instead of writing it.
// Throws FileError "nothing to analyse: {reason}; {data_file} is not written — {advice}".
[[noreturn]] void refuse_empty_data(const QString &data_file, const QString &reason, const QString &advice);

} // namespace quellin
