/*
 * Exercises Settings against a throwaway configuration folder: the fixture points
 * QUELLIN_CONFIG_DIR into a temporary folder before a test starts, so Settings objects built in
 * the test work there. Many checks write through one object and read back through a newly built
 * one, which tests what was stored and not what the writer still holds in memory. set_value
 * reports through its return text: empty means accepted, anything else is the reason for the
 * refusal. The fixture names the configuration folder without creating it, so a test that needs it
 * beforehand must make it.
 */
#include "core/settings.h"

#include "test_settings_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace quellin;

namespace {
constexpr auto OWNER_RW = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
// Entering a folder takes the execute bit, so an owner-only folder needs it while the settings
// file does not.
constexpr auto OWNER_RWX = OWNER_RW | QFileDevice::ExeOwner;

using SettingsTest = ConfigDirTest;

TEST_F(SettingsTest, DefaultsWithoutFileAndReadingCreatesNothing)
{
    // The configuration folder does not exist yet, which lets the last check show that
    // constructing and reading leave the disk untouched.
    const Settings s;
    EXPECT_EQ(Settings::file_path(), config_ + QStringLiteral("/quellin.ini"));
    EXPECT_EQ(s.anthropic_base_url(), QStringLiteral("https://api.anthropic.com"));
    EXPECT_TRUE(s.login_user().isEmpty());
    EXPECT_TRUE(s.login_password_hash().isEmpty());
    EXPECT_TRUE(s.velmora_api_host().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(config_));
}

TEST_F(SettingsTest, WritesPersistToOwnerOnlyFileEvenInAnOpenFolder)
{
    ASSERT_TRUE(QDir().mkpath(config_));
    // Starts from mode 0755, so the owner-only modes checked below must come from the write itself
    // and not from the umask or the way the folder was made.
    QFile::setPermissions(config_, OWNER_RWX | QFileDevice::ReadGroup | QFileDevice::ExeGroup
                                       | QFileDevice::ReadOther | QFileDevice::ExeOther);
    {
        // The inner scope destroys the writer before the second object is built, so the values
        // read below can come only from the file.
        Settings s;
        s.set_support_contact(QStringLiteral("지원 <help@example.com>"));
        s.set_login(QStringLiteral("alice"), QStringLiteral("$argon2id$dummy"));
    }
    const Settings again;
    EXPECT_EQ(again.support_contact(), QStringLiteral("지원 <help@example.com>"));
    EXPECT_EQ(again.login_user(), QStringLiteral("alice"));
    EXPECT_EQ(again.login_password_hash(), QStringLiteral("$argon2id$dummy"));
    // Equality and not a subset test: one leftover group or other bit is enough to fail.
    EXPECT_EQ(mode_bits(Settings::file_path()), OWNER_RW);
    EXPECT_EQ(mode_bits(config_), OWNER_RWX);
}

TEST_F(SettingsTest, SetValueChecksEachPublicSetting)
{
    struct Case {
        const char *name;
        const char *value;
        bool accepted;
    };
    const Case cases[] = {
        {"anthropic-base-url", "https://api.example.com", true},
        {"anthropic-base-url", "http://127.0.0.1:8080", true},
        {"anthropic-base-url", "ftp://api.example.com", false},
        {"anthropic-base-url", "api.example.com", false},
        {"velmora-api-host", "hub.example.com", true},
        {"velmora-api-host", "hub.example.com:8443", false}, // uploads use the default HTTPS port
        {"velmora-web-host", "hub.example.com:443", false},
        {"velmora-web-host", "web-1.example.com", true},
        {"velmora-api-host", "hub.example.com:", false},
        {"velmora-api-host", "hub.example.com?x=1", false},
        {"velmora-api-host", "https://hub.example.com", false},
        {"velmora-web-host", "hub.example.com/path", false},
        {"velmora-web-host", "user@hub.example.com", false},
        {"support-contact", "help@example.com", true},
        {"login-user", "alice", false}, // only through `login set`
        {"no-such-key", "x", false},
    };
    Settings s;
    for (const Case &c : cases) {
        const QString name = QString::fromLatin1(c.name);
        // A name without a value counts as empty both before and after, so the unknown key goes
        // through the same comparison as the rest.
        const QString before = s.value_of(name).value_or(QString());
        const QString error = s.set_value(name, QString::fromUtf8(c.value));
        EXPECT_EQ(error.isEmpty(), c.accepted) << c.name << " = " << c.value << ": " << error.toStdString();
        EXPECT_EQ(s.value_of(name).value_or(QString()),
                  c.accepted ? QString::fromUtf8(c.value) : before)
            << c.name << " = " << c.value;
    }
    EXPECT_EQ(Settings::public_names().size(), 5);
}

TEST_F(SettingsTest, WorkingFolderMustBeAnExistingFolderAndIsKeptAbsolute)
{
    Settings s;
    const QString name = QString::fromLatin1(SETTING_WORKING_FOLDER);
    const QString herd = tmp_.path() + QStringLiteral("/herd");
    ASSERT_TRUE(QDir().mkpath(herd + QStringLiteral("/wombat")));
    // The path herd/wombat/.. names herd itself; reading back plain herd shows that the dot-dot
    // part is resolved before the path is stored.
    EXPECT_TRUE(s.set_value(name, herd + QStringLiteral("/wombat/..")).isEmpty());
    EXPECT_EQ(Settings().working_folder(), herd);
    // A missing folder or a file is refused and the earlier value stays.
    EXPECT_FALSE(s.set_value(name, tmp_.path() + QStringLiteral("/missing")).isEmpty());
    QFile file(tmp_.path() + QStringLiteral("/plain"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // The file was closed but stays on disk, so this path exists and is refused for not being a
    // folder.
    EXPECT_FALSE(s.set_value(name, file.fileName()).isEmpty());
    EXPECT_EQ(Settings().working_folder(), herd);
    // The empty value is exempt from the existing-folder rule: it clears the setting.
    EXPECT_TRUE(s.set_value(name, QString()).isEmpty());
    EXPECT_TRUE(Settings().working_folder().isEmpty());
}

TEST_F(SettingsTest, HostWithAPortIsRefusedSayingWhy)
{
    Settings s;
    const QString port = s.set_value(QStringLiteral("velmora-api-host"), QStringLiteral("hub.example.com:8443"));
    EXPECT_TRUE(port.contains(QStringLiteral("default HTTPS port"))) << port.toStdString();
    EXPECT_TRUE(port.contains(QStringLiteral("hub.example.com"))) << port.toStdString();
    const QString scheme = s.set_value(QStringLiteral("velmora-web-host"), QStringLiteral("https://hub.example.com"));
    EXPECT_TRUE(scheme.contains(QStringLiteral("bare host name"))) << scheme.toStdString();
    // Nothing was configured before, so a refused value that had been stored all the same would
    // show here.
    EXPECT_TRUE(s.velmora_api_host().isEmpty());
    EXPECT_TRUE(s.velmora_web_host().isEmpty());
}

TEST_F(SettingsTest, ClearingTheBaseUrlRestoresTheDefault)
{
    Settings s;
    // A value other than the default has to be stored first, or the final check would hold even if
    // clearing did nothing.
    ASSERT_TRUE(s.set_value(QStringLiteral("anthropic-base-url"), QStringLiteral("http://localhost:9")).isEmpty());
    // Empty is accepted although it is no http or https address: it removes the override, and the
    // getter falls back to the default.
    ASSERT_TRUE(s.set_value(QStringLiteral("anthropic-base-url"), QString()).isEmpty());
    EXPECT_EQ(Settings().anthropic_base_url(), QStringLiteral("https://api.anthropic.com"));
}
} // namespace
