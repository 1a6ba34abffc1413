#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace quellin {

// The files of one pedigree processing run (task 1) that later tasks read, relative to
// the working folder. They are replaced one after another, so a killed or failed run
// leaves a mix of two runs; the stamp says which files belong together. It is dropped
// before the first of them is replaced and written after the last one (and the copies
// into the run folders) is in place, so only a finished run has one.
inline constexpr const char *PED_RCD_FILE = "ped_maker/results/recode/ped.rcd";
inline constexpr const char *PED_ICOEF_FILE = "ped_maker/results/icoef/ped.icoef";
inline constexpr const char *PED_FINAL_FILE = "ped_maker/results/pedigree/ped.final";
inline constexpr const char *PEDIGREE_STAMP_FILE = "ped_maker/results/run.stamp";
// In a run folder: the run whose numbering the folder's data file (and so its
// solutions) uses; written by the data preparation.
inline constexpr const char *RUN_FOLDER_STAMP = "pedigree.stamp";

// Size and content hash of a file, "{bytes} {64 hex digits of BLAKE2b-256}". Throws
// FileError naming the file when it cannot be read.
QByteArray file_digest(const QString &path);
QByteArray bytes_digest(const QByteArray &bytes);

// Task 1, before the first file of the set is replaced. Throws FileError when an
// existing stamp cannot be removed.
void drop_pedigree_stamp(const QString &base_path);

struct PedigreeDigests {
    QByteArray rcd;
    QByteArray icoef;
    QByteArray final_file;
};
// Task 1, after every file of the set and every copy is in place.
void write_pedigree_stamp(const QString &base_path, const PedigreeDigests &digests);

// Which files of the set a task reads.
enum PedigreeNeed { NEED_RCD = 1, NEED_ICOEF = 2, NEED_FINAL = 4 };

struct PedigreeSetCheck {
    QStringList problems; // one text per file that does not belong, naming it; empty: one set
    QByteArray run_id;    // digest of the run's ped.rcd, from the stamp; empty without one
};
// Compares the files named by `needs` and the ped.final copies in `run_folders`
// (full paths) with the stamp, by content.
PedigreeSetCheck check_pedigree_set(const QString &base_path, int needs, const QStringList &run_folders = {});
// The same, throwing FileError with the first problem and what to do; gives the run id.
QByteArray require_pedigree_set(const QString &base_path, int needs, const QStringList &run_folders = {});
// "… do not form one set: {problem} — run task 1 (Pedigree Processing) again"
QString pedigree_set_error(const QString &problem);

// The run id a data preparation used, kept beside its data file; empty when absent.
void write_run_folder_stamp(const QString &run_folder, const QByteArray &run_id);
QByteArray read_run_folder_stamp(const QString &run_folder);

} // namespace quellin
