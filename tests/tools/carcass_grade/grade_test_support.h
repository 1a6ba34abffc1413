/*
 * Stands in for message boxes, file dialogs and the grade prompts while a Seams object lives.
 * Tests set the answers as fields, run the tool, then read what was asked; the destructor puts the
 * earlier handlers back.
 */
#pragma once
// Answers the grade tool's dialogs and reads its store directly.
#include "common/file_dialogs.h"
#include "common/message_boxes.h"
#include "tools/carcass_grade/grade_prompts.h"
#include "tools/carcass_grade/grade_store.h"
#include "logic/grade_store_fixture.h"

#include <QString>
#include <deque>
#include <sqlite3.h>
#include <vector>

#include <ostream>

namespace grade_test {

using namespace quellin;

// Only file answers are queued and used up; the farm, conflict and load answers stay until a test
// changes them. The handlers capture this object's address, so it must not be moved or copied.
struct Seams {
    std::vector<MessageRequest> messages;
    std::deque<FileDialogAnswer> file_answers;
    std::vector<FileDialogRequest> file_requests;
    std::optional<QString> farm;                 // FarmSelectDialog answer; nullopt: cancelled
    QString conflict_choice = QStringLiteral("cancel");
    QStringList conflict_dates;                  // what the conflict dialog was shown
    bool continue_load = true;
    int load_questions = 0;

    MessageHandler old_messages;
    FileDialogHandler old_files;
    GradePrompts old_prompts;

    Seams()
    {
        old_messages = set_message_handler([this](const MessageRequest &m) {
            // Every message gets true, so a Yes/No question counts as confirmed.
            messages.push_back(m);
            return true;
        });
        old_files = set_file_dialog_handler([this](const FileDialogRequest &r) {
            file_requests.push_back(r);
            if (file_answers.empty())
                return FileDialogAnswer{};
            FileDialogAnswer a = file_answers.front();
            file_answers.pop_front();
            return a;
        });
        GradePrompts p;
        p.choose_farm = [this](QWidget *, const QStringList &) { return farm; };
        p.resolve_conflicts = [this](QWidget *, const QString &, const QStringList &dates) {
            // Keeps the latest list only; each new conflict prompt replaces it.
            conflict_dates = dates;
            return conflict_choice;
        };
        p.continue_load = [this](QWidget *, const QString &text) {
            ++load_questions;
            // Logged beside the ordinary messages, so last_text() and last_title() also cover this
            // prompt, while load_questions tells how often it appeared.
            messages.push_back({MessageKind::Warning, u("데이터 이상치/등급/성별 확인"), text});
            return continue_load;
        };
        old_prompts = set_grade_prompts(p);
    }
    ~Seams()
    {
        set_message_handler(old_messages);
        set_file_dialog_handler(old_files);
        set_grade_prompts(old_prompts);
    }
    QString last_text() const { return messages.empty() ? QString() : messages.back().text; }
    QString last_title() const { return messages.empty() ? QString() : messages.back().title; }
};

} // namespace grade_test
