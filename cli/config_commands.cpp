/*
 * Carries out the commands that change or show stored configuration: the login, the settings, the
 * service keys and the access code. Each run_ function first checks the shape of its words and
 * answers a wrong one through usage_error with EXIT_USAGE. Secrets are then read by prompt or from
 * standard input, not taken from the arguments, and checked before anything is stored. Problems
 * found after the command line was accepted go through failed and give EXIT_FAILED. The login
 * password and the access code are stored as hashes.
 */
#include "cli/config_commands.h"

#include "cli/cli_output.h"
#include "cli/secret_input.h"
#include "core/secrets.h"
#include "core/settings.h"

namespace quellin {

namespace {
// For a command line that cannot be carried out as written; failed() below is for one that was
// understood but did not succeed.
int usage_error(const QString &message)
{
    print_err(QStringLiteral("quellin-cli: ") + message);
    print_err(QStringLiteral("Try 'quellin-cli --help'."));
    return EXIT_USAGE;
}

int failed(const QString &message)
{
    print_err(QStringLiteral("quellin-cli: ") + message);
    return EXIT_FAILED;
}

// "--user NAME" or "--user=NAME" as the only words after the action.
std::optional<QString> user_option(const QStringList &rest)
{
    if (rest.size() == 2 && rest[0] == QLatin1String("--user"))
        return rest[1];
    // "--user=" is 7 characters long, so "--user=anna" gives "anna". Extra words change the size
    // of the list and give nullopt.
    if (rest.size() == 1 && rest[0].startsWith(QLatin1String("--user=")))
        return rest[0].mid(7);
    return std::nullopt;
}

int login_set(const QString &user)
{
    // Checked before the password prompt, so a bad name costs the user no typing.
    if (user.isEmpty() || user.contains(QLatin1Char('\n')) || user.contains(QLatin1Char('\r')))
        return usage_error(QStringLiteral("the user name must be one non-empty line"));
    QString error;
    const auto password = read_new_secret(QStringLiteral("Password for %1: ").arg(user), &error);
    if (!password)
        return failed(error);
    if (password->isEmpty())
        print_err(QStringLiteral("warning: the password is empty"));
    Settings().set_login(user, hash_password(*password));
    print_out(QStringLiteral("Login saved for user %1.").arg(user));
    return EXIT_OK;
}

int login_check(const QString &user)
{
    // Without a stored hash there is nothing to compare with, so this is reported before a
    // password is asked for.
    if (Settings().login_password_hash().isEmpty())
        return failed(QStringLiteral("no login is configured (use: quellin-cli login set --user NAME)"));
    const auto password = read_secret(QStringLiteral("Password for %1: ").arg(user));
    if (password && verify_login(user, *password)) {
        print_out(QStringLiteral("Login accepted."));
        return EXIT_OK;
    }
    // A wrong name, a wrong password and input that ended early share this answer, which does not
    // tell which of them it was.
    print_out(QStringLiteral("Invalid username or password."));
    return EXIT_FAILED;
}
} // namespace

int run_login_command(const QStringList &args)
{
    // mid(1) of an empty list is an empty list, so this may run before the isEmpty test. The uses
    // of args[0] below must stay after that test.
    const auto user = user_option(args.mid(1));
    if (args.isEmpty() || !user)
        return usage_error(QStringLiteral("usage: login set|check --user NAME"));
    if (args[0] == QLatin1String("set"))
        return login_set(*user);
    if (args[0] == QLatin1String("check"))
        return login_check(*user);
    return usage_error(QStringLiteral("unknown login action: %1").arg(args[0]));
}

int run_settings_command(const QStringList &args)
{
    // value(0) gives an empty string when there are no words, which matches no action and falls
    // through to the usage line.
    const QString action = args.value(0);
    Settings settings;
    if (action == QLatin1String("list") && args.size() == 1) {
        // The value is dereferenced unchecked: value_of must return one for every name in
        // public_names.
        for (const QString &name : Settings::public_names())
            print_out(name + QLatin1Char('=') + *settings.value_of(name));
        return EXIT_OK;
    }
    if (action == QLatin1String("get") && args.size() == 2) {
        const auto value = settings.value_of(args[1]);
        if (!value)
            return usage_error(QStringLiteral("unknown setting: %1 (known: %2)")
                                   .arg(args[1], Settings::public_names().join(QStringLiteral(", "))));
        print_out(*value);
        return EXIT_OK;
    }
    if (action == QLatin1String("set") && args.size() == 3) {
        if (!Settings::public_names().contains(args[1]))
            return usage_error(QStringLiteral("unknown setting: %1 (known: %2)")
                                   .arg(args[1], Settings::public_names().join(QStringLiteral(", "))));
        // set_value reports a refusal as text; an empty text means the value was accepted.
        const QString error = settings.set_value(args[1], args[2]);
        return error.isEmpty() ? EXIT_OK : failed(error);
    }
    return usage_error(QStringLiteral("usage: settings list | get KEY | set KEY VALUE"));
}

int run_secret_command(const QStringList &args)
{
    // The only names accepted. The usage line is built from the same list, so a name added here
    // shows up there as well.
    const QStringList names{QLatin1String(ANTHROPIC_API_KEY_NAME), QLatin1String(VELMORA_API_KEY_NAME)};
    if (args.size() != 2 || args[0] != QLatin1String("set") || !names.contains(args[1]))
        return usage_error(QStringLiteral("usage: secret set %1").arg(names.join(QLatin1Char('|'))));
    const QString &name = args[1];
    QString error;
    const auto raw = read_new_secret(QStringLiteral("Value for %1: ").arg(name), &error);
    if (!raw)
        return failed(error);
    // Blanks and line ends around a pasted key are dropped here, because read_new_secret keeps the
    // text as typed.
    const QString value = raw->trimmed();
    if (value.isEmpty())
        return failed(QStringLiteral("%1: the value is empty; nothing was changed").arg(name));
    if (name == QLatin1String(VELMORA_API_KEY_NAME) && !is_valid_velmora_api_key(value))
        return failed(QStringLiteral("%1 must be 64 letters, digits, '-' or '_'; nothing was changed").arg(name));
    // The checks above must stay ahead of this call, since their messages promise that nothing was
    // changed.
    const ServiceKeyStore store = store_service_key(name, value);
    print_out(QStringLiteral("%1 stored.").arg(name));
    if (store == ServiceKeyStore::OwnerOnlyFile)
        print_err(QStringLiteral("note: ") + service_key_file_note(name));
    // A variable holding only blanks counts as not set. The key has been stored either way, so
    // this is a note and the status stays EXIT_OK.
    if (name == QLatin1String(ANTHROPIC_API_KEY_NAME) && !qEnvironmentVariable("ANTHROPIC_API_KEY").trimmed().isEmpty())
        print_err(QStringLiteral("note: ANTHROPIC_API_KEY is set in the environment and takes precedence"));
    return EXIT_OK;
}

int run_access_code_command(const QStringList &args)
{
    // Comparing the whole list refuses both a missing action and extra words.
    if (args != QStringList{QStringLiteral("set")})
        return usage_error(QStringLiteral("usage: access-code set"));
    QString error;
    const auto raw = read_new_secret(QStringLiteral("Access code (4 digits): "), &error);
    if (!raw)
        return failed(error);
    // The trimmed text is both checked and hashed: " 1234 " is saved as the code 1234.
    const QString code = raw->trimmed();
    if (!is_valid_access_code(code))
        return failed(QStringLiteral("the access code must be four decimal digits; nothing was changed"));
    Settings().set_access_code_hash(hash_password(code));
    print_out(QStringLiteral("Access code saved."));
    return EXIT_OK;
}

} // namespace quellin
