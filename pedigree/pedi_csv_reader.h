#pragma once
#include "pedigree/mapped_file.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quellin {

// Reads the herd's pedigree export by column position, fast enough for a million rows.
// Shape rules: the header fixes the column count, blank lines are skipped, a short row is
// padded with empty cells, a row with more cells than the header is an error, the text
// must be UTF-8 (a leading byte-order mark is dropped), CR, LF and CR LF all end lines,
// double quotes quote cells. Cells are handed out trimmed of Unicode white space.
class PediCsvReader {
public:
    // Loads and checks the whole file; throws FileError naming the file on failure.
    explicit PediCsvReader(const QString &path);

    int column_count() const { return columns_; }
    // A generous guess of the number of data rows, for reserving.
    std::size_t row_estimate() const { return text_.size() / 48 + 16; }
    std::size_t byte_count() const { return text_.size(); }

    // Calls `row` once per data row in file order with cells[k] = the trimmed text of
    // column wanted[k] (empty when the row is shorter). The views live until the next call.
    // Throws FileError naming the file and line for a row that is too long or a quote
    // that never closes.
    using RowFn = std::function<void(const std::string_view *cells)>;
    void for_each_row(const std::vector<int> &wanted, const RowFn &row) const;

    // A run of whole rows, for reading a big file on several threads.
    struct Part {
        std::size_t begin = 0, end = 0; // byte range
        long long line = 1;             // line number at begin
    };
    // The rows cut into up to `parts` runs at line ends. A quoted cell may hold a line end,
    // so a file with any double quote in its rows stays one run.
    std::vector<Part> split_rows(std::size_t parts) const;
    // for_each_row over one run; runs may be read at the same time.
    void for_each_row_in(const Part &part, const std::vector<int> &wanted, const RowFn &row) const;
    // Whether `cell` points into the file's bytes (otherwise it lives only until the next row).
    bool in_file(std::string_view cell) const;
    // Line of the file on which `cell` starts, when it points into the file; else 0.
    long long line_of(std::string_view cell) const;

private:
    struct Cursor;
    // Parses one record starting at the cursor; returns the number of cells.
    int parse_record(Cursor &cur, const std::vector<int> &slot_of_column, std::vector<std::string_view> &cells,
                     std::vector<std::string> &scratch) const;
    int parse_plain_line(Cursor &cur, std::size_t line_end, const std::vector<int> &slot_of_column,
                         std::vector<std::string_view> &cells) const;
    [[noreturn]] void fail_at(long long line, const QString &what) const;

    QString path_;
    MappedFile file_;
    std::string lf_copy_; // the file with lone CRs made LF, when it has any
    std::string_view text_;
    std::size_t body_start_ = 0;
    long long body_line_ = 1;
    int columns_ = 0;
};

} // namespace quellin
