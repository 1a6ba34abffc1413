/*
 * Asks for a password in one modal dialog and, when it does not match, says so in a second one.
 * _verify_haiku_password drives both: it runs AccessCodeDialog, hands the trimmed text to the
 * caller's check or to verify_access_code, and opens WrongPasswordDialog only after a failed
 * check. Both constructors start with dialog_layout and take their OK button from ok_push_button.
 * The style sheet picks out single widgets by object name, so the names set in the code and the
 * selectors in the sheet have to stay equal.
 */
#include "app/validation_dialogs.h"

#include "core/secrets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quellin {

namespace {
constexpr int ACCESS_DIALOG_WIDTH = 420;
constexpr int WRONG_DIALOG_WIDTH = 360;
constexpr int BUTTON_SPACING = 10;

// Call it once per dialog: constructing the QVBoxLayout with the dialog installs it there, and a
// widget holds only one layout. The dialog owns the result.
QVBoxLayout *dialog_layout(QDialog *dialog)
{
    dialog->setWindowFlags(dialog->windowFlags() & ~Qt::WindowContextHelpButtonHint);
    dialog->setModal(true);
    dialog->setStyleSheet(validation_dialog_sheet());
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(12);
    return layout;
}

// The object name selects the green QPushButton#ok_button rules of the sheet, and the default flag
// lets Enter trigger the button.
QPushButton *ok_push_button(QWidget *parent)
{
    auto *button = new QPushButton(QStringLiteral("OK"), parent);
    button->setObjectName(QStringLiteral("ok_button"));
    button->setDefault(true);
    return button;
}
} // namespace

QString validation_dialog_sheet()
{
    // A selector with an object name outranks one with only a type and a state, so the OK text
    // stays green on hover although QPushButton:hover sets blue.
    return QStringLiteral(
        "QDialog { background-color: #0d1117; color: #c9d1d9;"
        " font-family: Consolas, 'Courier New', monospace; }"
        "QLabel { color: #8b949e; font-size: 10pt; background: transparent;"
        " font-family: Consolas, 'Courier New', monospace; }"
        "QLabel#wrong_password_text { color: #ff3333; }"
        "QLineEdit { background-color: #0a0e14; color: #00ff41; border: 1px solid #1a3a4a;"
        " border-radius: 3px; font-size: 11pt; padding: 4px 6px;"
        " font-family: Consolas, 'Courier New', monospace; }"
        "QLineEdit:focus { border: 1px solid #00d4ff; }"
        "QPushButton { background-color: #0d1117; color: #8b949e; border: 1px solid #1a3a4a;"
        " font-size: 10pt; min-width: 80px; padding: 5px 12px;"
        " font-family: Consolas, 'Courier New', monospace; }"
        "QPushButton:hover { background-color: #161b22; color: #00d4ff; border: 1px solid #00d4ff; }"
        "QPushButton:pressed { background-color: #1a3a4a; }"
        "QPushButton#ok_button { color: #00ff41; }"
        "QPushButton#ok_button:hover { background-color: #0a1a0a; border: 1px solid #00ff41; }"
        "QPushButton#ok_button:pressed { background-color: #1a3a4a; }"
        "QPushButton:disabled { background-color: #0d1117; color: #444d56; border: 1px solid #21262d; }");
}

AccessCodeDialog::AccessCodeDialog(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("AI Diagnostics Password"));
    setFixedWidth(ACCESS_DIALOG_WIDTH);
    QVBoxLayout *layout = dialog_layout(this);

    auto *prompt = new QLabel(QStringLiteral("Enter password to enable Claude Haiku AI diagnostics:"), this);
    prompt->setWordWrap(true);
    layout->addWidget(prompt);

    code_edit = new QLineEdit(this);
    // This masks only the display; text() still returns the typed characters.
    code_edit->setEchoMode(QLineEdit::Password);
    code_edit->setPlaceholderText(QStringLiteral("Password"));
    layout->addWidget(code_edit);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(BUTTON_SPACING);
    buttons->addStretch();
    ok_button = ok_push_button(this);
    cancel_button = new QPushButton(QStringLiteral("Cancel"), this);
    // Buttons in a QDialog are auto-default, so a focused Cancel would take the default role from
    // OK. Switching it off leaves that role with OK.
    cancel_button->setAutoDefault(false);
    buttons->addWidget(ok_button);
    buttons->addWidget(cancel_button);
    layout->addLayout(buttons);

    // accept and reject end exec() with Accepted or Rejected, the result _verify_haiku_password
    // tests.
    connect(ok_button, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_button, &QPushButton::clicked, this, &QDialog::reject);
    connect(code_edit, &QLineEdit::returnPressed, this, &QDialog::accept);
    code_edit->setFocus();
}

QString AccessCodeDialog::entered_code() const { return code_edit->text().trimmed(); }

WrongPasswordDialog::WrongPasswordDialog(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Wrong Password"));
    setFixedWidth(WRONG_DIALOG_WIDTH);
    QVBoxLayout *layout = dialog_layout(this);

    message_label = new QLabel(QStringLiteral("Incorrect password\n— running offline validation only."), this);
    // Without this name the text would get the grey of plain labels instead of the red rule.
    message_label->setObjectName(QStringLiteral("wrong_password_text"));
    message_label->setWordWrap(true);
    layout->addWidget(message_label);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    ok_button = ok_push_button(this);
    buttons->addWidget(ok_button);
    layout->addLayout(buttons);
    connect(ok_button, &QPushButton::clicked, this, &QDialog::accept);
}

bool _verify_haiku_password(QWidget *parent, const AccessCodeCheck &check)
{
    // The dialog lives on the stack of this function, so its line edit can still be read after
    // exec() has closed the window.
    AccessCodeDialog dialog(parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // An empty std::function tests false, so the default argument leads to verify_access_code;
    // calling the empty one would throw.
    const bool matches = check ? check(dialog.entered_code()) : verify_access_code(dialog.entered_code());
    if (matches)
        return true;
    WrongPasswordDialog wrong(parent);
    wrong.exec();
    return false;
}

} // namespace quellin
