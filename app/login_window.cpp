/*
 * Draws a frameless sign-in card and hands over to the command console once the name and password
 * are accepted. The constructor fixes the window size, builds the card at absolute positions and
 * centres the window. After that, Return in either field or a click on the button leads to
 * login(). A refused login shows a message and leaves the window open, while an accepted one
 * creates and shows the console and then closes this window. The two mouse handlers share
 * drag_anchor_ to move the window, since it has no title bar.
 */
#include "app/login_window.h"

#include "app/command_page.h"
#include "core/secrets.h"
#include "core/settings.h"
#include "common/theme.h"
#include "common/app_logo.h"

#include <QDir>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>

namespace quellin {

namespace {
// The jump between stops 0.072 and 0.073 paints the title strip: on a card 520 pixels high it
// falls just below 37 pixels, which fits the 38 pixel title label. The rules for #card, #close and
// #signin match by object name, so the names set in _build_card() must stay in step with them.
const char CARD_SHEET[] = R"(
QFrame#card {
    border-radius: 14px;
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #024176, stop:0.072 #0369a1,
                                stop:0.073 #0d1f33, stop:1 #081420);
}
QLabel { background: transparent; }
QLineEdit {
    background-color: rgba(255, 255, 255, 6%); border: 1px solid rgba(255, 255, 255, 10%);
    border-radius: 8px; padding: 8px 14px;
    font-family: 'Segoe UI'; font-size: 10pt;
}
QLineEdit:focus { border: 1px solid #0ea5e9; background-color: rgba(255, 255, 255, 8%); }
QPushButton#close {
    font-family: 'Segoe UI'; font-size: 10pt; color: rgba(255, 255, 255, 70%);
    background: transparent; border: none; border-radius: 4px;
}
QPushButton#close:hover { background-color: rgba(255, 255, 255, 15%); color: white; }
QPushButton#signin {
    font-family: 'Segoe UI'; font-size: 11pt; font-weight: 600; color: white;
    background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #024176, stop:1 #0369a1);
    border: none; border-radius: 8px;
}
QPushButton#signin:hover {
    background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #035599, stop:1 #0284c7);
}
QPushButton#signin:pressed { background: #024176; }
)";

QLabel *text_label(QWidget *parent, const QString &text, const QRect &geometry, const QString &sheet,
                   Qt::Alignment align, qreal letter_spacing = 0)
{
    auto *label = new QLabel(text, parent);
    // Plain text keeps Qt from reading markup into the string, so a contact text from the settings
    // shows as it is written.
    label->setTextFormat(Qt::PlainText);
    label->setGeometry(geometry);
    label->setAlignment(align);
    label->setStyleSheet(sheet);
    if (letter_spacing > 0) {
        // The label's own font is copied and only its spacing changed, in pixels; a spacing of 0
        // leaves the font alone.
        QFont font = label->font();
        font.setLetterSpacing(QFont::AbsoluteSpacing, letter_spacing);
        label->setFont(font);
    }
    return label;
}

// Each arg() call fills the lowest marker still left, so the order of the calls must follow %1,
// %2, %3. For example label_sheet(9, 45, false) gives 9pt, no weight rule and white at 45%; the
// last percent sign in the pattern is literal.
QString label_sheet(int point_size, int white_percent, bool semibold)
{
    return QStringLiteral("QLabel { font-family: 'Segoe UI'; font-size: %1pt; %2 color: rgba(255, 255, 255, %3%); }")
        .arg(point_size)
        .arg(semibold ? QStringLiteral("font-weight: 600;") : QString())
        .arg(white_percent);
}

QLineEdit *input_field(QWidget *parent, const QString &placeholder, const QRect &geometry)
{
    auto *field = new QLineEdit(parent);
    field->setPlaceholderText(placeholder);
    field->setGeometry(geometry);
    // Text colours go through the palette: a sheet colour would also fix the placeholder's.
    QPalette palette = field->palette();
    palette.setColor(QPalette::Text, Qt::white);
    // An alpha of 89 out of 255 draws the placeholder at about 35 percent white, so it stands
    // apart from typed text.
    palette.setColor(QPalette::PlaceholderText, QColor(255, 255, 255, 89));
    field->setPalette(palette);
    return field;
}
} // namespace

LoginWindow::LoginWindow(const QString &base_path, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), base_path_(base_path)
{
    setWindowTitle(QStringLiteral("Quellin"));
    // Lets the desktop show through wherever the card does not paint: at its rounded corners and
    // in the margin around it.
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(420, 540);
    _build_card();
    center_on_screen();
}

void LoginWindow::_build_card()
{
    auto *card = new QFrame(this);
    card->setObjectName(QStringLiteral("card"));
    // The 400x520 card inside the 420x540 window leaves 10 pixels on each side, which is the room
    // the drop shadow has. Both sizes have to change together.
    card->setGeometry(10, 10, 400, 520);
    card->setStyleSheet(QString::fromUtf8(CARD_SHEET));
    auto *shadow = new QGraphicsDropShadowEffect(card);
    shadow->setBlurRadius(30);
    shadow->setOffset(0, 4);
    shadow->setColor(QColor(0, 0, 0, 120));
    card->setGraphicsEffect(shadow);

    const auto centred = Qt::AlignHCenter | Qt::AlignVCenter;
    text_label(card, QStringLiteral("Quellin"), {0, 0, 400, 38},
               QStringLiteral("QLabel { font-family: 'Segoe UI'; font-size: 11pt; font-weight: 600; color: white; }"),
               centred);

    auto *close = new QPushButton(QStringLiteral("\u2715"), card);
    close->setObjectName(QStringLiteral("close"));
    close->setGeometry(374, 8, 22, 22);
    close->setCursor(Qt::PointingHandCursor);
    connect(close, &QPushButton::clicked, this, &QWidget::close);

    auto *logo = new QLabel(card);
    logo->setGeometry(125, 55, 150, 130);
    logo->setAlignment(centred);
    const QPixmap pixmap = app_logo(base_path_);
    // Without a logo the label stays empty and nothing else moves, because the positions are
    // absolute. A logo keeps its proportions: one of 300x200 is drawn at 150x100.
    if (!pixmap.isNull())
        logo->setPixmap(pixmap.scaled(150, 130, Qt::KeepAspectRatio, Qt::SmoothTransformation));

    text_label(card, QStringLiteral("Pig Genetic Evaluation System"), {0, 195, 400, 22}, label_sheet(9, 45, false),
               centred, 2);
    auto *divider = new QFrame(card);
    divider->setGeometry(60, 228, 280, 1);
    divider->setStyleSheet(QStringLiteral(
        "QFrame { border: none; background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 transparent,"
        " stop:0.5 rgba(255, 255, 255, 15%), stop:1 transparent); }"));

    text_label(card, QStringLiteral("USERNAME"), {65, 248, 270, 16}, label_sheet(7, 50, true),
               Qt::AlignLeft | Qt::AlignVCenter, 1.5);
    user_field_ = input_field(card, QStringLiteral("Enter your username"), {60, 267, 280, 40});
    text_label(card, QStringLiteral("PASSWORD"), {65, 320, 270, 16}, label_sheet(7, 50, true),
               Qt::AlignLeft | Qt::AlignVCenter, 1.5);
    password_field_ = input_field(card, QStringLiteral("Enter your password"), {60, 339, 280, 40});
    password_field_->setEchoMode(QLineEdit::Password);

    sign_in_ = new QPushButton(QStringLiteral("Sign In"), card);
    sign_in_->setObjectName(QStringLiteral("signin"));
    sign_in_->setGeometry(60, 405, 280, 44);
    sign_in_->setCursor(Qt::PointingHandCursor);
    QFont sign_font = sign_in_->font();
    sign_font.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    sign_in_->setFont(sign_font);

    text_label(card, Settings().support_contact(), {0, 468, 400, 16}, label_sheet(8, 30, false), centred);
    text_label(card, QString::fromUtf8(WATERMARK_TEXT), {0, 488, 400, 14}, label_sheet(7, 18, false), centred);

    // Return in the user name field also tries the login at once; it does not move on to the
    // password field.
    connect(user_field_, &QLineEdit::returnPressed, this, &LoginWindow::login);
    connect(password_field_, &QLineEdit::returnPressed, this, &LoginWindow::login);
    connect(sign_in_, &QPushButton::clicked, this, &LoginWindow::login);
}

// Uses the area left free by task bars and adds its origin, which need not be 0,0. With a free
// area of 1920x1040 at 0,0 the window goes to x = (1920 - 420) / 2 = 750 and y = (1040 - 540) / 2
// = 250.
void LoginWindow::center_on_screen()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
}

void LoginWindow::login()
{
    if (!verify_login(user_field_->text(), password_field_->text())) {
        show_login_failed(login_failed_text());
        return;
    }
    // The console is shown before this window closes, so the program keeps running.
    auto *console = new CommandPage(base_path_);
    // The console has no parent, so it must delete itself on closing. console_ is a QPointer and
    // turns null when that happens, so it does not dangle.
    console->setAttribute(Qt::WA_DeleteOnClose);
    console->show();
    console_ = console;
    close();
}

QString login_failed_text()
{
    // An empty stored hash means that no login was ever set, so no input could succeed; the text
    // then explains the set-up instead of blaming the typing.
    if (Settings().login_password_hash().isEmpty())
        return QStringLiteral("No login is set yet. Set one in a terminal with\n\n"
                              "    quellin-cli login set --user NAME\n\n"
                              "(it asks for the password twice), then sign in with that name and password.");
    return QStringLiteral("Invalid username or password. Please try again.");
}

void LoginWindow::show_login_failed(const QString &text)
{
    // The box is modal: login() goes on only after it is dismissed, with both fields still holding
    // what was typed. The method is virtual, so a subclass can report the failure without a
    // dialog.
    QMessageBox::warning(this, QStringLiteral("Login Failed"), text);
}

void LoginWindow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        drag_anchor_ = event->globalPos();
    QWidget::mousePressEvent(event);
}

void LoginWindow::mouseMoveEvent(QMouseEvent *event)
{
    // Move events report the held buttons in buttons(); button() is empty for them.
    if (event->buttons() & Qt::LeftButton) {
        // Moves by the distance since the last event and then resets the anchor, so steps do not
        // add up twice. With the anchor at (500, 300), the cursor at (512, 295) and the window at
        // (750, 250), the window goes to (762, 245).
        move(pos() + (event->globalPos() - drag_anchor_));
        drag_anchor_ = event->globalPos();
    }
    QWidget::mouseMoveEvent(event);
}

} // namespace quellin
