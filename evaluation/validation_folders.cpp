// Task 0, sections 4 and 5: the WOMBAT run folders and the output of task 1.
#include "core/number_format.h"
#include "core/pedigree_stamp.h"
#include "evaluation/run_folders.h"
#include "evaluation/validation_sections.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace quellin {

namespace {
// Checks what tasks need on disk: the WOMBAT run folders with a parameter file each, a WOMBAT
// program, and the files task 1 leaves behind. Both check functions only look at the file system
// and write to context.findings, and neither uses a result of the other. The table of run folders
// serves both: the first checks each folder and names the button that depends on it, the second
// collects the folders whose pedigree copies are compared with task 1's output.
struct RunFolder {
    const char *name;
    const char *button;
};
const RunFolder RUN_FOLDERS[] = {
    {"wombat_p", "Button 2"},
    {"wombat_r_rep", "Button 3"},
    {"wombat_std_rep", "Button 4"},
};
// Tried in this order in each place; the first hit ends the search.
const char *const PROGRAM_NAMES[] = {"wombat64", "wombat64.exe", "wombat", "wombat.exe"};

// The first file of the folder, in name order, whose name ends in ".par" (exact case).
QString first_parameter_file(const QDir &folder)
{
    QStringList names;
    // Hidden and system entries are listed as well, so a file called just ".par" counts too.
    for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System))
        if (name.endsWith(QLatin1String(".par")))
            names.append(name);
    // QString's < compares code units, so "B.par" comes before "a.par". Sorting here makes the
    // choice independent of the order in which QDir lists the names.
    std::sort(names.begin(), names.end());
    return names.isEmpty() ? QString() : names.first();
}
} // namespace

void _check_wombat_folders(ValidationContext &context)
{
    ValidationFindings &findings = context.findings;
    findings.section(QStringLiteral("  [4/5]  WOMBAT folder structure"));
    const QDir wombat(QDir(context.base_path).filePath(QStringLiteral("wombat")));
    // Without wombat/ every later check would fail for the same reason, so one finding stands for
    // all of them.
    if (!QFileInfo(wombat.path()).isDir()) {
        findings.critical(QStringLiteral("wombat/ folder not found — all genetic evaluation buttons will fail"));
        return;
    }
    for (const RunFolder &run : RUN_FOLDERS) {
        const QString name = QLatin1String(run.name);
        const QString button = QLatin1String(run.button);
        const QString path = wombat.filePath(name);
        // A missing folder does not end the loop; the other folders still get their own finding.
        if (!QFileInfo(path).isDir()) {
            findings.critical(QStringLiteral("wombat/%1/ folder missing — %2 will crash").arg(name, button));
            continue;
        }
        const QString parameters = first_parameter_file(QDir(path));
        if (parameters.isEmpty())
            findings.critical(QStringLiteral("wombat/%1/: no .par parameter file — %2 cannot run").arg(name, button));
        else
            findings.ok(QStringLiteral("wombat/%1/: .par found (%2)").arg(name, parameters));
    }

    // The empty string stands for wombat/ itself, which is searched first. The other names repeat
    // RUN_FOLDERS, so a new run folder has to be added in both.
    const QStringList places{QString(), QStringLiteral("wombat_p"), QStringLiteral("wombat_r_rep"),
                             QStringLiteral("wombat_std_rep")};
    for (const QString &place : places) {
        for (const char *program : PROGRAM_NAMES) {
            // Gives "wombat_p/wombat.exe" for a run folder and plain "wombat.exe" for the empty
            // place; a leading slash there could be read as an absolute path.
            const QString relative = place.isEmpty() ? QLatin1String(program) : place + QLatin1Char('/') + QLatin1String(program);
            if (QFileInfo(wombat.filePath(relative)).isFile()) {
                findings.ok(QStringLiteral("WOMBAT binary found: wombat/") + QDir::toNativeSeparators(relative));
                return;
            }
        }
    }
    // The runner's last resort counts too: the copy installed with the program.
    for (const RunFolder &run : RUN_FOLDERS) {
        // Reached only when no place above holds a program. One run folder for which a program is
        // found is enough.
        const QString program = find_wombat_program(wombat.filePath(QLatin1String(run.name)), installed_program_dir());
        if (!program.isEmpty()) {
            findings.ok(QStringLiteral("WOMBAT binary found: ") + QDir::toNativeSeparators(program));
            return;
        }
    }
    findings.critical(QStringLiteral("wombat.exe not found in wombat/ or its subfolders — cannot run WOMBAT"));
}

void _check_button1_output(ValidationContext &context)
{
    ValidationFindings &findings = context.findings;
    findings.section(QStringLiteral("  [5/5]  Button 1 output (ped_maker)"));
    const QDir base(context.base_path);
    const QFileInfo recoded(base.filePath(QStringLiteral("ped_maker/results/recode/ped.rcd")));
    // A missing file is only a warning, as task 1 may simply not have run yet; a file of zero
    // bytes is critical.
    if (!recoded.isFile())
        findings.warning(QStringLiteral("ped_maker/results/recode/ped.rcd not found — run Button 1 (Pedigree Processing) first"));
    else if (recoded.size() == 0)
        findings.critical(QStringLiteral("ped.rcd is empty — Button 1 output is corrupt, re-run Button 1"));
    else
        findings.ok(QStringLiteral("ped.rcd exists (%1 bytes) — Button 1 was completed").arg(qthousands(recoded.size())));

    if (QFileInfo(base.filePath(QStringLiteral("ped_maker/ped.first"))).isFile())
        findings.ok(QStringLiteral("ped.first exists"));
    else
        findings.warning(QStringLiteral("ped_maker/ped.first not found — run Button 1 first"));

    // Files of two runs, or of a run that did not finish, number the animals differently.
    if (recoded.isFile() && recoded.size() > 0) {
        // Only folders that exist are compared; a missing one is already a finding of
        // _check_wombat_folders.
        QStringList copies;
        for (const RunFolder &run : RUN_FOLDERS) {
            const QString folder = base.filePath(QStringLiteral("wombat/") + QLatin1String(run.name));
            if (QFileInfo(folder).isDir())
                copies << folder;
        }
        // Each problem becomes an item of one critical finding. When the files agree, no line is
        // added.
        const PedigreeSetCheck check = check_pedigree_set(context.base_path, NEED_RCD | NEED_ICOEF | NEED_FINAL, copies);
        if (!check.problems.isEmpty())
            findings.critical(QStringLiteral("Button 1 output is not one set from one finished run — re-run Button 1 "
                                             "(Pedigree Processing)"),
                              check.problems);
    }
}

} // namespace quellin
