#pragma once
#include <QString>
#include <QStringList>

namespace quellin {

// WOMBAT's run folders live in this folder of the working folder.
inline constexpr const char *WOMBAT_DIR = "wombat";

// Entries that survive the clean-up before a run. "wombat" is the executable's name on
// systems other than Windows, so it is kept like "wombat.exe".
QStringList kept_run_folder_entries();

// Empties `run_folder` except the kept entries; sub-folders go with their contents and
// symbolic links are removed, never followed. Returns an empty text on success, else the
// reason the folder could not be emptied (a missing folder, or the entries that remain).
QString clean_run_folder(const QString &run_folder);

// One child process to run: program, arguments and working folder ("" keeps the current).
struct RunCommand {
    QString program;
    QStringList arguments;
    QString working_folder;
    QStringList environment = {}; // NAME=value pairs set for the child on top of ours
};

// How WOMBAT is started in `run_folder`. On Windows through "cmd.exe" /c with the run
// folder's wombat.exe; elsewhere the run folder's own executable "wombat" (or an
// executable "wombat.exe") directly, else the "wombat" found in `fallback_dir`.
// The switches are -c -v --solvit and the run folder is the working folder. The
// environment carries the BLAS and OpenMP settings the solver needs (OpenMP's wait policy
// only when ours sets none), so that it need not restart itself to set them.
// `switches` replaces -c -v --solvit where given (the headless REML estimate).
RunCommand wombat_command(const QString &run_folder, const QString &fallback_dir,
                          const QStringList &switches = QStringList());

// The WOMBAT program the runner starts in `run_folder`, or "" when none of its places
// holds one.
QString find_wombat_program(const QString &run_folder, const QString &fallback_dir);

// The folder whose "wombat" is the last resort of the runner and of the validation: the
// installed programs' folder (core/install_layout.h) unless set otherwise (tests).
QString installed_program_dir();
void set_installed_program_dir(const QString &dir);

} // namespace quellin
