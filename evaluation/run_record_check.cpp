/*
 * Decides from a solver run's record whether the files in its run folder can be used.
 * read_run_record parses the record, and three checks build on it, each returning an empty text
 * when all is well and otherwise the reason for the user. finished_run_problem compares file sizes
 * only, while merge_run_problem and estimate_source_problem hash the recorded files through
 * changed_file and also compare the pedigree set. The checks test presence first, then
 * readability, because the other fields of a damaged record may be only partly filled.
 */
#include "evaluation/run_record_check.h"

#include "core/atomic_file.h"
#include "core/pedigree_stamp.h"
#include "parallel/run_threads.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <future>
#include <vector>

namespace quellin {

namespace {

const QByteArray HEADER = "quellin-run-record 1";

// "{bytes} {hex} {name}" after the line's keyword (and role).
bool split_entry(const QByteArray &rest, RecordedEntry &entry)
{
    // The digest is the first two fields together and the name is all that follows, blanks
    // included: "1204 9ab3 my file.dat" gives "1204 9ab3" and "my file.dat". An empty size, hex
    // part or name is refused. The digest keeps its inner blank because changed_file compares it
    // whole with the result of file_digest.
    const int first = rest.indexOf(' ');
    const int second = first < 0 ? -1 : rest.indexOf(' ', first + 1);
    if (first <= 0 || second <= first + 1 || second + 1 >= rest.size())
        return false;
    entry.digest = rest.left(second);
    entry.name = QString::fromUtf8(rest.mid(second + 1));
    return true;
}

QString path_in(const QString &run_folder, const QString &name)
{
    // absoluteFilePath returns an absolute name unchanged, so recorded files outside the run
    // folder are found too.
    return QDir::cleanPath(QDir(run_folder).absoluteFilePath(name));
}

QString shown_file(const QString &shown, const QString &name)
{
    return QFileInfo(name).isAbsolute() ? QDir::toNativeSeparators(name) : shown + QLatin1Char('/') + name;
}

qint64 recorded_size(const QByteArray &digest) { return digest.left(digest.indexOf(' ')).toLongLong(); }

// The first recorded file, in record order, that is missing or has other content now.
QString changed_file(const QString &run_folder, const QString &shown, const QList<RecordedEntry> &entries)
{
    // Hashed side by side: a large herd's files run to hundreds of MB.
    std::vector<std::future<QString>> verdicts;
    for (const RecordedEntry &entry : entries) {
        // Each task gets its own copies of the texts and the entry, so it does not depend on the
        // loop variable or the caller's list.
        verdicts.push_back(parallel::start([run_folder, shown, entry] {
            const QString path = path_in(run_folder, entry.name);
            const QString name = shown_file(shown, entry.name);
            if (!QFileInfo::exists(path))
                return QStringLiteral("%1 is missing, but the solver run recorded it").arg(name);
            try {
                if (file_digest(path) == entry.digest)
                    return QString();
            } catch (const FileError &e) {
                // An unreadable file becomes a verdict like the others, so it is reported with its
                // name and in its turn.
                return QStringLiteral("%1 cannot be read (%2)").arg(name, QString::fromUtf8(e.what()));
            }
            return entry.role == QLatin1String("output")
                ? QStringLiteral("%1 is not the file the solver run wrote (it changed after the run)").arg(name)
                : QStringLiteral("%1 changed after the solver run that used it").arg(name);
        }));
    }
    QString problem;
    for (auto &verdict : verdicts) {
        // The futures are read in record order, so the file named does not depend on which task
        // ends first. The loop goes on after a problem so that the remaining tasks are waited for
        // as well.
        const QString text = verdict.get();
        if (problem.isEmpty() && !text.isEmpty())
            problem = text;
    }
    return problem;
}

} // namespace

RunRecordView read_run_record(const QString &run_folder)
{
    RunRecordView view;
    QFile file(QDir(run_folder).filePath(QLatin1String(RUN_RECORD_NAME)));
    if (!file.exists())
        return view;
    view.present = true;
    if (!file.open(QIODevice::ReadOnly))
        return view;
    const QList<QByteArray> lines = file.readAll().split('\n');
    // The first line has to match in full, version number included; a record with another first
    // line stays unreadable.
    if (lines.isEmpty() || lines.first() != HEADER)
        return view;
    bool ended = false;
    // Keywords not handled below are skipped, as is the empty piece after a final line feed. A
    // malformed input or output line returns at once and so never reaches the assignment of
    // `readable`.
    for (const QByteArray &line : lines.mid(1)) {
        const int blank = line.indexOf(' ');
        const QByteArray key = blank < 0 ? line : line.left(blank);
        const QByteArray rest = blank < 0 ? QByteArray() : line.mid(blank + 1);
        if (key == "run") {
            view.kind = QString::fromUtf8(rest);
        } else if (key == "pedigree-set") {
            view.pedigree_set = rest == "none" ? QByteArray() : rest;
        } else if (key == "ended") {
            // Only these two words count as an ending. A record cut off before this line, or with
            // another word here, is therefore reported as damaged and not as a run that failed to
            // converge.
            ended = rest == "converged" || rest == "not-converged";
            view.converged = rest == "converged";
        } else if (key == "criterion") {
            view.criterion = QString::fromUtf8(rest);
        } else if (key == "input" || key == "output") {
            RecordedEntry entry;
            // Input lines carry a role before the digest, output lines do not. "input parameters
            // 1204 9ab3 wombat.par" gives the role "parameters" and leaves the rest to
            // split_entry. For outputs the 0 merely passes the test for a missing role.
            const int role_end = key == "input" ? rest.indexOf(' ') : 0;
            entry.role = key == "input" ? QString::fromUtf8(rest.left(role_end)) : QStringLiteral("output");
            if (role_end < 0 || !split_entry(key == "input" ? rest.mid(role_end + 1) : rest, entry))
                return view;
            (key == "input" ? view.inputs : view.outputs).append(entry);
        }
    }
    view.readable = ended && !view.kind.isEmpty();
    return view;
}

QString finished_run_problem(const QString &run_folder, const QString &shown)
{
    const RunRecordView record = read_run_record(run_folder);
    const QString record_name = shown + QLatin1Char('/') + QLatin1String(RUN_RECORD_NAME);
    if (!record.present)
        return QStringLiteral("WOMBAT ended without writing its run record %1, so its results cannot be used").arg(record_name);
    if (!record.readable)
        return QStringLiteral("%1 is damaged, so WOMBAT's results cannot be used").arg(record_name);
    if (!record.converged)
        return QStringLiteral("WOMBAT's run record says the iterations did not converge (%1)").arg(record.criterion);
    bool animal = false;
    // Only existence and size are compared here, which spares hashing large solution files. The
    // loop also notes whether RnSoln_animal.dat is among the outputs, since a record can be intact
    // without listing it.
    for (const RecordedEntry &output : record.outputs) {
        const QFileInfo info(path_in(run_folder, output.name));
        if (!info.isFile() || info.size() != recorded_size(output.digest))
            return QStringLiteral("%1 is not the file WOMBAT's run record names").arg(shown_file(shown, output.name));
        animal = animal || output.name == QLatin1String("RnSoln_animal.dat");
    }
    if (!animal)
        return QStringLiteral("WOMBAT ended without writing %1/RnSoln_animal.dat").arg(shown);
    return {};
}

QString merge_run_problem(const QString &run_folder, const QString &shown, int task, const QByteArray &run_id)
{
    const QString again = QStringLiteral(" \u2014 run task %1 again").arg(task);
    const RunRecordView record = read_run_record(run_folder);
    if (!record.present)
        return QStringLiteral("%1 holds no run record (%2), so its solutions are not known to come from a finished "
                              "solver run")
                   .arg(shown, QLatin1String(RUN_RECORD_NAME))
            + again;
    if (!record.readable)
        return QStringLiteral("%1/%2 is damaged").arg(shown, QLatin1String(RUN_RECORD_NAME)) + again;
    // A record with pedigree set "none" holds an empty value here, so it does not match a run_id
    // that has content.
    if (record.pedigree_set != run_id)
        return QStringLiteral("%1/RnSoln_animal.dat was not computed on the current pedigree of task 1 (its animals "
                              "may be numbered differently)")
                   .arg(shown)
            + again;
    if (record.kind != QLatin1String("solve"))
        return QStringLiteral("%1 holds the solutions of a REML run, computed with estimates that are not in its "
                              "wombat.par")
                   .arg(shown)
            + again;
    if (!record.converged)
        return QStringLiteral("the solver run in %1 did not converge (%2)").arg(shown, record.criterion) + again
            + QStringLiteral(" (if the iterations ran out, raise SOLVER MAXITER in its wombat.par first)");

    // Hashing comes last because it is the costly step. Inputs go first, so a changed input is
    // named before a changed output, and the parameter input counts too: editing it after the run
    // calls for a new run.
    const QString problem = changed_file(run_folder, shown, record.inputs + record.outputs);
    return problem.isEmpty() ? problem : problem + again;
}

QString estimate_source_problem(const QString &run_folder, const QString &shown, int task, const QByteArray &run_id)
{
    const QString again = QStringLiteral(" \u2014 run task %1 again").arg(task);
    const RunRecordView record = read_run_record(run_folder);
    if (!record.present)
        return QStringLiteral("%1 holds no run record (%2): there is no data of a finished run of task %3 to estimate "
                              "from \u2014 run task %3 first")
            .arg(shown, QLatin1String(RUN_RECORD_NAME))
            .arg(task);
    if (!record.readable)
        return QStringLiteral("%1/%2 is damaged").arg(shown, QLatin1String(RUN_RECORD_NAME)) + again;
    if (record.pedigree_set != run_id)
        return QStringLiteral("the data of %1 was not prepared on the current pedigree of task 1").arg(shown) + again;
    QList<RecordedEntry> data;
    // Inputs with the role "parameters" are left out, so they may change between the solver run
    // and the estimate. Outputs, kind and convergence are not looked at either, as only the
    // prepared data matter here.
    for (const RecordedEntry &input : record.inputs)
        if (input.role != QLatin1String("parameters"))
            data << input;
    const QString problem = changed_file(run_folder, shown, data);
    return problem.isEmpty() ? problem : problem + again;
}

} // namespace quellin
