/*
 * Starts the built quellin-cli as a child process and judges it by its exit status, its two output
 * streams and the files it leaves. Each test has a fixture with a fresh temporary folder, used as
 * the working folder and as the parent of the configuration folder, so a setting or login stored
 * by one call is there for the next call of the same test. The tests expect 0 for success, 1 for a
 * refused value or failed work, and 2 for a command line that cannot be carried out as written.
 */
#include "evaluation/task_catalog.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
struct CliRun {
    // Stays -1 when the program could not be started or ended in a crash, so a check for 0, 1 or 2
    // fails.
    int exit_code = -1;
    QString out;
    QString err;
};

// Runs quellin-cli with its own configuration folder and `input` on standard input.
class CliTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body. Without it an invalid
    // temporary folder would have an empty path, and config_dir() would become "/config".
    void SetUp() override { ASSERT_TRUE(tmp_.isValid()); }

    // Only named here, not created: the program has to make the folder itself when it first stores
    // something.
    QString config_dir() const { return tmp_.path() + QStringLiteral("/config"); }
    QString work_dir() const { return tmp_.path(); }

    // Runs the program to its end and returns its exit status and both streams. Calls share
    // nothing but the files in the temporary folder, so a sequence such as set, then get, shows
    // what was really stored.
    CliRun cli(const QStringList &args, const QByteArray &input = QByteArray()) const
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUELLIN_CONFIG_DIR"), config_dir());
        // A key exported in the shell that runs the tests must not reach the program, or results
        // could depend on who runs them.
        env.remove(QStringLiteral("ANTHROPIC_API_KEY"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(QUELLIN_BIN_DIR "/quellin-cli"), args);
        if (!p.waitForStarted())
            return {};
        p.write(input);
        // The channel closes once `input` has been written, so the program then sees end of file.
        // With the default empty input, a command that reads standard input gets end of file at
        // once instead of waiting for typing.
        p.closeWriteChannel();
        p.waitForFinished(120000);
        // The exit code means something only after a normal exit, so the exit status is looked at
        // first.
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError())};
    }

    QTemporaryDir tmp_;
};

// --help and --version answer on standard output with status 0, for the program and for
// each command; the help names every command and option.
TEST_F(CliTest, HelpAndVersion)
{
    const CliRun help = cli({"--help"});
    EXPECT_EQ(help.exit_code, 0);
    for (const char *word : {"task N", "--upload", "--yes", "--access-code", "simulate", "inbreeding", "login set",
                             "login check", "settings list", "secret set", "access-code set", "working-folder",
                             "--base DIR", "--version"})
        EXPECT_TRUE(help.out.contains(QLatin1String(word))) << word;
    // Help wins over missing arguments: "login set -h" has no --user and "simulate --help" no
    // options, yet both must succeed.
    for (const QStringList &args : {QStringList{"task", "--help"}, QStringList{"task", "3", "--help"},
                                    QStringList{"simulate", "--help"}, QStringList{"inbreeding", "--help"},
                                    QStringList{"login", "set", "-h"}, QStringList{"settings", "--help"},
                                    QStringList{"secret", "--help"}, QStringList{"access-code", "--help"}}) {
        const QString command = args.join(QLatin1Char(' ')); // for the messages
        const CliRun run = cli(args);
        EXPECT_EQ(run.exit_code, 0) << command.toStdString();
        EXPECT_TRUE(run.out.contains(QStringLiteral("usage"), Qt::CaseInsensitive)) << command.toStdString();
        EXPECT_TRUE(run.err.isEmpty()) << command.toStdString();
    }
    const CliRun version = cli({"--version"});
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_TRUE(version.out.startsWith(QStringLiteral("quellin-cli " QUELLIN_VERSION))) << version.out.toStdString();
}

TEST_F(CliTest, LoginSetStoresOnlyAHashInAnOwnerOnlyFile)
{
    // The capitals and the space matter: the checks further down vary exactly these to show that
    // case and blanks count.
    const QByteArray password = "S3cret Pass";
    ASSERT_EQ(cli({"login", "set", "--user", "alice"}, password + "\n").exit_code, 0);

    QFile ini(config_dir() + QStringLiteral("/quellin.ini"));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    const QByteArray bytes = ini.readAll();
    EXPECT_FALSE(bytes.contains(password));
    // Looks for the first word alone as well, since a password split or escaped at the space would
    // slip past the search for the whole.
    EXPECT_FALSE(bytes.contains("S3cret"));
    EXPECT_TRUE(bytes.contains("alice"));
    // The mask keeps the nine owner, group and other bits. Qt also reports separate bits for the
    // current user, which would make a plain comparison with owner read and write fail.
    EXPECT_EQ(ini.permissions() & (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                   | QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                   | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    // One line end, LF or CR LF, is taken off the typed password and nothing else: the trailing
    // blank in "S3cret Pass " makes it wrong. The user name is compared with case too, so "Alice"
    // is not "alice". An empty line and no input at all are both refused.
    const struct {
        const char *user;
        QByteArray typed;
        int exit_code;
    } checks[] = {
        {"alice", "S3cret Pass\n", 0},   {"alice", "S3cret Pass\r\n", 0}, {"alice", "s3cret pass\n", 1},
        {"alice", "S3cret Pass \n", 1},  {"alice", "\n", 1},              {"Alice", "S3cret Pass\n", 1},
        {"alice", "", 1},
    };
    for (const auto &c : checks)
        EXPECT_EQ(cli({"login", "check", "--user", QString::fromUtf8(c.user)}, c.typed).exit_code, c.exit_code)
            << c.user << " / " << c.typed.toStdString();
}

// An empty line is a password like another: it matches only because it was set, while a single
// blank does not match it.
TEST_F(CliTest, EmptyPasswordIsValidWhenThatIsWhatWasSet)
{
    ASSERT_EQ(cli({"login", "set", "--user", "bob"}, "\n").exit_code, 0);
    EXPECT_EQ(cli({"login", "check", "--user", "bob"}, "\n").exit_code, 0);
    EXPECT_EQ(cli({"login", "check", "--user", "bob"}, " \n").exit_code, 1);
}

TEST_F(CliTest, SettingsSetGetList)
{
    // Nothing has been stored yet, so this is the built-in default.
    EXPECT_EQ(cli({"settings", "get", "anthropic-base-url"}).out, QStringLiteral("https://api.anthropic.com\n"));
    ASSERT_EQ(cli({"settings", "set", "velmora-api-host", "hub.example.com"}).exit_code, 0);
    EXPECT_EQ(cli({"settings", "get", "velmora-api-host"}).out, QStringLiteral("hub.example.com\n"));
    EXPECT_TRUE(cli({"settings", "list"}).out.contains(QStringLiteral("velmora-api-host=hub.example.com\n")));

    // The setting takes a bare host name, so a scheme or a path is refused. The `get` after each
    // refusal shows that the earlier value survives.
    const CliRun bad_value = cli({"settings", "set", "velmora-api-host", "https://hub.example.com/x"});
    EXPECT_EQ(bad_value.exit_code, 1);
    EXPECT_EQ(cli({"settings", "get", "velmora-api-host"}).out, QStringLiteral("hub.example.com\n"));
    const CliRun with_port = cli({"settings", "set", "velmora-api-host", "hub.example.com:8443"});
    EXPECT_EQ(with_port.exit_code, 1);
    EXPECT_TRUE(with_port.err.contains(QStringLiteral("default HTTPS port"))) << with_port.err.toStdString();
    EXPECT_EQ(cli({"settings", "get", "velmora-api-host"}).out, QStringLiteral("hub.example.com\n"));
    // An unknown setting name is wrong usage (2), unlike a bad value for a known name (1).
    EXPECT_EQ(cli({"settings", "get", "password"}).exit_code, 2);
}

TEST_F(CliTest, SecretsAreNeverPrintedAndMustHaveTheirShape)
{
    const QByteArray key(64, 'Z');
    const CliRun ok = cli({"secret", "set", "velmora-api-key"}, key + "\n");
    EXPECT_EQ(ok.exit_code, 0) << ok.err.toStdString();
    // The two streams are joined so that an echo of the key in either one is caught.
    EXPECT_FALSE((ok.out + ok.err).contains(QString::fromLatin1(key)));
    EXPECT_FALSE(cli({"settings", "list"}).out.contains(QString::fromLatin1(key)));

    // One character short of the 64 accepted above. An unknown key name gives 2 instead, as with
    // settings.
    EXPECT_EQ(cli({"secret", "set", "velmora-api-key"}, QByteArray(63, 'Z') + "\n").exit_code, 1);
    EXPECT_EQ(cli({"secret", "set", "other-key"}, "x\n").exit_code, 2);
    // Five digits are refused; four are accepted, also with a leading zero.
    EXPECT_EQ(cli({"access-code", "set"}, "12345\n").exit_code, 1);
    EXPECT_EQ(cli({"access-code", "set"}, "0427\n").exit_code, 0);
}

TEST_F(CliTest, KeyKeptInTheOwnerOnlyFileIsSaidOnceNamingIt)
{
    // No session bus and no display: no keyring can answer.
    const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS"), display = qgetenv("DISPLAY");
    // cli() copies this process's environment at each call, so the variables must be gone before
    // the call. They are put back straight after it, ahead of the checks, for the tests that
    // follow.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qunsetenv("DISPLAY");
    const CliRun run = cli({"secret", "set", "velmora-api-key"}, QByteArray(64, 'k') + "\n");
    if (!bus.isEmpty())
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
    if (!display.isEmpty())
        qputenv("DISPLAY", display);
    EXPECT_EQ(run.exit_code, 0) << run.err.toStdString();
    const QString file = QDir::toNativeSeparators(config_dir() + QStringLiteral("/service_keys.ini"));
    // Comparing the whole of standard error proves that the note comes once and that nothing else
    // is printed there; the confirmation goes to standard output alone.
    EXPECT_EQ(run.err, QStringLiteral("note: no keyring is running, so velmora-api-key is kept in a file only you can read: ")
                           + file + QLatin1Char('\n'));
    EXPECT_EQ(run.out, QStringLiteral("velmora-api-key stored.\n"));
    EXPECT_TRUE(QFile::exists(file));
}

TEST_F(CliTest, TaskExitCodes)
{
    const QString base = QStringLiteral("--base=") + work_dir();

    // Task 7 is turned down as wrong usage, and standard output stays empty.
    const CliRun window = cli({"task", "7", base});
    EXPECT_EQ(window.exit_code, 2);
    EXPECT_TRUE(window.out.isEmpty());

    // No run folders in an empty working folder: the staged task stops with an ERROR line.
    const CliRun staged = cli({"task", "3", base});
    EXPECT_EQ(staged.exit_code, 1);
    EXPECT_TRUE(staged.out.contains(QStringLiteral("ERROR: "))) << staged.out.toStdString();

    // An empty working folder: task 1 fails, reports it as the console does, exits 1.
    const CliRun failed = cli({"--base", work_dir(), "task", "1"});
    EXPECT_EQ(failed.exit_code, 1);
    const QStringList lines = failed.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Must stop the test when it fails, because lines[0] is read next.
    ASSERT_GE(lines.size(), 2) << failed.out.toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("ERROR: "))) << failed.out.toStdString();

    // A task number out of range, an --upload that does not go with task 1, and a working folder
    // that does not exist all count as wrong usage, not as failed tasks.
    EXPECT_EQ(cli({"task", "13", base}).exit_code, 2);
    EXPECT_EQ(cli({"task", "1", "--upload", base}).exit_code, 2);
    EXPECT_EQ(cli({"task", "1", "--base", work_dir() + QStringLiteral("/absent")}).exit_code, 2);
}

// The working folder is empty, so getting status 2 with the option's own message shows that the
// options are judged before missing data is reported. "0G" has the form of a size but is refused
// like a word.
TEST_F(CliTest, EstimateRefusesBadMemoryAndMethodOptions)
{
    const QString base = QStringLiteral("--base=") + work_dir();
    const struct {
        QStringList args;
        const char *message;
    } cases[] = {
        {{"estimate", "3", "--max-memory", "lots"}, "--max-memory needs a size such as 8G or 4096M: lots"},
        {{"estimate", "3", "--max-memory", "0G"}, "--max-memory needs a size such as 8G or 4096M: 0G"},
        {{"estimate", "3", "--method", "fast"}, "--method needs direct or stochastic: fast"},
    };
    for (const auto &c : cases) {
        const CliRun r = cli(c.args + QStringList{base});
        EXPECT_EQ(r.exit_code, 2) << c.message;
        EXPECT_TRUE(r.err.contains(QString::fromLatin1(c.message))) << r.err.toStdString();
    }
}

// Usage after a mistake goes to standard error with a non-zero status; help that was asked for
// goes to standard output with status 0.
TEST_F(CliTest, UnknownCommandGivesUsage)
{
    const CliRun r = cli({"frobnicate"});
    EXPECT_NE(r.exit_code, 0);
    EXPECT_TRUE(r.err.contains(QStringLiteral("Usage: quellin-cli"))) << r.err.toStdString();

    const CliRun help = cli({"--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_TRUE(help.out.contains(QStringLiteral("login set --user NAME")));
}
} // namespace
