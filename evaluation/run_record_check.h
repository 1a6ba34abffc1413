#pragma once
#include <QByteArray>
#include <QList>
#include <QString>

namespace quellin {

// The record the solver leaves in its run folder (`run.record`, written last; format in
// docs/parameter-file.md): what the run read and wrote, by content, and how it ended.
inline constexpr const char *RUN_RECORD_NAME = "run.record";

struct RecordedEntry {
    QString role;      // inputs: "parameters", "data", "pedigree"; outputs: "output"
    QByteArray digest; // "{bytes} {hex}", as core/pedigree_stamp.h's file_digest gives it
    QString name;      // relative to the run folder unless absolute
};

struct RunRecordView {
    bool present = false;
    bool readable = false; // present and in the format
    QString kind;          // "solve" or "reml"
    QByteArray pedigree_set; // empty: none
    bool converged = false;
    QString criterion;
    QList<RecordedEntry> inputs;
    QList<RecordedEntry> outputs;
};
RunRecordView read_run_record(const QString &run_folder);

// Right after a solver ended with status 0 in `run_folder` (shown as `shown`): "" when its
// record is there, says converged and every file it names is there at its recorded size
// (RnSoln_animal.dat among them); else what is wrong. Reads no file's content.
QString finished_run_problem(const QString &run_folder, const QString &shown);

// Task 5, for one run folder whose solutions it is about to merge: "" when the record is
// there, comes from a converged --solvit run on the pedigree run `run_id` and every file it
// names has the recorded content now; else the problem and what to do ("… — run task N
// again").
QString merge_run_problem(const QString &run_folder, const QString &shown, int task, const QByteArray &run_id);

// `quellin-cli estimate N`: "" when the run folder's record names the data file and
// pedigree its solve read, on the pedigree run `run_id`, and both are unchanged (REML
// then works on exactly those); else the problem and what to do.
QString estimate_source_problem(const QString &run_folder, const QString &shown, int task, const QByteArray &run_id);

} // namespace quellin
