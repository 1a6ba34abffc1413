/*
 * Drives the login window through its fields, the Return key and the sign-in button, and checks
 * what a failed and a successful attempt leave behind. A subclass replaces the failure box with a
 * counter and the last text, so the tests run without a modal dialog to close. The fixture points
 * the settings at a temporary folder; a test that needs a valid login stores one with configure()
 * before it signs in.
 */
#include "app/login_window.h"
#include "core/secrets.h"
#include "core/settings.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace quellin;

namespace {
// Counts failures instead of opening a modal box.
class CountingLogin : public LoginWindow {
public:
    using LoginWindow::LoginWindow;
    int failures = 0;
    QString last_text;

protected:
    void show_login_failed(const QString &text) override
    {
        ++failures;
        last_text = text;
    }
};

// Each test gets its own fixture object and so its own empty config folder. A test that does not
// call configure() therefore runs like a fresh installation with no login set.
class LoginTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Checked first, because the path of an invalid temporary folder must not become the
        // settings location.
        ASSERT_TRUE(config.isValid());
        qputenv("QUELLIN_CONFIG_DIR", config.path().toUtf8());
    }
    void TearDown() override { qunsetenv("QUELLIN_CONFIG_DIR"); }
    void configure() { Settings().set_login(QStringLiteral("Breeder"), hash_password(QStringLiteral("p4ss word"))); }

    QTemporaryDir config;
    QTemporaryDir base;
};
} // namespace

TEST_F(LoginTest, WrongCredentialsWarnAndKeepTheFields)
{
    configure();
    struct Case {
        const char *user;
        const char *password;
    };
    const Case cases[] = {
        {"breeder", "p4ss word"},  // user name differs in case
        {"Breeder ", "p4ss word"}, // trailing blank
        {"Breeder", "p4ss word "},
        {"Breeder", "P4ss word"},
        {"Breeder", ""},
        {"", ""},
    };
    CountingLogin window(base.path());
    // Counts along with the window: after the third case both must be 3, so a case that warns
    // twice or not at all is caught at once.
    int expected = 0;
    for (const Case &c : cases) {
        window.user_field()->setText(QString::fromUtf8(c.user));
        window.password_field()->setText(QString::fromUtf8(c.password));
        window.login();
        EXPECT_EQ(window.failures, ++expected) << c.user << "/" << c.password;
        EXPECT_EQ(window.last_text, QStringLiteral("Invalid username or password. Please try again."));
        EXPECT_EQ(window.console(), nullptr);
        EXPECT_EQ(window.user_field()->text(), QString::fromUtf8(c.user));
        EXPECT_EQ(window.password_field()->text(), QString::fromUtf8(c.password));
    }
}

TEST_F(LoginTest, ReturnInTheUserFieldTriesAtOnceAndNoConfiguredLoginFails)
{
    CountingLogin window(base.path());
    window.show();
    window.user_field()->setText(QStringLiteral("Breeder"));
    // The password field is still empty here. Return must submit directly rather than move on to
    // that field, so exactly one failure is expected.
    QTest::keyClick(window.user_field(), Qt::Key_Return);
    EXPECT_EQ(window.failures, 1);
    EXPECT_TRUE(window.isVisible());
    // A fresh installation: the box says that no login exists yet and how to set one.
    EXPECT_TRUE(window.last_text.startsWith(QStringLiteral("No login is set yet."))) << window.last_text.toStdString();
    EXPECT_TRUE(window.last_text.contains(QStringLiteral("quellin-cli login set --user NAME")));
}

TEST_F(LoginTest, RightCredentialsCloseLoginAndOpenTheConsole)
{
    configure();
    CountingLogin window(base.path());
    window.show();
    window.user_field()->setText(QStringLiteral("Breeder"));
    window.password_field()->setText(QStringLiteral("p4ss word"));
    QTest::mouseClick(window.sign_in_button(), Qt::LeftButton);
    EXPECT_EQ(window.failures, 0);
    EXPECT_FALSE(window.isVisible());
    // ASSERT rather than EXPECT, since the lines below dereference the console.
    ASSERT_NE(window.console(), nullptr);
    EXPECT_TRUE(window.console()->isVisible());
    EXPECT_EQ(window.console()->base_path(), base.path());
    delete window.console();
}
