/*
 * Prepares a WOMBAT run folder and builds the command that starts the solver in it.
 * clean_run_folder deletes what an earlier run left, sparing the parameter file, the pedigree and
 * the program, so a program placed there can still be found afterwards. wombat_command asks
 * find_wombat_program for the program and adds switches, working folder and environment; it starts
 * nothing itself. The override of the installed folder is state shared by the whole process, and
 * callers pass the fallback folder in explicitly.
 */
#include "evaluation/run_folders.h"

#include "core/install_layout.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace quellin {

namespace {

#ifdef Q_OS_WIN
// Windows matches file names without regard to case, so Wombat.EXE is kept there as well.
constexpr Qt::CaseSensitivity NAME_CASE = Qt::CaseInsensitive;
#else
constexpr Qt::CaseSensitivity NAME_CASE = Qt::CaseSensitive;
#endif

bool remove_entry(const QFileInfo &entry)
{
    // isDir follows links, so a link to a folder has to be ruled out here; otherwise the recursive
    // removal could reach the contents of its target.
    if (entry.isDir() && !entry.isSymLink())
        return QDir(entry.absoluteFilePath()).removeRecursively();
    return QFile::remove(entry.absoluteFilePath());
}

bool is_executable_file(const QString &path)
{
    const QFileInfo info(path);
    // Folders usually carry the execute bit too, so isFile keeps a folder named wombat from
    // passing as the program.
    return info.isFile() && info.isExecutable();
}

const QStringList WOMBAT_SWITCHES{QStringLiteral("-c"), QStringLiteral("-v"), QStringLiteral("--solvit")};

QStringList wombat_environment()
{
    QStringList env{QStringLiteral("OPENBLAS_CORETYPE=Prescott"), QStringLiteral("OPENBLAS_NUM_THREADS=1")};
    // A variable set to an empty value counts as set and is left alone.
    if (!qEnvironmentVariableIsSet("OMP_WAIT_POLICY"))
        env << QStringLiteral("OMP_WAIT_POLICY=passive");
    return env;
}

} // namespace

QStringList kept_run_folder_entries()
{
    return {QStringLiteral("wombat.par"), QStringLiteral("wombat.exe"), QStringLiteral("ped.final"),
            QStringLiteral("wombat")};
}

QString clean_run_folder(const QString &run_folder)
{
    const QFileInfo folder(run_folder);
    if (!folder.isDir())
        return QStringLiteral("WOMBAT run folder not found: %1").arg(QDir::toNativeSeparators(run_folder));

    const QStringList kept = kept_run_folder_entries();
    const QDir dir(run_folder);
    QStringList failed;
    const auto entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    // Deletion goes on after a failure, so the message can name all the entries that could not be
    // deleted, not just the first.
    for (const QFileInfo &entry : entries) {
        if (kept.contains(entry.fileName(), NAME_CASE))
            continue;
        if (!remove_entry(entry))
            failed << entry.fileName();
    }
    if (failed.isEmpty())
        return {};
    return QStringLiteral("could not empty WOMBAT run folder %1: cannot delete %2")
        .arg(QDir::toNativeSeparators(run_folder), failed.join(QStringLiteral(", ")));
}

QString find_wombat_program(const QString &run_folder, const QString &fallback_dir)
{
    const QDir dir(run_folder);
#ifdef Q_OS_WIN
    // The run folder's own program, else the one installed beside us.
    for (const QString &candidate : {dir.absoluteFilePath(QStringLiteral("wombat.exe")),
                                     install_layout(fallback_dir).program(QStringLiteral("wombat"))}) {
        if (QFileInfo(candidate).isFile())
            return QDir::cleanPath(candidate);
    }
    return {};
#else
    // The run folder's own program first, then one kept in `wombat` for all three run
    // folders, then the one installed beside us.
    const QDir parent(dir.absoluteFilePath(QStringLiteral("..")));
    // For wombat/wombat_p the order is wombat/wombat_p/wombat, wombat/wombat_p/wombat.exe,
    // wombat/wombat, wombat/wombat.exe.
    for (const QDir &place : {dir, parent}) {
        for (const char *name : {"wombat", "wombat.exe"}) {
            const QString candidate = QDir::cleanPath(place.absoluteFilePath(QString::fromLatin1(name)));
            if (is_executable_file(candidate))
                return candidate;
        }
    }
    const QString installed = install_layout(fallback_dir).program(QStringLiteral("wombat"));
    return is_executable_file(installed) ? installed : QString();
#endif
}

RunCommand wombat_command(const QString &run_folder, const QString &fallback_dir, const QStringList &switches)
{
    // An empty list means the defaults, so a caller cannot ask for a start without switches.
    const QStringList &chosen = switches.isEmpty() ? WOMBAT_SWITCHES : switches;
    const QString program = find_wombat_program(run_folder, fallback_dir);
#ifdef Q_OS_WIN
    // With no program found, the path in the run folder is used, so the command still names a file
    // to start.
    const QString started = program.isEmpty() ? QDir(run_folder).absoluteFilePath(QStringLiteral("wombat.exe")) : program;
    return {QStringLiteral("cmd.exe"), QStringList{QStringLiteral("/c"), QDir::toNativeSeparators(started)} + chosen,
            run_folder, wombat_environment()};
#else
    // Nothing found: the installed name, so that the start fails with a clear reason.
    return {program.isEmpty() ? install_layout(fallback_dir).program(QStringLiteral("wombat")) : program,
            chosen, run_folder, wombat_environment()};
#endif
}

namespace {
QString &installed_dir_slot()
{
    static QString dir;
    return dir;
}
} // namespace

QString installed_program_dir()
{
    // An empty slot means the default, so setting an empty text undoes an earlier override.
    return installed_dir_slot().isEmpty() ? install_layout().program_dir : installed_dir_slot();
}

void set_installed_program_dir(const QString &dir) { installed_dir_slot() = dir; }

} // namespace quellin
