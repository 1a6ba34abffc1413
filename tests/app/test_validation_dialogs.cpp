// Task 0 in the console: the access-code and "Wrong Password" dialogs and the run itself.
#include "app/command_page.h"
#include "app/validation_dialogs.h"
#include "core/secrets.h"
#include "core/settings.h"
#include "evaluation/data_validation.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

using namespace quellin;

namespace {
// Runs `act` on the next modal dialog once it is shown.
void on_next_dialog(std::function<void(QDialog *)> act)
{
    // The zero timer fires only when an event loop runs, which is the dialog's own loop once it is
    // open. Call this before the code that opens the dialog, as that code blocks. If no modal
    // dialog is up yet, the function arms itself again and keeps trying until one appears; `act`
    // is copied into each timer, so the caller's object may be gone by then.
    QTimer::singleShot(0, [act] {
        QDialog *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog) {
            on_next_dialog(act);
            return;
        }
        act(dialog);
    });
}

// What a dialog showed, copied while it was still open. A title that stays empty means that no
// such dialog came up.
struct Seen {
    QString title;
    int width = 0;
    QString text;
};
} // namespace

TEST(ValidationDialogs, AccessCodeDialogLook)
{
    AccessCodeDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("AI Diagnostics Password"));
    // Read without showing the dialog, so the width must already be set by the constructor.
    EXPECT_EQ(dialog.width(), 420);
    EXPECT_FALSE(dialog.windowFlags().testFlag(Qt::WindowContextHelpButtonHint));
    EXPECT_EQ(dialog.layout()->contentsMargins(), QMargins(24, 20, 24, 20));
    EXPECT_EQ(dialog.layout()->spacing(), 12);
    EXPECT_EQ(dialog.code_edit->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dialog.code_edit->placeholderText(), QStringLiteral("Password"));
    EXPECT_EQ(dialog.ok_button->text(), QStringLiteral("OK"));
    EXPECT_EQ(dialog.cancel_button->text(), QStringLiteral("Cancel"));
    const auto labels = dialog.findChildren<QLabel *>();
    // The prompt has to be the only label; stopping here also keeps first() from being called on
    // an empty list.
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels.first()->text(), QStringLiteral("Enter password to enable Claude Haiku AI diagnostics:"));
    EXPECT_TRUE(labels.first()->wordWrap());
    const QString sheet = dialog.styleSheet();
    for (const char *part : {"#0d1117", "#c9d1d9", "#0a0e14", "#00ff41", "#00d4ff", "#0a1a0a", "min-width: 80px"})
        EXPECT_TRUE(sheet.contains(QLatin1String(part))) << part;

    WrongPasswordDialog wrong;
    EXPECT_EQ(wrong.windowTitle(), QStringLiteral("Wrong Password"));
    EXPECT_EQ(wrong.width(), 360);
    EXPECT_EQ(wrong.message_label->text(), QStringLiteral("Incorrect password\n— running offline validation only."));
    // `sheet` is the style of the access-code dialog, so the red rule for the second dialog's text
    // has to be in that sheet too.
    EXPECT_TRUE(sheet.contains(QStringLiteral("QLabel#wrong_password_text { color: #ff3333; }")));
}

TEST(ValidationDialogs, CodeIsTrimmedAndCheckedWrongCodeShowsSecondDialog)
{
    struct Case {
        const char *name;
        QString typed;
        bool accept_with_enter; // else Cancel
        bool code_ok;
        bool expected;
        bool wrong_dialog;
    };
    const Case cases[] = {
        {"right code with Enter", QStringLiteral(" 1234 "), true, true, true, false},
        {"wrong code", QStringLiteral("9999"), true, false, false, true},
        {"cancel asks nothing more", QStringLiteral("1234"), false, true, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QString checked;
        Seen wrong;
        // Armed before the call below, which does not return until the dialog is closed. Capturing
        // by reference works because the handler runs within this same pass of the loop.
        on_next_dialog([&](QDialog *dialog) {
            auto *ask = qobject_cast<AccessCodeDialog *>(dialog);
            ASSERT_NE(ask, nullptr);
            QTest::keyClicks(ask->code_edit, c.typed);
            if (c.accept_with_enter) {
                // The second handler is armed only where a second dialog is due. Otherwise it
                // would go on polling and grab the first dialog of the next case.
                if (c.wrong_dialog)
                    on_next_dialog([&](QDialog *second) {
                        wrong = {second->windowTitle(), second->width(), QString()};
                        second->accept();
                    });
                QTest::keyClick(ask->code_edit, Qt::Key_Return);
            } else {
                ask->cancel_button->click();
            }
        });
        // The check is passed in, so no stored code is needed: it records what it was given and
        // answers as the case demands.
        const bool result = _verify_haiku_password(nullptr, [&](const QString &code) {
            checked = code;
            return c.code_ok;
        });
        EXPECT_EQ(result, c.expected);
        // " 1234 " must arrive as "1234". After Cancel the record stays empty, although 1234 had
        // been typed.
        EXPECT_EQ(checked, c.accept_with_enter ? c.typed.trimmed() : QString());
        EXPECT_EQ(wrong.title, c.wrong_dialog ? QStringLiteral("Wrong Password") : QString());
    }
}

// Runs task 0 in a real console with temporary settings and an empty working folder. SetUp only
// remembers the API key; each test sets or clears it before it builds its console, and TearDown
// restores the earlier state.
class ConsoleTaskZero : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("QUELLIN_CONFIG_DIR", config_.path().toUtf8());
        had_key_ = qEnvironmentVariableIsSet("ANTHROPIC_API_KEY");
        old_key_ = qgetenv("ANTHROPIC_API_KEY");
    }
    void TearDown() override
    {
        qunsetenv("QUELLIN_CONFIG_DIR");
        if (had_key_)
            qputenv("ANTHROPIC_API_KEY", old_key_);
        else
            qunsetenv("ANTHROPIC_API_KEY");
    }
    // Runs task 0 in a fresh console and waits for the summary line.
    QString run_task_zero(CommandPage &page)
    {
        page.run_script(0);
        // Waits with the event loop running, so the console can go on updating while the task
        // works. After 20 seconds the test is marked as failed, but the text so far is still
        // returned and can appear in later messages.
        const bool done = QTest::qWaitFor([&] { return page.progress_bar->value() == 100; }, 20000);
        EXPECT_TRUE(done);
        return page.cmd_display->toPlainText();
    }

    QTemporaryDir config_;
    QTemporaryDir base_;
    bool had_key_ = false;
    QByteArray old_key_;
};

TEST_F(ConsoleTaskZero, WithoutKeyRunsOfflineWithoutAsking)
{
    qunsetenv("ANTHROPIC_API_KEY");
    CommandPage page(base_.path());
    const QString text = run_task_zero(page);
    // The working folder holds no files, so the missing pedigree and the blocked verdict below are
    // the expected result, not a broken run.
    EXPECT_TRUE(text.contains(QStringLiteral("Data Integrity Validation (Button 0)")));
    EXPECT_TRUE(text.contains(QStringLiteral("🔴 pedi.csv not found — Button 1 cannot run")));
    EXPECT_TRUE(
        text.trimmed().endsWith(QStringLiteral("⚠ Analysis BLOCKED: 2 critical, 4 warnings — review diagnostics above")))
        << text.toStdString();
    // A blocking verdict is no pass: the strip says so, in the warning colour.
    EXPECT_EQ(page.status_label->text(), QStringLiteral("  ⚠ ANALYSIS BLOCKED"));
    EXPECT_TRUE(page.status_label->styleSheet().contains(QStringLiteral("#ffcc00")));
    // Without a key the AI step is passed over in silence: neither its output nor the notice that
    // it is not offered may appear.
    EXPECT_FALSE(text.contains(QStringLiteral("Claude Haiku")));
    EXPECT_FALSE(text.contains(QStringLiteral("AI diagnosis not offered")));
}

TEST_F(ConsoleTaskZero, KeyWithoutConfiguredCodeSaysSoAndWrongCodeRunsOffline)
{
    qputenv("ANTHROPIC_API_KEY", "sk-test-console");
    {
        // A key is set but no access code is stored, so the console must print the notice and ask
        // nothing. No dialog handler is armed for this run.
        CommandPage page(base_.path());
        const QString text = run_task_zero(page);
        EXPECT_TRUE(text.contains(diagnosis_not_offered_line().trimmed()));
        EXPECT_FALSE(text.contains(QStringLiteral("Claude Haiku 분석")));
    }
    // Stored between the two runs, so the console created next finds a code and asks for it. The
    // typed 1357 does not match 2468.
    Settings().set_access_code_hash(hash_password(QStringLiteral("2468")));
    CommandPage page(base_.path());
    Seen wrong;
    on_next_dialog([&](QDialog *dialog) {
        auto *ask = qobject_cast<AccessCodeDialog *>(dialog);
        ASSERT_NE(ask, nullptr);
        QTest::keyClicks(ask->code_edit, QStringLiteral("1357"));
        // Armed before OK is clicked, because the wrong-password dialog opens while
        // run_task_zero() is still under way and would hold up the run until someone closed it.
        on_next_dialog([&](QDialog *second) {
            wrong = {second->windowTitle(), second->width(), QString()};
            second->accept();
        });
        ask->ok_button->click();
    });
    const QString text = run_task_zero(page);
    EXPECT_EQ(wrong.title, QStringLiteral("Wrong Password"));
    // A wrong code gives neither the AI section nor the notice, since a code is configured this
    // time; the offline verdict stays the same as without a key.
    EXPECT_FALSE(text.contains(QStringLiteral("Claude Haiku 분석")));
    EXPECT_FALSE(text.contains(QStringLiteral("AI diagnosis not offered")));
    EXPECT_TRUE(
        text.trimmed().endsWith(QStringLiteral("⚠ Analysis BLOCKED: 2 critical, 4 warnings — review diagnostics above")));
}
