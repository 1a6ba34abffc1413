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
};

// The solver a run in `run_folder` uses: the run folder's own executable "wombat" or
// "wombat.exe", else one in `wombat` (shared by the three run folders), else the one
// installed with the programs in `program_dir` (see core/install_layout.h).
QString wombat_program(const QString &run_folder, const QString &program_dir);

// How WOMBAT is started in `run_folder`: `wombat_program` with the switches -c -v
// --solvit, the run folder as working folder; on Windows through "cmd.exe" /c.
RunCommand wombat_command(const QString &run_folder, const QString &program_dir);

} // namespace quellin
