#pragma once
// Answers the grade tool's dialogs and reads its store directly.
#include "common/file_dialogs.h"
#include "common/message_boxes.h"
#include "tools/carcass_grade/grade_prompts.h"
#include "tools/carcass_grade/grade_store.h"

#include <QString>
#include <deque>
#include <sqlite3.h>
#include <vector>

#include <ostream>

// Readable QString values in failure messages.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace grade_test {

using namespace quellin;

inline QString u(const char *text)
{
    return QString::fromUtf8(text);
}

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
            conflict_dates = dates;
            return conflict_choice;
        };
        p.continue_load = [this](QWidget *, const QString &text) {
            ++load_questions;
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

// Runs SQL on the file directly; returns false on failure.
inline bool raw_exec(const QString &path, const char *sql)
{
    sqlite3 *db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    const bool ok = sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// The rows of a query as "|"-joined texts (NULL as "NULL").
inline QStringList raw_rows(const QString &path, const char *sql)
{
    sqlite3 *db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    sqlite3_stmt *stmt = nullptr;
    QStringList out;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK) {
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            QStringList cells;
            for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
                const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(stmt, c));
                cells << (t ? QString::fromUtf8(t) : QStringLiteral("NULL"));
            }
            out << cells.join(QLatin1Char('|'));
        }
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return out;
}

inline StoredCarcass carcass(const char *farm, const char *house, const char *date, double weight, double backfat,
                             const char *grade, std::optional<double> live = std::nullopt,
                             std::optional<double> dressing = std::nullopt)
{
    return {u(farm), u(house), u(date), u("탕박"), u("P"), u("거세"), weight, backfat, live, u(grade), dressing};
}

} // namespace grade_test
