/*
 * Shows message boxes, or passes them to a replacement handler when one is set. The public
 * functions differ only in the kind they hand to show(), which fills in the title, asks the
 * handler slot first and opens a modal box only when that slot is empty.
 */
#include "common/message_boxes.h"

#include "common/theme.h"

#include <QMessageBox>

namespace quellin {

namespace {

MessageHandler &handler_slot()
{
    // Constructed on first use, so a handler can be set even while other units run their static
    // initialisers.
    static MessageHandler handler;
    return handler;
}

bool show(QWidget *parent, MessageKind kind, const QString &text, const QString &title)
{
    const MessageRequest request{kind, title.isEmpty() ? QString::fromUtf8(APP_TITLE) : title, text};
    if (const MessageHandler &handler = handler_slot())
        return handler(request);
    switch (kind) {
    case MessageKind::Information:
        QMessageBox::information(parent, request.title, text);
        return true;
    case MessageKind::Warning:
        QMessageBox::warning(parent, request.title, text);
        return true;
    case MessageKind::Critical:
        QMessageBox::critical(parent, request.title, text);
        return true;
    case MessageKind::Question:
        return QMessageBox::question(parent, request.title, text, QMessageBox::Yes | QMessageBox::No)
               == QMessageBox::Yes;
    }
    return false;
}

} // namespace

MessageHandler set_message_handler(MessageHandler handler)
{
    MessageHandler previous = std::move(handler_slot());
    // The move above leaves the slot in an unspecified state until this assignment.
    handler_slot() = std::move(handler);
    return previous;
}

void show_information(QWidget *parent, const QString &text, const QString &title)
{
    show(parent, MessageKind::Information, text, title);
}

void show_warning(QWidget *parent, const QString &text, const QString &title)
{
    show(parent, MessageKind::Warning, text, title);
}

void show_critical(QWidget *parent, const QString &text, const QString &title)
{
    show(parent, MessageKind::Critical, text, title);
}

bool ask_yes_no(QWidget *parent, const QString &text, const QString &title)
{
    return show(parent, MessageKind::Question, text, title);
}

} // namespace quellin
