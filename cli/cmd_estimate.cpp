/*
 * Estimates the (co)variances of a finished run by REML and can put them into the run's parameter
 * file. The command takes the folder lock, checks the run, copies its inputs to a subfolder and
 * runs the solver there, then reads the resulting estimates.par back and prints it beside the old
 * values. The comment lines of that file supply the standard errors, its other lines the new
 * COVARIANCE statements. With --apply those statements replace the ones of the same name in
 * wombat.par, after a check and a backup, and the run is solved again. The order matters: an
 * estimate that fails or does not converge ends the command before wombat.par is touched.
 */
#include "cli/cmd_estimate.h"

#include "cli/cli_output.h"
#include "cli/stdout_sink.h"
#include "core/run_lock.h"
#include "evaluation/evaluation_tasks.h"
#include "core/atomic_file.h"
#include "core/pedigree_stamp.h"
#include "evaluation/run_folders.h"
#include "evaluation/run_record_check.h"
#include "evaluation/stage_runner.h"
#include "solver/estimates_check.h"
#include "solver/estimates_file.h"
#include "solver/parameter_file.h"

#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QSaveFile>
#include <sstream>

namespace quellin {

namespace {

using namespace quellin::solver;

// Returns the status as well as printing, so a caller can write "return usage_error(...)". The
// command calls it only before the lock is taken, so a usage error leaves the folder untouched.
int usage_error(const QString &message)
{
    print_err(QStringLiteral("quellin-cli: ") + message);
    print_err(QStringLiteral("usage: quellin-cli [--base DIR] estimate N [--apply [--accept-bounds]] [--rounds R]\n"
                             "                  [--max-memory SIZE] [--method direct|stochastic]   (N = 2, 3, 4; SIZE e.g. 8G\n"
                             "                  or 4096M)"));
    return EXIT_USAGE;
}

// An empty token becomes a null QChar, which passes none of the tests, so a blank or comment-only
// line does not count as a number.
bool starts_like_number(const QString &token)
{
    const QChar c = token.isEmpty() ? QChar() : token.front();
    return c.isDigit() || c == QLatin1Char('-') || c == QLatin1Char('+') || c == QLatin1Char('.');
}

// Cuts the line at "#" first, so a commented-out keyword is not taken for a statement.
// simplified() also strips the "\r" that a CRLF file leaves at the end of each line; "  COVARIANCE
// animal # old" gives "COVARIANCE".
QString first_token(const QString &line)
{
    QString code = line;
    const int hash = code.indexOf(QLatin1Char('#'));
    if (hash >= 0)
        code.truncate(hash);
    return code.simplified().section(QLatin1Char(' '), 0, 0);
}

// Throws instead of returning an empty string, so an unreadable file cannot pass for an empty one;
// callers need a try block.
std::string read_all(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + QDir::toNativeSeparators(path).toStdString());
    return f.readAll().toStdString();
}

// A component held at the boundary: no standard error.
constexpr double HELD = -2;

// Standard errors from the comment lines of estimates.par: "# SE name v ..." rows and
// "# label value SE se" lines.
struct EstimateComments {
    // By component name, the errors of the lower triangle row by row, the order in which
    // print_table() counts its elements. An entry may be HELD.
    QMap<QString, QList<double>> component_se;
    // By label; print_table() finds an entry only if the label is spelled exactly as
    // derived_values() gives it.
    QMap<QString, double> derived_se;
};

EstimateComments read_comments(const QString &text)
{
    EstimateComments c;
    // The first group is greedy, so a label may itself contain spaces and digits: "# ratio 1 0.35
    // SE 0.04" gives the label "ratio 1" and the error 0.04. The value 0.35 is matched but not
    // kept, since the table computes it again.
    static const QRegularExpression derived(QStringLiteral("^# (.+) (-?[0-9.]+) SE ([0-9.]+)$"));
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        // Tested before the general pattern, so these rows never reach it. "# SE animal 0.1 held
        // 0.2" gives component_se["animal"] = 0.1, HELD, 0.2, and a second row for the same name
        // appends to that list.
        if (line.startsWith(QLatin1String("# SE "))) {
            const QStringList words = line.mid(5).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            for (int k = 1; k < words.size(); ++k)
                c.component_se[words[0]].append(words[k] == QLatin1String("held") ? HELD : words[k].toDouble());
            continue;
        }
        const auto m = derived.match(line);
        if (m.hasMatch())
            c.derived_se[m.captured(1)] = m.captured(3).toDouble();
    }
    return c;
}

// Both sets must have the shape of `definition`: the matrices are read by its effect and trait
// indexes without a size check. Standard errors are optional, and a missing one only leaves its
// column blank.
void print_table(const ModelDefinition &definition, const CovarianceSet &from_file, const CovarianceSet &estimated,
                 const EstimateComments &comments)
{
    // Three cases for the last column: zero or more is printed as a number, HELD as the word
    // "held", and any other negative value, such as the -1 passed for "unknown", prints nothing.
    auto row = [](const QString &what, double file, double est, double se) {
        QString line = QStringLiteral("  %1 %2 %3").arg(what, -40).arg(file, 14, 'f', 6).arg(est, 14, 'f', 6);
        if (se >= 0)
            line += QStringLiteral(" %1").arg(se, 12, 'f', 6);
        else if (se == HELD)
            line += QStringLiteral(" %1").arg(QStringLiteral("held"), 12);
        print_out(line);
    };
    // The widths 40, 14, 14 and 12 repeat those in `row`; change them together or the headings
    // drift from the columns.
    print_out(QStringLiteral("  %1 %2 %3 %4")
                  .arg(QStringLiteral("Component"), -40)
                  .arg(QStringLiteral("wombat.par"), 14)
                  .arg(QStringLiteral("estimate"), 14)
                  .arg(QStringLiteral("SE"), 12));
    const size_t nr = definition.random.size();
    // Runs one step past the random effects: r == nr stands for the residual, which is stored
    // apart from the vector.
    for (size_t r = 0; r <= nr; ++r) {
        const QString name = QString::fromStdString(r < nr ? definition.random[r].name : std::string("residual"));
        const Eigen::MatrixXd &a = r < nr ? from_file.random[r] : from_file.residual;
        const Eigen::MatrixXd &b = r < nr ? estimated.random[r] : estimated.residual;
        const QList<double> se = comments.component_se.value(name);
        // Counts elements along the lower triangle: (0,0), (1,0), (1,1), (2,0) get k = 0, 1, 2, 3.
        // It has to advance in step with j, because it indexes the list of standard errors.
        int k = 0;
        for (Eigen::Index i = 0; i < a.rows(); ++i)
            for (Eigen::Index j = 0; j <= i; ++j, ++k) {
                const QString ti = QString::fromStdString(definition.traits[static_cast<size_t>(i)].name);
                const QString tj = QString::fromStdString(definition.traits[static_cast<size_t>(j)].name);
                // In the lower triangle j is below i, so naming tj first lists the two traits in
                // the order of the definition.
                const QString what = i == j ? QStringLiteral("%1 variance %2").arg(name, ti)
                                            : QStringLiteral("%1 covariance %2 %3").arg(name, tj, ti);
                row(what, a(i, j), b(i, j), k < se.size() ? se[k] : -1);
            }
    }
    // Computed from both sets with the same definition, so that entry k of one list can be set
    // beside entry k of the other; the loop stops at the shorter list.
    const auto file_values = derived_values(definition, from_file, Eigen::MatrixXd());
    const auto est_values = derived_values(definition, estimated, Eigen::MatrixXd());
    for (size_t k = 0; k < file_values.size() && k < est_values.size(); ++k) {
        const QString label = QString::fromStdString(est_values[k].label);
        row(label, file_values[k].value, est_values[k].value, comments.derived_se.value(label, -1));
    }
}

} // namespace

QString replace_covariance_statements(const QString &par_text, const QString &statements)
{
    // The new statements by name, each with its continuation lines.
    QMap<QString, QString> by_name;
    // Keeps its value over the lines after a COVARIANCE line, so the numbers that follow are added
    // to the same entry as their heading.
    QString current;
    for (const QString &line : statements.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (first_token(line).compare(QLatin1String("COVARIANCE"), Qt::CaseInsensitive) == 0)
            current = line.simplified().section(QLatin1Char(' '), 1, 1);
        by_name[current] += line + QLatin1Char('\n');
    }
    // Splitting at "\n" leaves the "\r" on each existing line, so copied lines keep their ending.
    // Only the inserted statements, built with a bare "\n", need converting.
    const bool crlf = par_text.contains(QLatin1String("\r\n"));
    QStringList lines = par_text.split(QLatin1Char('\n'));
    QString out;
    bool in_statement = false;
    for (int k = 0; k < lines.size(); ++k) {
        QString line = lines[k];
        // split() keeps empty parts, so "a\nb\n" gives "a", "b" and "". Leaving the newline off
        // the last part restores the text exactly, whether or not it ended with one.
        const bool last = k == lines.size() - 1;
        const QString token = first_token(line);
        if (token.compare(QLatin1String("COVARIANCE"), Qt::CaseInsensitive) == 0) {
            // The name is cut free of a trailing comment and matched with its case, although the
            // keyword before it is matched without.
            const QString name = line.section(QLatin1Char('#'), 0, 0).simplified().section(QLatin1Char(' '), 1, 1);
            // A statement with no replacement falls through to the copying below, which also
            // clears in_statement, so its numbers are kept too.
            if (by_name.contains(name)) {
                QString text = by_name.value(name);
                if (crlf)
                    text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
                out += text;
                // The old numbers still follow in the file. With "COVARIANCE animal", "1.0", "0.2
                // 1.5", the first line is swapped for the whole new statement and the next two are
                // then skipped. Without this flag both sets of numbers would end up in the file.
                in_statement = true;
                continue;
            }
        } else if (in_statement && starts_like_number(token)) {
            continue;
        }
        in_statement = false;
        out += line + (last ? QString() : QStringLiteral("\n"));
    }
    return out;
}

// "8G", "8GB", "4096M", "4096MB" or a number of MiB; 0 when the text is none of these.
static double memory_mib(const QString &text)
{
    // Anchored at both ends, so an unknown unit such as "8T" fails to match instead of being read
    // as 8.
    static const QRegularExpression size(QStringLiteral("^([0-9]+(?:\\.[0-9]+)?)\\s*([MmGg])?(?:i?[Bb])?$"));
    const auto m = size.match(text.trimmed());
    if (!m.hasMatch())
        return 0;
    const double v = m.captured(1).toDouble();
    // Without a unit the number already counts as MiB: "1.5G" gives 1536, while "4096M" and "4096"
    // both give 4096.
    return m.captured(2).compare(QLatin1String("g"), Qt::CaseInsensitive) == 0 ? v * 1024.0 : v;
}


// Works in the order read, check, build, back up, replace, so that each step which can refuse
// comes before wombat.par is written. Failures are printed here and come back as false, not as an
// exception.
bool apply_estimates(const QString &base, const QString &run_name, const QString &estimates_text,
                     const QString &estimates_shown, bool accept_bounds)
{
    const QString wombat = QDir(base).filePath(QLatin1String(WOMBAT_DIR));
    const QString par_path = QDir(wombat).filePath(run_name + QStringLiteral("/wombat.par"));
    const QString par_shown = QStringLiteral("wombat/%1/wombat.par").arg(run_name);
    const QString left = QStringLiteral("; %1 left as it is").arg(par_shown);
    QFile par(par_path);
    if (!par.open(QIODevice::ReadOnly)) {
        print_out(QStringLiteral("ERROR: cannot read %1: %2").arg(QDir::toNativeSeparators(par_path), par.errorString()));
        return false;
    }
    // The check, the replacement and the backup all work from these bytes, so the copy kept is
    // exactly the file that was checked, line endings included.
    const QByteArray old = par.readAll();
    par.close();
    try {
        std::istringstream par_in(old.toStdString());
        // The model comes from the wombat.par that is about to change, not from the copy REML ran
        // on, so the estimates are checked against the file they will go into.
        const ModelDefinition definition = parse_parameter_file(par_in, par_shown.toStdString());
        require_applicable_estimates(definition, estimates_text.toStdString(), estimates_shown.toStdString(),
                                     accept_bounds);
    } catch (const std::exception &e) {
        print_out(QStringLiteral("ERROR: ") + QString::fromUtf8(e.what()) + left);
        return false;
    }
    // Drops the comment lines, which hold the title and the standard errors, so that only the
    // statements can reach wombat.par.
    QString statements;
    for (const QString &line : estimates_text.split(QLatin1Char('\n')))
        if (!line.startsWith(QLatin1Char('#')) && !line.isEmpty())
            statements += line + QLatin1Char('\n');
    const QString updated = replace_covariance_statements(QString::fromUtf8(old), statements);

    // The undo copy lives outside the run folder, whose clean-up before every run keeps
    // only wombat.par, the solver and ped.final.
    const QString backups = QDir(wombat).filePath(QStringLiteral("backups/") + run_name);
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString backup = QDir(backups).filePath(QStringLiteral("wombat.par.") + stamp);
    // The stamp is only exact to the second. A second backup within the same second gets "-2", a
    // third "-3", so an earlier backup is not overwritten.
    for (int k = 2; QFileInfo::exists(backup); ++k)
        backup = QDir(backups).filePath(QStringLiteral("wombat.par.%1-%2").arg(stamp).arg(k));
    try {
        if (!QDir().mkpath(backups))
            throw FileError(QDir::toNativeSeparators(backups).toStdString() + ": cannot create the folder");
        // The backup must come first: if saving it throws, the next line is not reached and the
        // old parameters are still in place.
        save_file_atomic(backup, old);
        save_file_atomic(par_path, updated.toUtf8());
    } catch (const std::exception &e) {
        print_out(QStringLiteral("ERROR: ") + QString::fromUtf8(e.what()) + left);
        return false;
    }
    print_out(QStringLiteral("Estimates applied to %1 (previous file kept as %2)")
                  .arg(par_shown, QDir(base).relativeFilePath(backup)));
    return true;
}

namespace {

// The folder REML runs in: the run's parameter file and the data and pedigree its last
// solve used, copied beside the run rather than computed in it.
QString prepare_estimate_folder(const QString &run_folder, const RunRecordView &record)
{
    // Starts from an empty folder, so that an estimates.par of an earlier run cannot be read as
    // the result of this one. Problems are thrown as FileError, which the caller prints.
    const QString folder = QDir(run_folder).filePath(QStringLiteral("estimate"));
    if (QFileInfo::exists(folder) && !QDir(folder).removeRecursively())
        throw FileError(QDir::toNativeSeparators(folder).toStdString() + ": cannot empty the folder");
    if (!QDir().mkpath(folder))
        throw FileError(QDir::toNativeSeparators(folder).toStdString() + ": cannot create the folder");
    // wombat.par is listed here by name, so inputs recorded as "parameters" are left out below;
    // QFile::copy() does not overwrite, and a name copied twice would fail. Inputs with an
    // absolute path need no copy, as they resolve the same from any working folder.
    QStringList names{QStringLiteral("wombat.par"), QStringLiteral("pedigree.stamp")};
    for (const RecordedEntry &input : record.inputs)
        if (input.role != QLatin1String("parameters") && !QFileInfo(input.name).isAbsolute())
            names << input.name;
    for (const QString &name : names) {
        const QString from = QDir(run_folder).filePath(name);
        const QString to = QDir(folder).filePath(name);
        // A listed file that does not exist is passed over; only a copy that fails stops the
        // command.
        if (!QFileInfo::exists(from))
            continue;
        // A recorded name may include a subfolder, which QFile::copy() would not create.
        QDir().mkpath(QFileInfo(to).absolutePath());
        if (!QFile::copy(from, to))
            throw FileError("cannot copy " + QDir::toNativeSeparators(from).toStdString() + " to " +
                            QDir::toNativeSeparators(to).toStdString());
    }
    return folder;
}

// Runs the solver through the runner and waits; true when it ended well.
bool run_solver(StageRunner &runner, const StdoutSink &sink, const QString &run_folder, const QString &working_folder,
                const QStringList &switches, const QString &label)
{
    QEventLoop loop;
    bool done = false;
    // Connected before the start, so that a run which finishes inside start_solver_run() is
    // noticed too. The loop is the context object, so the early return below also ends the
    // connection when `loop` is destroyed.
    const auto connection = QObject::connect(&runner, &StageRunner::finished_task, &loop, [&] {
        done = true;
        loop.quit();
    });
    if (!runner.start_solver_run(run_folder, working_folder, switches, label))
        return false;
    // quit() has no effect on a loop that is not yet running. Without the flag, a run that had
    // already finished would leave exec() waiting for a signal that has already come.
    if (!done)
        loop.exec();
    // The caller uses the same runner for a second run, and this lambda refers to local variables
    // that end here.
    QObject::disconnect(connection);
    return !sink.saw_error() && !runner.last_run_failed();
}

} // namespace

// Usage errors return EXIT_USAGE before anything is locked or written; from the lock on, every
// failure returns EXIT_FAILED.
int run_estimate_command(const QStringList &args, const QString &base_path)
{
    int task = 0;
    bool apply = false;
    bool accept_bounds = false;
    QString rounds, method;
    double max_memory = 0;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--apply")) {
            apply = true;
        } else if (args[i] == QLatin1String("--accept-bounds")) {
            accept_bounds = true;
        } else if (args[i] == QLatin1String("--rounds") && i + 1 < args.size()) {
            // Takes the following word as the value. When the option is the last word there is
            // none, the condition fails, and the option is reported as an unexpected argument by
            // the final branch.
            rounds = args[++i];
        } else if (args[i] == QLatin1String("--max-memory") && i + 1 < args.size()) {
            max_memory = memory_mib(args[++i]);
            // Zero means either text that memory_mib() could not read or a real zero such as "0G";
            // both are refused, which leaves 0 free to mean "not given" further down.
            if (!(max_memory > 0))
                return usage_error(QStringLiteral("--max-memory needs a size such as 8G or 4096M: %1").arg(args[i]));
        } else if (args[i] == QLatin1String("--method") && i + 1 < args.size()) {
            method = args[++i];
            if (method != QLatin1String("direct") && method != QLatin1String("stochastic"))
                return usage_error(QStringLiteral("--method needs direct or stochastic: %1").arg(method));
        } else if (task == 0 && (args[i] == QLatin1String("2") || args[i] == QLatin1String("3") || args[i] == QLatin1String("4"))) {
            // Accepted once only: in "estimate 2 3" the 3 finds `task` already set and is refused
            // as unexpected.
            task = args[i].toInt();
        } else {
            return usage_error(QStringLiteral("unexpected argument to estimate: %1").arg(args[i]));
        }
    }
    if (task == 0)
        return usage_error(QStringLiteral("estimate needs a task number, 2, 3 or 4"));
    // Checked after the loop so that the two options may come in either order.
    if (accept_bounds && !apply)
        return usage_error(QStringLiteral("--accept-bounds goes with --apply"));
    if (!QFileInfo(base_path).isDir())
        return usage_error(QStringLiteral("working folder not found: %1").arg(base_path));
    const QString base = QFileInfo(base_path).absoluteFilePath();
    const QString run_name = evaluation_task_info(task)->run_folder;
    const QString run_folder = QDir(base).filePath(QString::fromLatin1(WOMBAT_DIR) + QLatin1Char('/') + run_name);
    const QString shown = QStringLiteral("wombat/") + run_name;
    // Kept in a local until the function returns, so the same lock spans the REML run, the change
    // to wombat.par and the second solve.
    const std::optional<RunLock> lock = lock_herd_folder(base, QStringLiteral("estimate %1").arg(task), print_out);
    if (!lock)
        return EXIT_FAILED;

    StdoutSink sink;
    // There is nobody to ask in this command, so each request from the runner is answered with a
    // refusal, an empty opener or nothing.
    class NoHost : public RunnerHost {
    public:
        bool ask_access_code() override { return false; }
        PageOpener page_opener() override { return {}; }
        void prompt_open_url(const QString &) override {}
        void ask_upload() override {}
    } host;
    // Declared after `sink` and `host`, which it is given, so it is destroyed before them.
    StageRunner runner(base, sink, host);

    // REML estimates from the data of task N's last run, beside it: the run's solutions
    // stay the ones its wombat.par gives.
    QString estimate_folder;
    try {
        const QByteArray run_id = require_pedigree_set(base, NEED_RCD);
        // An empty text means that the run can be used. The check comes before
        // prepare_estimate_folder(), so a refused run keeps the estimate folder it had.
        const QString problem = estimate_source_problem(run_folder, shown, task, run_id);
        if (!problem.isEmpty())
            throw FileError(problem.toStdString());
        estimate_folder = prepare_estimate_folder(run_folder, read_run_record(run_folder));
    } catch (const std::exception &e) {
        print_out(QStringLiteral("ERROR: ") + QString::fromUtf8(e.what()));
        return EXIT_FAILED;
    }
    QStringList switches{QStringLiteral("-v")};
    if (!rounds.isEmpty())
        switches << QStringLiteral("--rounds") << rounds;
    // The solver gets whole MiB: "1.5G" arrives as "1536". An option that was not given is not
    // passed on at all.
    if (max_memory > 0)
        switches << QStringLiteral("--memory") << QString::number(max_memory, 'f', 0);
    if (!method.isEmpty())
        switches << QStringLiteral("--method") << method;
    if (!run_solver(runner, sink, run_folder, estimate_folder, switches,
                    QStringLiteral("WOMBAT REML (%1/estimate)").arg(shown)))
        return EXIT_FAILED;

    const QString estimates_path = QDir(estimate_folder).filePath(QStringLiteral("estimates.par"));
    const QString estimates_shown = shown + QStringLiteral("/estimate/estimates.par");
    QString text;
    try {
        // Reads the copy in the estimate folder, the file REML ran with, so the table compares the
        // estimates with their own starting file.
        const std::string par_path = QDir(estimate_folder).filePath(QStringLiteral("wombat.par")).toStdString();
        std::istringstream par_in(read_all(QString::fromStdString(par_path)));
        const ModelDefinition definition = parse_parameter_file(par_in, par_path);
        const std::string estimates = read_all(estimates_path);
        std::istringstream est_in(estimates);
        const CovarianceSet estimated =
            apply_statements(definition, read_covariance_statements(est_in, estimates_path.toStdString()), estimates_path.toStdString());
        text = QString::fromStdString(estimates);
        print_out(QString());
        // Printed before the convergence test, so the values can be seen even when they are then
        // refused.
        print_table(definition, covariances_of(definition), estimated, read_comments(text));
        // Only the first line decides. A file without the expected title counts as not converged
        // as well, so an unfamiliar text is never applied.
        if (!text.startsWith(QLatin1String("# REML estimates")) || text.section(QLatin1Char('\n'), 0, 0).contains(QLatin1String("NOT converged"))) {
            print_out(QStringLiteral("ERROR: the REML iterations did not converge; wombat.par left as it is"));
            sink.failed_completion();
            return EXIT_FAILED;
        }
    } catch (const std::exception &e) {
        print_out(QStringLiteral("ERROR: ") + QString::fromUtf8(e.what()));
        sink.failed_completion();
        return EXIT_FAILED;
    }
    if (!apply)
        return EXIT_OK;
    // The REML run ended well; a refusal now must not leave its success line the last word.
    if (!apply_estimates(base, run_name, text, estimates_shown, accept_bounds)) {
        sink.failed_completion();
        return EXIT_FAILED;
    }
    // Parameters and solutions always match: the run is solved again with the new file.
    if (!run_solver(runner, sink, run_folder, run_folder, {},
                    QStringLiteral("WOMBAT solve with the applied estimates (%1)").arg(shown))) {
        // By now wombat.par holds the new estimates and is not put back, so a failed solve leaves
        // solutions that belong to the old parameters. That is why the message names the task to
        // run again.
        print_out(QStringLiteral("ERROR: %1 was not solved again with the new wombat.par, so task 5 will refuse its "
                                 "solutions — run task %2 again")
                      .arg(shown)
                      .arg(task));
        return EXIT_FAILED;
    }
    return EXIT_OK;
}

} // namespace quellin
