#pragma once
#include <QDialog>
#include <QString>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace quellin {

// The dark sheet both dialogs of the AI diagnosis share.
QString validation_dialog_sheet();

// "AI Diagnostics Password": asks for the access code of the AI diagnosis.
class AccessCodeDialog : public QDialog {
    Q_OBJECT
public:
    explicit AccessCodeDialog(QWidget *parent = nullptr);
    QString entered_code() const; // trimmed

    QLineEdit *code_edit = nullptr;
    QPushButton *ok_button = nullptr;
    QPushButton *cancel_button = nullptr;
};

// "Wrong Password": says that the diagnosis is off for this run.
class WrongPasswordDialog : public QDialog {
    Q_OBJECT
public:
    explicit WrongPasswordDialog(QWidget *parent = nullptr);

    QLabel *message_label = nullptr;
    QPushButton *ok_button = nullptr;
};

// Shows the access-code dialog; true only when the entered code passes `check` (by
// default the configured access code). A wrong code shows "Wrong Password" and gives
// false; Cancel or closing gives false without further message.
using AccessCodeCheck = std::function<bool(const QString &)>;
bool _verify_haiku_password(QWidget *parent, const AccessCodeCheck &check = {});

} // namespace quellin
