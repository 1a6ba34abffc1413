/*
 * Reads a comma-separated file with a header and passes the wanted columns of each row to a
 * callback as text views. The constructor prepares and checks the text, then parses the header,
 * which fixes the column count and where the body starts. split_rows can cut the body into parts,
 * and for_each_row_in walks one part record by record, with a short path for lines without quotes.
 * The row methods are const and keep their working state in locals, so each part is read
 * independently of the others.
 */
#include "pedigree/pedi_csv_reader.h"

#include "core/atomic_file.h"
#include "core/text_codec.h"
#include "pedigree/parallel_lines.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <functional>

namespace quellin {

struct PediCsvReader::Cursor {
    std::size_t pos = 0;
    long long line = 1; // line of `pos`
};

PediCsvReader::PediCsvReader(const QString &path) : path_(path), file_(path)
{
    text_ = strip_bom(file_.bytes());
    text_ = with_lf_line_ends(text_, lf_copy_, static_cast<int>(parallel_parts(text_.size())));
    // Runs on the text after the line ends are settled, as all later offsets and line numbers
    // refer to that form.
    if (const auto bad = find_invalid_utf8(text_))
        fail_at(static_cast<long long>(line_of_offset(text_, *bad)), QStringLiteral("the text is not valid UTF-8"));

    Cursor cur;
    // Blank lines before the header are skipped like any other.
    while (cur.pos < text_.size() && (text_[cur.pos] == '\n' || text_.compare(cur.pos, 2, "\r\n") == 0)) {
        cur.pos += text_[cur.pos] == '\n' ? 1 : 2;
        ++cur.line;
    }
    if (cur.pos < text_.size()) {
        std::vector<std::string_view> cells;
        std::vector<std::string> scratch;
        // With an empty slot map no cell is stored, so both vectors can stay empty; only the
        // number of columns is wanted.
        columns_ = parse_record(cur, {}, cells, scratch);
    }
    // In a file of nothing but blank lines this is the end of the text, and the body has no rows.
    body_start_ = cur.pos;
    body_line_ = cur.line;
}

void PediCsvReader::fail_at(long long line, const QString &what) const
{
    throw FileError(QStringLiteral("%1, line %2: %3").arg(QDir::toNativeSeparators(path_)).arg(line).arg(what).toStdString());
}

// Reads one record, moves `cur` to the start of the next and returns the number of cells.
// slot_of_column gives the place in `cells` for each column, or -1 to pass over it. A quoted cell
// is unescaped into the scratch string of its slot, and its view points there.
int PediCsvReader::parse_record(Cursor &cur, const std::vector<int> &slot_of_column, std::vector<std::string_view> &cells,
                                std::vector<std::string> &scratch) const
{
    const std::string_view t = text_;
    const std::size_t end = t.size();
    // cur.line moves on inside quoted cells, so an unclosed quote is reported where its record
    // starts.
    const long long first_line = cur.line;
    std::size_t line_end = t.find('\n', cur.pos);
    if (line_end == std::string_view::npos)
        line_end = end;
    // Looking at the first line is enough, because a record can run past a line end only inside a
    // quote opened on that line.
    if (t.substr(cur.pos, line_end - cur.pos).find('"') == std::string_view::npos)
        return parse_plain_line(cur, line_end, slot_of_column, cells);
    int column = 0;
    for (;;) {
        const int slot = column < static_cast<int>(slot_of_column.size()) ? slot_of_column[static_cast<std::size_t>(column)] : -1;
        std::string_view cell;
        // A quote opens a cell only as its very first character; in a"b it is ordinary text.
        if (cur.pos < end && t[cur.pos] == '"') {
            // Quoted cell: "" is a quote; line ends inside belong to the cell.
            std::string *buf = slot >= 0 ? &scratch[static_cast<std::size_t>(slot)] : nullptr;
            if (buf)
                buf->clear();
            std::size_t p = cur.pos + 1;
            for (;;) {
                const std::size_t q = t.find('"', p);
                if (q == std::string_view::npos)
                    fail_at(first_line, QStringLiteral("a quoted cell is never closed"));
                for (std::size_t k = p; k < q; ++k)
                    cur.line += t[k] == '\n';
                if (buf)
                    buf->append(t.substr(p, q - p));
                // The cell "a""b" takes two rounds: the first appends a and one quote, the second
                // appends b and ends the cell.
                if (q + 1 < end && t[q + 1] == '"') {
                    if (buf)
                        buf->push_back('"');
                    p = q + 2;
                    continue;
                }
                p = q + 1;
                break;
            }
            // Text after the closing quote is kept, as lenient readers do.
            std::size_t stop = p;
            while (stop < end && t[stop] != ',' && t[stop] != '\n')
                ++stop;
            std::size_t tail_end = stop;
            // A CR is dropped only right before an LF, and the test against p keeps a CR from
            // inside the quotes.
            if (stop < end && t[stop] == '\n' && tail_end > p && t[tail_end - 1] == '\r')
                --tail_end;
            if (buf) {
                buf->append(t.substr(p, tail_end - p));
                cell = *buf;
            }
            cur.pos = stop;
        } else {
            std::size_t stop = cur.pos;
            while (stop < end && t[stop] != ',' && t[stop] != '\n')
                ++stop;
            std::size_t cell_end = stop;
            if (stop < end && t[stop] == '\n' && cell_end > cur.pos && t[cell_end - 1] == '\r')
                --cell_end;
            cell = t.substr(cur.pos, cell_end - cur.pos);
            cur.pos = stop;
        }
        if (slot >= 0)
            cells[static_cast<std::size_t>(slot)] = trim_view(cell);
        ++column;
        // A comma promises another cell even at the end of the text, so "a," counts as two cells,
        // the second one empty.
        if (cur.pos < end && t[cur.pos] == ',') {
            ++cur.pos;
            continue;
        }
        if (cur.pos < end) { // '\n'
            ++cur.pos;
            ++cur.line;
        }
        return column;
    }
}

int PediCsvReader::parse_plain_line(Cursor &cur, std::size_t line_end, const std::vector<int> &slot_of_column,
                                    std::vector<std::string_view> &cells) const
{
    // No quotes on this line: cells are the text between commas.
    std::string_view line = text_.substr(cur.pos, line_end - cur.pos);
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    int column = 0;
    const int wanted_columns = static_cast<int>(slot_of_column.size());
    std::size_t from = 0;
    for (;;) {
        std::size_t comma = line.find(',', from);
        const bool last = comma == std::string_view::npos;
        if (last)
            comma = line.size();
        // Cells beyond the header have no slot but are still counted, which lets for_each_row_in
        // report a row that is too long.
        if (column < wanted_columns && slot_of_column[static_cast<std::size_t>(column)] >= 0)
            cells[static_cast<std::size_t>(slot_of_column[static_cast<std::size_t>(column)])] = trim_view(line.substr(from, comma - from));
        ++column;
        if (last)
            break;
        from = comma + 1;
    }
    // A last line without an LF leaves the position at the end of the text and the line number
    // unchanged.
    cur.pos = line_end < text_.size() ? line_end + 1 : line_end;
    cur.line += line_end < text_.size();
    return column;
}

void PediCsvReader::for_each_row(const std::vector<int> &wanted, const RowFn &row) const
{
    for_each_row_in(Part{body_start_, text_.size(), body_line_}, wanted, row);
}

std::vector<PediCsvReader::Part> PediCsvReader::split_rows(std::size_t parts) const
{
    const std::string_view body = text_.substr(body_start_);
    // One quote anywhere keeps the body whole, since an LF inside a quoted cell would otherwise be
    // taken for the end of a row.
    if (parts <= 1 || body.find('"') != std::string_view::npos)
        return {Part{body_start_, text_.size(), body_line_}};
    std::vector<Part> out;
    long long line = body_line_;
    for (const std::string_view piece : split_at_lines(body, parts)) {
        const auto begin = static_cast<std::size_t>(piece.data() - text_.data());
        out.push_back(Part{begin, begin + piece.size(), line});
        line += std::count(piece.begin(), piece.end(), '\n');
    }
    if (out.empty())
        out.push_back(Part{body_start_, text_.size(), body_line_});
    return out;
}

bool PediCsvReader::in_file(std::string_view cell) const
{
    // std::less_equal orders unrelated pointers consistently, which the built-in operator does not
    // promise; a cell may well point into a scratch string.
    const std::less_equal<const char *> le;
    return le(text_.data(), cell.data()) && le(cell.data() + cell.size(), text_.data() + text_.size());
}

void PediCsvReader::for_each_row_in(const Part &part, const std::vector<int> &wanted, const RowFn &row) const
{
    std::vector<int> slot_of_column(static_cast<std::size_t>(columns_), -1);
    // Wanted columns 4 and 1 of five give the map -1, 1, -1, -1, 0. An index outside the header is
    // passed over, so its cell stays empty in every row.
    for (std::size_t k = 0; k < wanted.size(); ++k)
        if (wanted[k] >= 0 && wanted[k] < columns_)
            slot_of_column[static_cast<std::size_t>(wanted[k])] = static_cast<int>(k);
    std::vector<std::string_view> cells(wanted.size());
    std::vector<std::string> scratch(wanted.size());

    // Rows never cross a part's end: parts are cut at line ends only when nothing is quoted.
    const std::string_view text = text_.substr(0, part.end);
    Cursor cur{part.begin, part.line};
    const std::size_t end = text.size();
    while (cur.pos < end) {
        if (text[cur.pos] == '\n' || text.compare(cur.pos, 2, "\r\n") == 0) {
            cur.pos += text[cur.pos] == '\n' ? 1 : 2;
            ++cur.line;
            continue;
        }
        const long long line = cur.line;
        // Without this a row shorter than the header would show cells of the row before.
        std::fill(cells.begin(), cells.end(), std::string_view());
        const int count = parse_record(cur, slot_of_column, cells, scratch);
        // Too few cells are accepted and stay empty; too many are an error.
        if (count > columns_)
            fail_at(line, QStringLiteral("%1 cells, but the header has %2 columns").arg(count).arg(columns_));
        // The next record may overwrite the scratch strings, so the callback must copy any cell
        // text it wants to keep.
        row(cells.data());
    }
}

long long PediCsvReader::line_of(std::string_view cell) const
{
    // The line is found from the cell's address, so 0 is the answer for cells that were absent or
    // were unescaped into scratch.
    if (cell.data() == nullptr || !in_file(cell))
        return 0;
    return static_cast<long long>(line_of_offset(text_, static_cast<std::size_t>(cell.data() - text_.data())));
}

} // namespace quellin
