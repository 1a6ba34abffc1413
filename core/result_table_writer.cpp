/*
 * Turns a table into tab-separated text, either in memory or straight into a file. render does the
 * work for both: it first scans each column to fix how its numbers and dates look, then writes the
 * header and the rows and passes the text on in pieces. The two public functions differ only in
 * the sink they give it, which keeps their bytes the same for equal options.
 */
#include "core/result_table_writer.h"

#include "core/atomic_file.h"
#include "core/number_format.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <functional>

namespace quellin {

void append_result_field(std::string &out, std::string_view text)
{
    // One pass over the bytes (find_first_of would search the four characters per byte).
    bool special = false;
    // Plain | instead of || keeps the loop free of branches; most fields need no quotes and take
    // the short way out below.
    for (const char c : text)
        special |= (c == '\t') | (c == '"') | (c == '\r') | (c == '\n');
    if (!special) {
        out += text;
        return;
    }
    out += '"';
    // The text a"b becomes "a""b"; tabs and line ends stay as they are inside the quotes.
    for (char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

namespace {

constexpr std::size_t FLUSH_BYTES = 1 << 20;

// Settled per column before the first row is written, since a single cell late in the column
// changes how the earlier ones look.
struct ColumnForm {
    bool force_point = false;
    bool with_time = false;
};

ColumnForm column_form(const Column &column, bool always_decimal)
{
    ColumnForm form;
    form.with_time = column.has_time();
    if (always_decimal) {
        form.force_point = true;
        return form;
    }
    // Stops at the first cell that settles it. 1, 2, 3 stays plain; 1, 2, missing gives 1.0, 2.0
    // and an empty field. In a Mixed column a text or date cell has the same effect as a missing
    // one.
    for (std::size_t i = 0; i < column.size() && !form.force_point; ++i) {
        const CellView cell = column.cell(i);
        if (cell.type == CellType::Number)
            form.force_point = !std::isfinite(cell.number) || std::trunc(cell.number) != cell.number;
        else
            form.force_point = column.kind() == ColumnKind::Number || column.kind() == ColumnKind::Mixed;
    }
    return form;
}

// Only texts pass through the quoting. A missing cell adds nothing, so it looks the same as an
// empty text.
void append_cell(std::string &out, const CellView &cell, const ColumnForm &form)
{
    switch (cell.type) {
    case CellType::Missing: return;
    case CellType::Text: append_result_field(out, cell.text); return;
    case CellType::Number: append_shortest(out, cell.number, form.force_point); return;
    case CellType::Date: out += form.with_time ? format_date_time(cell.date) : format_date(cell.date); return;
    }
}

// Produces the file in pieces of about FLUSH_BYTES and hands each to `sink`.
void render(const Table &table, const ResultTableOptions &options, const std::function<void(std::string &)> &sink)
{
    // The sink is not called at all in this case; write_result_table still commits, with nothing
    // written.
    if (table.column_count() == 0)
        return; // an empty file has no bytes
    std::vector<ColumnForm> forms;
    for (const auto &c : table.columns()) {
        const bool decimal = std::find(options.decimal_columns.begin(), options.decimal_columns.end(), c.name())
                             != options.decimal_columns.end();
        forms.push_back(column_form(c, decimal));
    }
    std::string out;
    for (std::size_t c = 0; c < table.column_count(); ++c) {
        if (c)
            out += '\t';
        append_result_field(out, table.column(c).name());
    }
    out += options.line_end;
    for (std::size_t r = 0; r < table.row_count(); ++r) {
        for (std::size_t c = 0; c < table.column_count(); ++c) {
            if (c)
                out += '\t';
            append_cell(out, table.column(c).cell(r), forms[c]);
        }
        out += options.line_end;
        // Checked between rows only, so a piece ends at a line end and may exceed FLUSH_BYTES by
        // part of a row.
        if (out.size() >= FLUSH_BYTES) {
            sink(out);
            out.clear();
        }
    }
    // May be empty when the last row has just been flushed, so a sink must accept an empty piece.
    sink(out);
}

} // namespace

const char *platform_line_end()
{
#ifdef Q_OS_WIN
    return "\r\n";
#else
    return "\n";
#endif
}

QByteArray result_table_bytes(const Table &table, const ResultTableOptions &options)
{
    QByteArray bytes;
    // The piece must be copied here, because render clears and refills the same string afterwards.
    render(table, options, [&](std::string &piece) { bytes.append(piece.data(), static_cast<int>(piece.size())); });
    return bytes;
}

void write_result_table(const QString &path, const Table &table, const ResultTableOptions &options)
{
    AtomicWriter writer(path);
    render(table, options, [&](std::string &piece) { writer.write(std::string_view(piece)); });
    // Reached only when every piece was written; an exception from render leaves this function
    // before the commit.
    writer.commit();
}

} // namespace quellin
