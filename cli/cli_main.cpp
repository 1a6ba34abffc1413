/*
 * Turns a command line into one call of a command function and hands that function's result back
 * as the exit status. Leading options are taken off first, then help requests are answered, then
 * the working folder is settled, and only then is the command looked up by name. Normal text and
 * help go to standard output, while complaints go to the error stream together with a status for
 * bad usage. Exceptions thrown by a command are caught here and become a message and a failure
 * status.
 */
#include "cli/cli_main.h"

#include "cli/cli_output.h"
#include "cli/cmd_estimate.h"
#include "cli/cmd_inbreeding.h"
#include "cli/cmd_simulate.h"
#include "cli/config_commands.h"
#include "cli/task_command.h"
#include "core/base_path.h"
#include "core/build_info.h"
#include "core/settings.h"

#include <QCoreApplication>
#include <exception>

namespace quellin {

// Serves both as the answer to a help request and as the text after a usage error. It also states
// the commands' exit statuses and defaults, so a change to those has to be repeated here.
QString cli_usage_text()
{
    return QStringLiteral(
        "Usage: quellin-cli [--base DIR] COMMAND ...\n"
        "\n"
        "Commands:\n"
        "  task N [--upload] [--yes] [--access-code CODE]\n"
        "      Run evaluation task N (0-5) in the working folder and print the lines the\n"
        "      desktop console shows. --access-code (task 0) unlocks the AI diagnosis;\n"
        "      give \"-\" to type it without echo. --upload (task 5) sends the results to\n"
        "      Velmora, asking first unless --yes is given.\n"
        "      Exit status: 0 the task succeeded; 1 it failed (a line reports an ERROR,\n"
        "      the solver ended with a non-zero status, or an upload asked for with\n"
        "      --upload failed or was refused); 2 bad usage or a task that opens a window\n"
        "      (6-12); 3 task not available in this version; 4 task 0 only: the verdict\n"
        "      is \"Analysis BLOCKED\" (critical findings).\n"
        "  estimate N [--apply [--accept-bounds]] [--rounds R] [--max-memory SIZE]\n"
        "           [--method direct|stochastic]\n"
        "      N = 2, 3 or 4: estimate the run folder's (co)variance components by REML\n"
        "      from the data of task N's last run, in its folder estimate/ (the run's\n"
        "      solutions stay as they are), and show them beside the parameter file's.\n"
        "      --apply checks the estimates, keeps the old wombat.par in\n"
        "      wombat/backups/RUN/, writes the estimates into wombat.par and solves the run\n"
        "      again; a component held at the boundary is applied only with --accept-bounds.\n"
        "      --max-memory SIZE (e.g. 8G, 4096M): memory the run may use (default: the\n"
        "      smaller of 8 GiB and 3/4 of the machine's); --method forces the direct or the\n"
        "      stochastic REML (default: direct when it fits in that memory).\n"
        "      Exit status: 0 converged, 1 failed, did not converge or refused, 2 bad usage.\n"
        "  simulate ...\n"
        "      Write a simulated herd (see: quellin-cli simulate --help).\n"
        "  inbreeding --pedigree FILE ... --out FILE | --plan FILE\n"
        "      Kinship of boar x sow pairs and the mating plan (see: quellin-cli inbreeding --help).\n"
        "  login set --user NAME\n"
        "      Set the login user and password. The password is read without echo from a\n"
        "      terminal (asked twice) or as one line of standard input.\n"
        "  login check --user NAME\n"
        "      Read a password as above; exit 0 when user and password match, else 1.\n"
        "  settings list | get KEY | set KEY VALUE\n"
        "      KEY: support-contact, anthropic-base-url, velmora-api-host, velmora-web-host,\n"
        "      working-folder (used when no \"wombat\" folder lies above the program, as for\n"
        "      an installed program; an existing folder).\n"
        "  secret set anthropic-api-key|velmora-api-key\n"
        "      Store a service key, read like the password; it is never printed.\n"
        "      $ANTHROPIC_API_KEY, when set, takes precedence over the stored key.\n"
        "  access-code set\n"
        "      Set the four-digit access code of the AI diagnosis, read like the password.\n"
        "\n"
        "Options:\n"
        "  --base DIR   working folder; default: the program's folder or the nearest of its\n"
        "               four ancestors holding a \"wombat\" folder, else the working-folder\n"
        "               setting\n"
        "  -h, --help   show this text\n"
        "  --version    show the version\n"
        "\n"
        "Settings are kept in $QUELLIN_CONFIG_DIR when set, else in the per-user\n"
        "configuration folder.");
}

namespace {
// Compares the name exactly, including case, and passes on the arguments that follow it. Only
// task, estimate and inbreeding receive the working folder; the others work without it. A new
// command needs a branch here and an entry in the usage text.
int dispatch(const QString &command, const QStringList &rest, const QString &base)
{
    if (command == QLatin1String("task"))
        return run_task_command(rest, base);
    if (command == QLatin1String("estimate"))
        return run_estimate_command(rest, base);
    if (command == QLatin1String("simulate"))
        return run_simulate_command(rest);
    if (command == QLatin1String("inbreeding"))
        return run_inbreeding_command(rest, base);
    if (command == QLatin1String("login"))
        return run_login_command(rest);
    if (command == QLatin1String("settings"))
        return run_settings_command(rest);
    if (command == QLatin1String("secret"))
        return run_secret_command(rest);
    if (command == QLatin1String("access-code"))
        return run_access_code_command(rest);
    // Reached when no branch matched, so the name is shown before the usage text to make a typing
    // error easy to spot.
    print_err(QStringLiteral("quellin-cli: unknown command: %1\n").arg(command) + cli_usage_text());
    return EXIT_USAGE;
}
} // namespace

// Expects the arguments without the program's name, since the first word that is not an option is
// taken as the command.
int run_cli(const QStringList &args)
{
    QStringList rest = args;
    QString base;
    // Handles only options placed before the command. The loop ends at the first word without a
    // dash, so in "--base DIR task 5 --yes" the last option stays in the list for the task command
    // to read.
    while (!rest.isEmpty() && rest.first().startsWith(QLatin1Char('-'))) {
        const QString option = rest.takeFirst();
        if (option == QLatin1String("-h") || option == QLatin1String("--help")) {
            print_out(cli_usage_text());
            return EXIT_OK;
        }
        if (option == QLatin1String("--version")) {
            print_out(QStringLiteral("quellin-cli ") + QString::fromStdString(build_version_text()));
            return EXIT_OK;
        }
        // The value is a separate word here, so one must remain. A closing --base with nothing
        // after it falls through to the unknown option branch.
        if (option == QLatin1String("--base") && !rest.isEmpty()) {
            base = rest.takeFirst();
        } else if (option.startsWith(QLatin1String("--base="))) {
            // Seven is the length of "--base=", so "--base=/data" yields "/data". An empty value
            // leaves the folder unset and the default below applies.
            base = option.mid(7);
        } else {
            print_err(QStringLiteral("quellin-cli: unknown option: %1\n").arg(option) + cli_usage_text());
            return EXIT_USAGE;
        }
    }
    if (rest.isEmpty()) {
        print_err(cli_usage_text());
        return EXIT_USAGE;
    }
    // Commands without a help text of their own are described by the whole text.
    const bool own_help = rest.first() == QLatin1String("simulate") || rest.first() == QLatin1String("inbreeding");
    // The search starts after the command's name and looks at all its arguments, so a help option
    // wins wherever it stands and the command is not run. The two commands with their own help get
    // the option passed through.
    if (!own_help && (rest.mid(1).contains(QStringLiteral("--help")) || rest.mid(1).contains(QStringLiteral("-h")))) {
        print_out(cli_usage_text());
        return EXIT_OK;
    }
    // The default is worked out only when no folder was given, and after the help and usage exits,
    // which therefore never read the settings.
    if (base.isEmpty())
        base = default_base_path(QCoreApplication::applicationDirPath(), Settings().working_folder());
    // Commands may report failure by throwing; this turns the exception's text into an error line
    // and the failed status instead of ending the program abruptly.
    try {
        return dispatch(rest.first(), rest.mid(1), base);
    } catch (const std::exception &e) {
        print_err(QStringLiteral("quellin-cli: ") + QString::fromUtf8(e.what()));
        return EXIT_FAILED;
    }
}

} // namespace quellin
