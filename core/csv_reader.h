#pragma once
#include "core/table.h"

#include <QString>
#include <string>
#include <vector>

namespace quellin {

struct CsvOptions {
    // Decode the whole file as Korean code page 949 when it is not valid UTF-8,
    // instead of failing.
    bool cp949_fallback = false;
    char delimiter = ',';
    // Parser threads: 0 picks the machine's hardware threads (at most 8); small inputs
    // always use one.
    int threads = 0;
};

// Reads comma-separated text into a Table whose columns are all Text; every cell is kept
// as written (an empty cell is empty text, nothing is trimmed).
//
// Shape: UTF-8 with or without a byte-order mark; CR, LF or CR LF line ends (a lone CR
// reads as LF, inside quotes too); fields in double quotes may hold the delimiter, line
// breaks and doubled quotes. The first non-blank line
// is the header and fixes the number of columns (duplicate names are kept). Blank lines
// (empty, or only blanks and tabs) are skipped; a shorter row is padded with empty cells.
// An empty input gives a table without columns.
//
// Errors throw FileError "{source}: line {n}: {problem}" — a row with more fields than
// the header, an unterminated quoted field, or bytes that are not UTF-8 (unless
// cp949_fallback is set). Line numbers count physical lines from 1.
Table read_csv_bytes(std::string bytes, const QString &source_name, const CsvOptions &options = {});
// Opens and reads `path`; a file that cannot be opened throws FileError "{path}: {reason}".
Table read_csv_file(const QString &path, const CsvOptions &options = {});

// Only the columns at `positions` of a CSV file, for readers that use a few columns of a
// wide file: the others are parsed and checked as read_csv_file does, but not kept.
struct CsvColumns {
    Table table;                        // the kept columns, in `positions` order
    std::size_t file_columns = 0;       // columns of the header
    std::vector<std::size_t> positions; // those asked for that the header has, once each
    std::size_t row_count() const { return table.row_count(); }
    std::size_t column_count() const { return file_columns; }
    // By position in the file; std::out_of_range for a position not kept.
    const Column &column(std::size_t position) const;
};
CsvColumns read_csv_columns(const QString &path, const std::vector<std::size_t> &positions, const CsvOptions &options = {});

// The whole content of a file, for readers that decode it themselves.
std::string read_file_bytes(const QString &path);

} // namespace quellin
