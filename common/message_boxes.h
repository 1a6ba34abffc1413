#pragma once
#include <QString>
#include <functional>

class QWidget;

namespace quellin {

// The message boxes of the tool windows. Every box goes through one seam so tests can
// record the messages and answer questions without a modal loop.
enum class MessageKind { Information, Warning, Question, Critical };

struct MessageRequest {
    MessageKind kind = MessageKind::Information;
    QString title;
    QString text;
};

// Returns the answer to a question (true = Yes); ignored for the other kinds.
using MessageHandler = std::function<bool(const MessageRequest &)>;

// Replaces the handler (an empty one restores the real boxes); returns the previous one.
MessageHandler set_message_handler(MessageHandler handler);

// Boxes titled APP_TITLE unless another title is given.
void show_information(QWidget *parent, const QString &text, const QString &title = {});
void show_warning(QWidget *parent, const QString &text, const QString &title = {});
// An error box; the tools put the failure text on a second line.
void show_critical(QWidget *parent, const QString &text, const QString &title = {});
// Yes and No buttons; true only for Yes.
bool ask_yes_no(QWidget *parent, const QString &text, const QString &title = {});

} // namespace quellin
