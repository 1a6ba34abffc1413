/*
 * Builds the input of the intact-male tests: tables made from string literals, the column
 * assignment of a due list, its headings and short dates. The headings and the assignment belong
 * together, so a table built with DUE_HEADINGS can be read with full_due_mapping().
 */
#pragma once
// Small tables and dates for the intact-male tests.
#include "core/date_format.h"
#include "core/table.h"
#include "mating/mating_import.h"

#include <vector>

namespace intact_test {

using namespace quellin;

// A table of text columns; a null cell is missing.
inline Table text_table(const std::vector<const char *> &names, const std::vector<std::vector<const char *>> &rows)
{
    std::vector<Column> columns;
    for (const char *name : names)
        columns.emplace_back(name, ColumnKind::Text);
    for (const auto &row : rows) {
        // Each column gets one cell per row, so all end up equally long. A row needs at least as
        // many cells as there are names. An empty string is stored as text; only a null pointer
        // makes the cell missing.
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

// Rows passed to text_table with these headings must list their cells in this order.
inline const std::vector<const char *> DUE_HEADINGS{"Sow Pedigree ID",   "Sow Ear Notch", "Parity",
                                                    "Semen Pedigree ID", "Semen Ear Notch", "Mating Date",
                                                    "Due Date",          "Breed"};

inline DateTime ymd(int y, int m, int d)
{
    return DateTime::from_ymd(y, m, d);
}

} // namespace intact_test
