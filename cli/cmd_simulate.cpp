/*
 * Runs the herd simulation from the command line. run_simulate_command hands the words to parse,
 * which returns either checked options or nothing plus an error text; that text is printed with
 * the usage and the status is EXIT_USAGE. A help request is answered before a simulation starts.
 * Otherwise simulate_herd gets the output folder and the options, and the summary it returns goes
 * to print_summary. An exception derived from std::exception ends as one error line and
 * EXIT_FAILED.
 */
#include "cli/cmd_simulate.h"

#include "cli/cli_output.h"
#include "core/number_format.h"
#include "simulation/simulate_herd.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <exception>
#include <optional>

namespace quellin {

namespace {

// The places %1 to %5 are filled by usage() with the limits. Another percent sign followed by a
// digit would be taken as a place too.
const QString USAGE = QStringLiteral(
    "usage: quellin-cli simulate --out DIR [--sows N] [--generations G] [--seed S]\n"
    "  Writes a simulated nucleus herd of the breeds D, L and Y into DIR: pedi.csv, growth.csv,\n"
    "  farrow.csv, truth.csv (true breeding values), simulation_parameters.json and the WOMBAT\n"
    "  run folders with their wombat.par. The same options give the same files, byte for byte.\n"
    "  The herd holds no solver: the one installed with the programs runs it.\n"
    "  --sows N         sows of the three breeds together, %1 to %2 (default 600)\n"
    "  --generations G  years of farrowing, about one generation each, %3 to %4 (default 4);\n"
    "                   sows x generations at most %5\n"
    "  --seed S         seed of the random numbers, 0 to 18446744073709551615 (default 20240917)");

struct ParsedArgs {
    QString out;
    SimulationOptions options;
    bool help = false;
};

// Reads "--name value" and "--name=value" forms; nothing on a bad command line.
std::optional<ParsedArgs> parse(const QStringList &args, QString &error)
{
    ParsedArgs p;
    for (int i = 0; i < args.size(); ++i) {
        QString name = args[i];
        QString value;
        bool has_value = false;
        if (name == QLatin1String("--help") || name == QLatin1String("-h")) {
            // Parsing goes on after a help request, so "--help --bogus" is still refused as an
            // unknown option.
            p.help = true;
            continue;
        }
        // Splits at the first '=': "--sows=600" has it at index 6, giving the name "--sows" and
        // the value "600". Later ones stay in the value, so "--out=a=b" names the folder "a=b".
        const int eq = name.indexOf(QLatin1Char('='));
        if (name.startsWith(QLatin1String("--")) && eq > 0) {
            value = name.mid(eq + 1);
            name = name.left(eq);
            has_value = true;
        } else if (i + 1 < args.size()) {
            // Steps past the value, so the loop does not read it again as an option.
            value = args[++i];
            has_value = true;
        }
        // The number conversions below overwrite ok. A missing value still fails there, because an
        // empty string is no number.
        bool ok = has_value;
        if (name == QLatin1String("--out")) {
            p.out = value;
            ok = ok && !value.isEmpty();
        } else if (name == QLatin1String("--sows")) {
            p.options.sows = value.toInt(&ok);
        } else if (name == QLatin1String("--generations")) {
            p.options.generations = value.toInt(&ok);
        } else if (name == QLatin1String("--seed")) {
            p.options.seed = value.toULongLong(&ok);
        } else {
            error = QStringLiteral("simulate: unknown option %1").arg(name);
            return std::nullopt;
        }
        if (!ok) {
            error = has_value ? QStringLiteral("simulate: bad value for %1: %2").arg(name, value)
                              : QStringLiteral("simulate: %1 needs a value").arg(name);
            return std::nullopt;
        }
    }
    if (!p.help && p.out.isEmpty()) {
        error = QStringLiteral("simulate: --out DIR is required");
        return std::nullopt;
    }
    // Syntax is settled by now; the limits are left to option_problem, where an empty text means
    // no objection. Help skips this check and the one for --out.
    if (const std::string problem = option_problem(p.options); !p.help && !problem.empty()) {
        error = QStringLiteral("simulate: ") + QString::fromStdString(problem);
        return std::nullopt;
    }
    return p;
}

QString usage()
{
    // Each arg() fills the lowest-numbered place left, so the order here must follow the numbering
    // in USAGE.
    return USAGE.arg(MIN_SOWS).arg(MAX_SOWS).arg(MIN_GENERATIONS).arg(MAX_GENERATIONS).arg(MAX_SOW_GENERATIONS);
}

void print_summary(const SimulationSummary &s, const SimulationOptions &o, double seconds)
{
    print_out(QStringLiteral("Simulated herd: %1 sows, %2 generations, seed %3, %4 to %5")
                  .arg(o.sows).arg(o.generations).arg(o.seed).arg(s.first_day, s.export_day));
    print_out(QStringLiteral("  pedi.csv    %1 rows: %2 animals, %3 founders, deepest generation %4")
                  .arg(s.pedigree_rows).arg(s.animals).arg(s.founders).arg(s.deepest_generation));
    print_out(QStringLiteral("  growth.csv  %1 rows").arg(s.growth_rows));
    print_out(QStringLiteral("  farrow.csv  %1 rows (%2 sows)").arg(s.farrow_rows).arg(s.sows));
    print_out(QStringLiteral("  truth.csv   %1 rows").arg(s.animals));
    print_out(QStringLiteral("  deliberate faults: %1, listed in simulation_parameters.json").arg(s.faults.size()));
    // The two-argument arg() fills both places in one pass, so a folder name containing "%2" is
    // printed as it is.
    print_out(QStringLiteral("  files in %1 (%2 s)")
                  .arg(QDir::toNativeSeparators(QFileInfo(s.out_dir).absoluteFilePath()), qfixed(seconds, 1)));
}

} // namespace

int run_simulate_command(const QStringList &args)
{
    QString error;
    const std::optional<ParsedArgs> parsed = parse(args, error);
    if (!parsed) {
        print_err(error);
        print_err(usage());
        return EXIT_USAGE;
    }
    if (parsed->help) {
        print_out(usage());
        return EXIT_OK;
    }
    QElapsedTimer timer;
    timer.start();
    try {
        const SimulationSummary summary = simulate_herd(parsed->out, parsed->options, print_out);
        // The timer counts milliseconds: 2345 becomes 2.345 seconds.
        print_summary(summary, parsed->options, timer.elapsed() / 1000.0);
    } catch (const std::exception &e) {
        print_err(QStringLiteral("simulate: %1").arg(QString::fromUtf8(e.what())));
        return EXIT_FAILED;
    }
    return EXIT_OK;
}

} // namespace quellin
