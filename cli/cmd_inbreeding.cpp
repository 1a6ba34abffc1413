/*
 * Computes the kinship of boar and sow pairs from a pedigree file and writes the pairs, a mating
 * plan or both. parse() turns the arguments into Options, and run() passes them through one
 * InbreedingSession: load the pedigree, load the optional ID lists, compute, then export. Nothing
 * is written until the computation has ended without a warning. Progress goes to stdout and errors
 * to stderr, and the exit status tells bad usage from failed work.
 */
#include "cli/cmd_inbreeding.h"

#include "cli/cli_output.h"
#include "kinship/grid_export.h"
#include "kinship/inbreeding_session.h"

#include <exception>
#include <optional>

namespace quellin {

namespace {

const QString USAGE = QStringLiteral(
    "usage: quellin-cli [--base DIR] inbreeding --pedigree FILE [--boars FILE] [--sows FILE]\n"
    "                   [--julia] [--breed CODE] [--out FILE.csv|.xlsx] [--plan FILE.csv|.xlsx]\n"
    "                   [--max-per-boar N]\n"
    "  Kinship of every boar x sow pair, as the inbreeding calculator computes it.\n"
    "  --pedigree FILE  comma-separated pedigree: Animal, Sire, Dam (a heading row optional)\n"
    "  --boars, --sows  ID lists, one ID per line; default: every sire and dam of the pedigree\n"
    "  --julia          \"0\" is the only unknown-parent code\n"
    "  --breed CODE     only pairs whose sire and dam are of this breed (default: All)\n"
    "  --out FILE       every pair, as \"Export ALL\" writes them\n"
    "  --plan FILE      one boar per sow, as \"Mating Plan\" writes it\n"
    "  --max-per-boar N at most N sows per boar in the plan (default: no limit)\n"
    "  Sire lines come from DIR/ped_maker/results/pedigree/ped.lineage and selection indexes\n"
    "  from DIR/result/selection_list.dat when they exist.\n"
    "  Exit status: 0 done, 1 a file could not be read or written or the depth limit was\n"
    "  reached, 2 bad usage.");

struct Options {
    // An empty string means "not given", which works because parse() refuses empty values.
    QString pedigree, boars, sows, out, plan;
    QString breed = ALL_BREEDS;
    QString max_per_boar_text;
    // 0 means no limit; parse() refuses a typed 0, so it can only come from this default.
    int max_per_boar = 0;
    bool julia = false;
    bool help = false;
};

// Gives either options or an error text, never both. `error` must be empty on entry, because the
// test at the end takes any text in it as a failure.
std::optional<Options> parse(const QStringList &args, QString &error)
{
    Options o;
    for (int i = 0; i < args.size(); ++i) {
        QString name = args[i];
        if (name == QLatin1String("--help") || name == QLatin1String("-h")) {
            o.help = true;
            continue;
        }
        if (name == QLatin1String("--julia")) {
            o.julia = true;
            continue;
        }
        QString value;
        // Splits at the first "=", so "--out=a=b.csv" gives "--out" and "a=b.csv". Without an "="
        // the next argument is the value; if there is none, the value stays empty and is refused
        // below.
        const int eq = name.indexOf(QLatin1Char('='));
        if (name.startsWith(QLatin1String("--")) && eq > 0) {
            value = name.mid(eq + 1);
            name = name.left(eq);
        } else if (i + 1 < args.size()) {
            value = args[++i];
        }
        // Choosing the field first lets every option with a value share one check and one
        // assignment; a null pointer marks an unknown name.
        QString *target = name == QLatin1String("--pedigree") ? &o.pedigree
                          : name == QLatin1String("--boars")  ? &o.boars
                          : name == QLatin1String("--sows")   ? &o.sows
                          : name == QLatin1String("--out")    ? &o.out
                          : name == QLatin1String("--plan")   ? &o.plan
                          : name == QLatin1String("--breed")  ? &o.breed
                          : name == QLatin1String("--max-per-boar") ? &o.max_per_boar_text
                                                              : nullptr;
        if (!target) {
            error = QStringLiteral("inbreeding: unknown option %1").arg(name);
            return std::nullopt;
        }
        if (value.isEmpty()) {
            error = QStringLiteral("inbreeding: %1 needs a value").arg(name);
            return std::nullopt;
        }
        *target = value;
    }
    if (!o.max_per_boar_text.isEmpty()) {
        bool ok = false;
        // toInt() fails on text such as "2x" or "1.5", so a partly numeric value is refused and
        // not cut short.
        o.max_per_boar = o.max_per_boar_text.toInt(&ok);
        if (!ok || o.max_per_boar < 1) {
            error = QStringLiteral("inbreeding: --max-per-boar needs a whole number of at least 1");
            return std::nullopt;
        }
    }
    // --help lifts only the requirement for files. An unknown option beside it has already failed
    // in the loop.
    if (!o.help && o.pedigree.isEmpty())
        error = QStringLiteral("inbreeding: --pedigree FILE is required");
    else if (!o.help && o.out.isEmpty() && o.plan.isEmpty())
        error = QStringLiteral("inbreeding: give --out FILE, --plan FILE or both");
    if (!error.isEmpty())
        return std::nullopt;
    return o;
}

// Judges by the file extension alone and throws, so it has to be called inside the try block of
// run().
void refuse_workbook(const QString &path)
{
    const QString ext = export_extension(path);
    if (ext == QLatin1String("xlsx") || ext == QLatin1String("xls"))
        throw std::runtime_error(QStringLiteral("%1: the command line reads comma-separated text; save the workbook as CSV")
                                     .arg(path)
                                     .toStdString());
}

int run(const Options &o, const QString &base)
{
    InbreedingSession session(base);
    // Set before the session is asked for its null tokens, which both file readers receive.
    session.set_julia(o.julia);
    try {
        refuse_workbook(o.pedigree);
        print_out(session.load_pedigree(read_pedigree_txt(o.pedigree, session.null_tokens(), o.julia)));
        // Boars and sows take the same steps, told apart by the flag. A list that was not given is
        // skipped, and the session keeps what the pedigree gave it.
        for (const auto &[path, boars] : {std::pair{o.boars, true}, std::pair{o.sows, false}}) {
            if (path.isEmpty())
                continue;
            refuse_workbook(path);
            IdListFile list;
            list.ids = read_id_txt(path, session.null_tokens());
            session.clear_id_maps(boars);
            print_out(session.load_ids(boars, std::move(list)));
        }
    } catch (const std::exception &e) {
        print_err(QStringLiteral("Load error: ") + QString::fromUtf8(e.what()));
        return EXIT_FAILED;
    }
    const InbreedingSession::ComputeOutcome outcome = session.compute();
    // An empty status means that nothing was computed, and the warning then holds the reason. A
    // status together with a warning is the separate case handled below.
    if (outcome.status.isEmpty()) {
        print_err(outcome.warning);
        return EXIT_FAILED;
    }
    print_out(outcome.status);
    if (!outcome.warning.isEmpty()) {
        // Pairs past the depth limit have no kinship: written, they would pass for a whole table.
        QStringList kept;
        for (const QString &path : {o.out, o.plan})
            if (!path.isEmpty())
                kept << path;
        print_err(QStringLiteral("ERROR: %1 The pedigree nests too deep to follow (is an animal among its own "
                                 "ancestors?); nothing is written, %2 left as it was")
                      .arg(outcome.warning, kept.join(QStringLiteral(" and "))));
        return EXIT_FAILED;
    }
    const auto pairs = session.computed();
    // The pair table is written before the plan, so a plan that fails still leaves a finished
    // --out file behind, although the status is EXIT_FAILED.
    try {
        if (!o.out.isEmpty()) {
            const std::vector<std::size_t> records = pairs_of_breed(*pairs, o.breed);
            write_pair_export(o.out, *pairs, records, true);
            print_out(QStringLiteral("Saved (%1 rows).").arg(records.size()));
        }
        if (!o.plan.isEmpty()) {
            const MatingPlan plan = make_mating_plan(*pairs, o.breed, read_selection_index(base), o.max_per_boar);
            // An empty plan is not an error: no file is written and the command still ends with
            // EXIT_OK.
            if (plan.rows.empty()) {
                print_out(QStringLiteral("No mating plan could be generated."));
            } else {
                write_mating_plan(o.plan, *pairs, plan);
                print_out(mating_plan_message(plan));
            }
        }
    } catch (const std::exception &e) {
        print_err(QStringLiteral("Save error: ") + QString::fromUtf8(e.what()));
        return EXIT_FAILED;
    }
    return EXIT_OK;
}

} // namespace

int run_inbreeding_command(const QStringList &args, const QString &base)
{
    QString error;
    const std::optional<Options> options = parse(args, error);
    // After an error the usage text goes to stderr, so redirected output stays free of it; asked
    // for with --help, it is the result and goes to stdout.
    if (!options) {
        print_err(error);
        print_err(USAGE);
        return EXIT_USAGE;
    }
    if (options->help) {
        print_out(USAGE);
        return EXIT_OK;
    }
    return run(*options, base);
}

} // namespace quellin
