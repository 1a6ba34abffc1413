/*
 * Checks password hashing, the format rules for codes and keys, and the storage of login and
 * service keys. Hashes are salted, so a password is checked through verify_password and not by
 * comparing hash texts. The ConfiguredSecrets tests first store values through Settings or
 * store_service_key; the verify and read functions then look them up themselves. Passwords are
 * compared untrimmed, whereas access codes and service keys lose surrounding blanks.
 */
#include "core/secrets.h"
#include "core/settings.h"

#include "test_settings_env.h"

#include <QFile>
#include <QFileInfo>

using namespace quellin;

namespace {

TEST(PasswordHash, ComparesExactlyAsTyped)
{
    const QString set = QStringLiteral("Tr0ub4dor &3");
    const QString hash = hash_password(set);
    EXPECT_TRUE(hash.startsWith(QStringLiteral("$argon2id$")));
    EXPECT_FALSE(hash.contains(set));
    EXPECT_NE(hash, hash_password(set)) << "hashes must be salted";

    // Case, a leading blank and a trailing blank each make a different password; nothing is
    // normalised before comparison.
    const struct {
        const char *typed;
        bool passes;
    } cases[] = {
        {"Tr0ub4dor &3", true}, {"tr0ub4dor &3", false}, {"Tr0ub4dor &3 ", false},
        {" Tr0ub4dor &3", false}, {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(verify_password(QString::fromUtf8(c.typed), hash), c.passes) << '"' << c.typed << '"';
}

TEST(PasswordHash, EmptyPasswordAndBrokenHashes)
{
    // An empty password is a real one with a hash of its own, distinct from having no hash at all,
    // which matches nothing.
    const QString empty = hash_password(QString());
    EXPECT_TRUE(verify_password(QString(), empty));
    EXPECT_FALSE(verify_password(QStringLiteral(" "), empty));

    const QString korean = hash_password(QStringLiteral("비밀번호"));
    EXPECT_TRUE(verify_password(QStringLiteral("비밀번호"), korean));

    // A login that was never configured (empty hash) or a damaged one never matches.
    EXPECT_FALSE(verify_password(QString(), QString()));
    EXPECT_FALSE(verify_password(QStringLiteral("x"), QStringLiteral("x")));
    // Cutting four characters from the end leaves a string that still begins like a hash but must
    // be refused.
    EXPECT_FALSE(verify_password(QStringLiteral("Tr0ub4dor &3"), empty.left(empty.size() - 4)));
}

TEST(AccessCode, FourAsciiDigits)
{
    // Two rows catch common shortcuts: a regular expression ending in $ can accept a trailing
    // newline, and a Unicode digit test accepts the four Arabic-Indic digits.
    const struct {
        const char *code;
        bool valid;
    } cases[] = {{"0427", true}, {"123", false}, {"12345", false}, {"12a4", false},
                 {"1234\n", false}, {"\u0661\u0662\u0663\u0664", false}, {"", false}};
    for (const auto &c : cases)
        EXPECT_EQ(is_valid_access_code(QString::fromUtf8(c.code)), c.valid) << c.code;
}

TEST(VelmoraKey, SixtyFourTokenCharacters)
{
    // 62 letters plus the two permitted punctuation marks make 64 characters.
    const QString good = QString(62, QLatin1Char('a')) + QStringLiteral("-_");
    EXPECT_TRUE(is_valid_velmora_api_key(good));
    EXPECT_FALSE(is_valid_velmora_api_key(good.left(63)));
    EXPECT_FALSE(is_valid_velmora_api_key(good + QLatin1Char('x')));
    // The length is right here, so the plus sign alone causes the refusal.
    EXPECT_FALSE(is_valid_velmora_api_key(good.left(63) + QLatin1Char('+')));
}

using ConfiguredSecrets = ConfigDirTest;

TEST_F(ConfiguredSecrets, LoginAndAccessCodeAgainstStoredHashes)
{
    // With nothing stored, even an empty name and password must fail, or an unconfigured setup
    // would let anyone in.
    EXPECT_FALSE(verify_login(QString(), QString())) << "no login configured";
    Settings().set_login(QStringLiteral("alice"), hash_password(QStringLiteral("pw")));
    EXPECT_TRUE(verify_login(QStringLiteral("alice"), QStringLiteral("pw")));
    // The user name is matched as strictly as the password, including case and trailing blanks.
    EXPECT_FALSE(verify_login(QStringLiteral("Alice"), QStringLiteral("pw")));
    EXPECT_FALSE(verify_login(QStringLiteral("alice "), QStringLiteral("pw")));
    EXPECT_FALSE(verify_login(QStringLiteral("alice"), QStringLiteral("pw ")));

    // No code is stored yet, so a well-formed one is still refused.
    EXPECT_FALSE(verify_access_code(QStringLiteral("0427")));
    Settings().set_access_code_hash(hash_password(QStringLiteral("0427")));
    EXPECT_TRUE(verify_access_code(QStringLiteral(" 0427 "))); // the dialog trims what was entered
    EXPECT_FALSE(verify_access_code(QStringLiteral("0428")));
}

TEST_F(ConfiguredSecrets, ServiceKeysRoundTripThroughAProtectedStore)
{
    const QByteArray old_env = qgetenv("ANTHROPIC_API_KEY");
    // An unset variable and an empty one both read as an empty array, so this flag is needed to
    // restore the right state at the end. The variable is then cleared because it would hide the
    // stored key.
    const bool had_env = qEnvironmentVariableIsSet("ANTHROPIC_API_KEY");
    qunsetenv("ANTHROPIC_API_KEY");

    EXPECT_FALSE(read_service_key(QString::fromLatin1(VELMORA_API_KEY_NAME)));
    const QString key = QString(64, QLatin1Char('k'));
    // The blanks and the newline around the key must be gone when it is read back, as happens with
    // pasted text.
    store_service_key(QString::fromLatin1(VELMORA_API_KEY_NAME), QStringLiteral("  ") + key + QStringLiteral("\n"));
    store_service_key(QString::fromLatin1(ANTHROPIC_API_KEY_NAME), QStringLiteral("sk-stored"));
    EXPECT_EQ(read_service_key(QString::fromLatin1(VELMORA_API_KEY_NAME)), key);
    EXPECT_EQ(read_service_key(QString::fromLatin1(ANTHROPIC_API_KEY_NAME)), QStringLiteral("sk-stored"));
    // The keyring was asked through its plugin, which loaded.
    EXPECT_EQ(keyring_plugin_problem().toStdString(), "");

    // The environment wins for the Anthropic key, trimmed; a blank one is ignored.
    qputenv("ANTHROPIC_API_KEY", "  sk-from-env \n");
    EXPECT_EQ(read_service_key(QString::fromLatin1(ANTHROPIC_API_KEY_NAME)), QStringLiteral("sk-from-env"));
    // The variable overrides just the Anthropic key; the other name still comes from the store.
    EXPECT_EQ(read_service_key(QString::fromLatin1(VELMORA_API_KEY_NAME)), key);
    qputenv("ANTHROPIC_API_KEY", "   ");
    EXPECT_EQ(read_service_key(QString::fromLatin1(ANTHROPIC_API_KEY_NAME)), QStringLiteral("sk-stored"));

    // Never in the plain settings file, which exists once any setting is made.
    Settings().set_velmora_api_host(QStringLiteral("hub.example.org"));
    QFile ini(Settings::file_path());
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly)) << Settings::file_path().toStdString();
    const QByteArray ini_bytes = ini.readAll();
    // Finding the host shows that this is the file the settings were written to; without it, the
    // two absence checks below could pass on an unrelated file.
    EXPECT_TRUE(ini_bytes.contains("hub.example.org"));
    EXPECT_FALSE(ini_bytes.contains(key.toUtf8()));
    EXPECT_FALSE(ini_bytes.contains("sk-stored"));
    // Without a session bus no keyring can answer: the owner-only file holds the keys.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        ASSERT_TRUE(QFileInfo::exists(service_key_file_path()));
        // Compared for equality and not with a mask, so one extra permission bit fails the test.
        EXPECT_EQ(mode_bits(service_key_file_path()), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        EXPECT_TRUE(service_key_file_path().startsWith(config_));
    }

    // Puts the environment back, since later tests share this process.
    if (had_env)
        qputenv("ANTHROPIC_API_KEY", old_env);
    else
        qunsetenv("ANTHROPIC_API_KEY");
}
} // namespace
