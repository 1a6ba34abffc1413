#pragma once
// Small mating-record tables for the boar usage tests.
#include "core/table.h"

#include <vector>

namespace boar_test {

using namespace quellin;

// A mating-record table of text cells: date, boar, sow, breed per row.
inline Table records(const std::vector<std::vector<const char *>> &rows)
{
    std::vector<Column> columns;
    for (const char *name : {"Mating Date", "Boar ID", "Sow ID", "Breed"})
        columns.emplace_back(name, ColumnKind::Text);
    for (const auto &row : rows) {
        for (std::size_t c = 0; c < 4; ++c) {
            if (row[c])
                columns[c].append_text(row[c]);
            else
                columns[c].append_missing();
        }
    }
    return Table(std::move(columns));
}

} // namespace boar_test
