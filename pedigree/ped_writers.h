#pragma once
#include "core/atomic_file.h"
#include "pedigree/ped_types.h"

#include <QString>
#include <memory>

namespace quellin {

// Writers of the fixed-column pedigree files (CR LF line ends). Each replaces its file
// whole or leaves the earlier one as it was; failures throw FileError.

// A file written in full but not yet put in place: commit() replaces the target, dropping
// it leaves the earlier file as it was. Lets several files be formatted at once and still
// be committed in their fixed order.
using PendingFile = std::unique_ptr<AtomicWriter>;

PendingFile begin_stk(const QString &path, const StackResult &stack, const StackedLines &lines, const IdTable &ids);
PendingFile begin_stack22(const QString &path, const StackResult &stack, const IdTable &ids);
PendingFile begin_icoef(const QString &path, const Recoded &recoded, const IdTable &ids, const InbreedingResult &inbreeding,
                        const Completeness &completeness);
PendingFile begin_ped_final(const QString &path, const Recoded &recoded, QByteArray &bytes);
PendingFile begin_rcd(const QString &path, const Recoded &recoded, const StackResult &stack, const StackedLines &lines,
                      const IdTable &ids);
PendingFile begin_inbreeding(const QString &path, const Recoded &recoded, const IdTable &ids, const InbreedingResult &inbreeding);

// ped.stk: stacked line (or bare identifier) per sorted identifier, blank-filled to the
// greater of 51 and the longest stacked line.
void write_stk(const QString &path, const StackResult &stack, const StackedLines &lines, const IdTable &ids);

// stack22.cod: identifier in 20, number right-aligned in 5, "  0".
void write_stack22(const QString &path, const StackResult &stack, const IdTable &ids);

// ped.rcd: number, sire, dam in 8 each, code, then the stacked line or bare identifier;
// blank-filled to the longest line.
void write_rcd(const QString &path, const Recoded &recoded, const StackResult &stack, const StackedLines &lines,
               const IdTable &ids);

// recode.txt: the twelve-line recoding report.
void write_recode_txt(const QString &path, const RecodeStats &stats, int n);

// ped.icoef: numbers, 1/d, F, identifier, completeness code and pattern.
void write_icoef(const QString &path, const Recoded &recoded, const IdTable &ids, const InbreedingResult &inbreeding,
                 const Completeness &completeness);

// ped.final: "number sire dam" per animal. Returns the bytes written, for the copies.
QByteArray write_ped_final(const QString &path, const Recoded &recoded);

// inbreeding.txt: number, identifier, F.
void write_inbreeding(const QString &path, const Recoded &recoded, const IdTable &ids, const InbreedingResult &inbreeding);

} // namespace quellin

namespace quellin {

// Creates `path` and its parents where missing; throws FileError when that fails.
void ensure_folder(const QString &path);

// Copies `bytes` (the content of `source`) to `target` atomically and gives the copy the
// source's time stamps. Throws FileError with the platform's message on failure.
void copy_with_times(const QString &source, const QByteArray &bytes, const QString &target);
// The time stamps of `source` given to `target` (the second half of copy_with_times).
void give_times_of(const QString &source, const QString &target);

} // namespace quellin
