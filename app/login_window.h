#pragma once
#include "app/command_page.h"

#include <QPoint>
#include <QPointer>
#include <QWidget>

class QLineEdit;
class QPushButton;

namespace quellin {

// What a failed sign-in says: the usual warning, or, while no login has been set on this
// account yet, how to set one (a fresh installation has none).
QString login_failed_text();

// The frameless sign-in card shown at start-up; a successful login opens the console.
class LoginWindow : public QWidget {
    Q_OBJECT
public:
    explicit LoginWindow(const QString &base_path, QWidget *parent = nullptr);

    void login();
    void center_on_screen();

    QLineEdit *user_field() const { return user_field_; }
    QLineEdit *password_field() const { return password_field_; }
    QPushButton *sign_in_button() const { return sign_in_; }
    // The console opened by the last successful login.
    CommandPage *console() const { return console_; }

protected:
    // Tells the user that the login failed (`text` says why); the window stays as it is.
    virtual void show_login_failed(const QString &text);
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    void _build_card();

    QString base_path_;
    QLineEdit *user_field_ = nullptr;
    QLineEdit *password_field_ = nullptr;
    QPushButton *sign_in_ = nullptr;
    QPointer<CommandPage> console_;
    QPoint drag_anchor_;
};

} // namespace quellin
