/*
 * Swaps the handlers for messages, file dialogs and column assignment while a Seams object lives,
 * so tool code runs unattended. A test queues answers, calls the tool and reads the logged
 * requests; destruction restores the earlier handlers.
 */
#pragma once
// Answers the tool windows' dialogs and records their message boxes.
#include "common/column_select_dialog.h"
#include "common/file_dialogs.h"
#include "common/message_boxes.h"
#include "core/table.h"
#include "logic/mating_records_fixture.h"

#include <deque>
#include <vector>

namespace boar_test {

using namespace quellin;

// The handlers capture this object's address, so it must stay where it was built and outlive the
// calls. Nested objects must end in reverse order to restore the right handlers.
struct Seams {
    std::vector<MessageRequest> messages;
    std::deque<bool> answers;                // for Yes/No questions; empty answers Yes
    std::deque<FileDialogAnswer> file_answers; // empty: cancelled
    std::vector<FileDialogRequest> file_requests;
    std::optional<ColumnMapping> mapping;    // column assignment; nullopt: cancelled

    MessageHandler old_messages;
    FileDialogHandler old_files;
    ColumnSelectRunner old_runner;

    Seams()
    {
        old_messages = set_message_handler([this](const MessageRequest &m) {
            messages.push_back(m);
            // Only questions use up an answer; a notice in between leaves the queue untouched.
            if (m.kind != MessageKind::Question || answers.empty())
                return true;
            const bool yes = answers.front();
            answers.pop_front();
            return yes;
        });
        old_files = set_file_dialog_handler([this](const FileDialogRequest &r) {
            file_requests.push_back(r);
            if (file_answers.empty())
                return FileDialogAnswer{};
            FileDialogAnswer a = file_answers.front();
            file_answers.pop_front();
            return a;
        });
        // Unlike the queued answers, the mapping is not used up and serves each later call.
        old_runner = set_column_select_runner(
            [this](const Table &, const QString &, QWidget *) { return mapping; });
    }
    ~Seams()
    {
        set_message_handler(old_messages);
        set_file_dialog_handler(old_files);
        set_column_select_runner(old_runner);
    }

    QString last_text() const { return messages.empty() ? QString() : messages.back().text; }
    // Needs at least one logged message.
    MessageKind last_kind() const { return messages.back().kind; }
};

} // namespace boar_test
