#pragma once
// Answers the window's dialogs, records its message boxes and builds small tables.
#include "common/column_select_dialog.h"
#include "common/file_dialogs.h"
#include "common/message_boxes.h"
#include "core/date_format.h"
#include "core/table.h"

#include <deque>
#include <optional>
#include <vector>

namespace intact_test {

using namespace quellin;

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

// A table of text columns; a null cell is missing.
inline Table text_table(const std::vector<const char *> &names, const std::vector<std::vector<const char *>> &rows)
{
    std::vector<Column> columns;
    for (const char *name : names)
        columns.emplace_back(name, ColumnKind::Text);
    for (const auto &row : rows) {
        for (std::size_t c = 0; c < names.size(); ++c) {
            if (row[c])
                columns[c].append_text(row[c]);
            else
                columns[c].append_missing();
        }
    }
    return Table(std::move(columns));
}

// The "due" assignment of a source whose headings are the template's.
inline ColumnMapping full_due_mapping()
{
    return {{QStringLiteral("sow_ped"), QStringLiteral("Sow Pedigree ID")},
            {QStringLiteral("sow_notch"), QStringLiteral("Sow Ear Notch")},
            {QStringLiteral("parity"), QStringLiteral("Parity")},
            {QStringLiteral("semen_ped"), QStringLiteral("Semen Pedigree ID")},
            {QStringLiteral("semen_notch"), QStringLiteral("Semen Ear Notch")},
            {QStringLiteral("mating_date"), QStringLiteral("Mating Date")},
            {QStringLiteral("due_date"), QStringLiteral("Due Date")},
            {QStringLiteral("breed"), QStringLiteral("Breed")}};
}

inline const std::vector<const char *> DUE_HEADINGS{"Sow Pedigree ID",   "Sow Ear Notch", "Parity",
                                                    "Semen Pedigree ID", "Semen Ear Notch", "Mating Date",
                                                    "Due Date",          "Breed"};

inline DateTime ymd(int y, int m, int d)
{
    return DateTime::from_ymd(y, m, d);
}

} // namespace intact_test
