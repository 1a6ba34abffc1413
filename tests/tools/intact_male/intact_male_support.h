/*
 * Swaps the program's message, file dialog and column assignment handlers for its own while a
 * Seams object lives, and puts the earlier ones back at the end. Tests queue answers before the
 * action that needs them, then read what was asked from the recorded messages and requests.
 */
#pragma once
// Answers the window's dialogs, records its message boxes and builds small tables.
#include "common/column_select_dialog.h"
#include "common/file_dialogs.h"
#include "common/message_boxes.h"
#include "core/date_format.h"
#include "core/table.h"
#include "logic/intact_male_fixture.h"

#include <deque>
#include <optional>
#include <vector>

namespace intact_test {

using namespace quellin;

// The handlers capture this object's address, so it must stay in place, uncopied, until its
// destructor has run.
struct Seams {
    std::vector<MessageRequest> messages;
    std::deque<QString> paths; // answers of the file dialogs in turn; none left: cancelled
    std::vector<FileDialogRequest> requests;
    std::deque<std::optional<ColumnMapping>> mappings; // column assignments in turn; nullopt: cancelled

    MessageHandler old_messages;
    FileDialogHandler old_files;
    ColumnSelectRunner old_runner;

    Seams()
    {
        old_messages = set_message_handler([this](const MessageRequest &m) {
            messages.push_back(m);
            // Each message is answered with true, whatever its kind.
            return true;
        });
        old_files = set_file_dialog_handler([this](const FileDialogRequest &r) {
            requests.push_back(r);
            if (paths.empty())
                return FileDialogAnswer{};
            FileDialogAnswer a{paths.front(), {}};
            paths.pop_front();
            return a;
        });
        old_runner = set_column_select_runner([this](const Table &, const QString &, QWidget *) {
            if (mappings.empty())
                return std::optional<ColumnMapping>();
            // Copied out before the pop, which destroys the front element. A queued nullopt is
            // used up like any other answer.
            auto m = mappings.front();
            mappings.pop_front();
            return m;
        });
    }
    ~Seams()
    {
        set_message_handler(old_messages);
        set_file_dialog_handler(old_files);
        set_column_select_runner(old_runner);
    }
};

} // namespace intact_test
