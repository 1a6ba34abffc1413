#pragma once
#include "core/table.h"

#include <QByteArray>
#include <QString>
#include <string>
#include <string_view>
#include <vector>

namespace quellin {

// The platform's line end: CR LF on Windows, LF elsewhere.
const char *platform_line_end();

struct ResultTableOptions {
    std::string line_end = platform_line_end();
    // Number columns whose whole values always carry ".0" (recoded IDs).
    std::vector<std::string> decimal_columns;
};

// Tab-separated result table: a header line of column names, then one line per row,
// every line ending in options.line_end; UTF-8 without byte-order mark.
// - missing cells are empty fields;
// - a field holding a tab, a double quote, CR or LF is put in double quotes with inner
//   quotes doubled (header names too);
// - texts are written as they are;
// - numbers in their shortest form; a number column that holds any missing, fractional
//   or non-finite value writes whole values with ".0", one of whole values only writes
//   plain integers (a Mixed column follows the same rule over all its cells);
// - dates as YYYY-MM-DD ("YYYY-MM-DD HH:MM:SS" in a column where some cell has a time).
QByteArray result_table_bytes(const Table &table, const ResultTableOptions &options = {});

// Appends one text field of such a table, quoted by the rule above.
void append_result_field(std::string &out, std::string_view text);

// Writes the same bytes to `path` through AtomicWriter (streamed; throws FileError).
void write_result_table(const QString &path, const Table &table, const ResultTableOptions &options = {});

} // namespace quellin
