/*
 * Converts between table rows, held as lists of cell texts, and CSV or XLSX files. Reading drops
 * the heading row and blank rows and brings each remaining row to GRADE_COLUMN_COUNT cells;
 * writing puts the headings back in front, so saved sheets can be loaded again. The report writer
 * is separate: it takes its own headings and turns number-like texts into numeric cells.
 */
#include "tools/carcass_grade/grade_files.h"

#include "core/atomic_file.h"
#include "core/csv_reader.h"
#include "core/xlsx_reader.h"
#include "core/xlsx_writer.h"
#include "tools/carcass_grade/grade_sheet.h"

#include <cmath>

namespace quellin {

namespace {

// Splits comma-separated text with double-quote quoting into records; quoted fields may
// hold commas, quotes (doubled) and line breaks.
std::vector<QStringList> split_csv(const QString &text)
{
    std::vector<QStringList> records;
    QStringList record;
    QString field;
    bool quoted = false;
    // Tells a blank line from a line with one empty field: a comma or a quote sets it. A line
    // holding only "" gives a record with one empty cell, a blank line gives a record with none.
    bool any = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == QLatin1Char('"')) {
                // Inside quotes a doubled quote stands for one quote character, and a single one
                // ends the quoted part. Example: "a""b" in the file becomes a"b.
                if (i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
                    field += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
            continue;
        }
        if (c == QLatin1Char('"')) {
            quoted = true;
            any = true;
        } else if (c == QLatin1Char(',')) {
            record << field;
            field.clear();
            any = true;
        } else if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            // CR LF counts as one line end, and a lone CR or LF ends a record as well.
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
                ++i;
            record << field;
            // A blank line still takes a place in the result, so as the first line it counts as
            // the heading that parse_sheet_csv() skips.
            records.push_back(any || !field.isEmpty() ? record : QStringList());
            record.clear();
            field.clear();
            any = false;
        } else {
            field += c;
        }
    }
    // The text ended inside quotes, so everything after the opening quote went into one field; the
    // input is refused instead of giving merged rows.
    if (quoted)
        throw FileError("unterminated quoted field");
    // Takes the last line when it has no line end. After a final line end nothing is pending, so
    // no extra record appears.
    if (any || !field.isEmpty()) {
        record << field;
        records.push_back(record);
    }
    return records;
}

// Trims, cuts and pads, so a row always has GRADE_COLUMN_COUNT cells: surplus cells are dropped
// and missing ones become empty.
QStringList first_ten(const QStringList &cells)
{
    QStringList out;
    for (int c = 0; c < GRADE_COLUMN_COUNT; ++c)
        out << (c < cells.size() ? cells[c].trimmed() : QString());
    return out;
}

bool all_empty(const QStringList &cells)
{
    for (const QString &c : cells) {
        if (!c.trimmed().isEmpty())
            return false;
    }
    return true;
}

// Quotes a field only if it holds a comma, a quote or a line break, which split_csv() would
// otherwise take as structure. Inner quotes are doubled before the outer pair is added: 5", x
// becomes "5"", x".
QString csv_field(const QString &text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n'))
        && !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Writes every cell as text, so an ID such as 007 keeps its zeros. Missing cells become empty
// text.
XlsxSheet text_sheet(const QString &name, const std::vector<QStringList> &rows)
{
    XlsxSheet sheet;
    sheet.name = name;
    std::vector<XlsxCell> header;
    for (const QString &h : grade_headers())
        header.push_back(XlsxCell::text_cell(h));
    sheet.append_row(std::move(header));
    for (const QStringList &row : rows) {
        std::vector<XlsxCell> cells;
        for (int c = 0; c < GRADE_COLUMN_COUNT; ++c)
            cells.push_back(XlsxCell::text_cell(row.value(c)));
        sheet.append_row(std::move(cells));
    }
    return sheet;
}

} // namespace

std::vector<QStringList> parse_sheet_csv(const QByteArray &bytes)
{
    QByteArray body = bytes;
    if (body.startsWith("\xEF\xBB\xBF"))
        body.remove(0, 3);
    const QString text = QString::fromUtf8(body);
    // Decoding puts the replacement character in place of invalid bytes. The file is refused only
    // if its own bytes do not contain that character, since it may also be there legitimately.
    if (text.contains(QChar::ReplacementCharacter) && !body.contains("\xEF\xBF\xBD"))
        throw FileError("the file is not UTF-8 text");
    std::vector<QStringList> records = split_csv(text);
    std::vector<QStringList> rows;
    for (std::size_t i = 1; i < records.size(); ++i) {
        if (!all_empty(records[i]))
            rows.push_back(first_ten(records[i]));
    }
    return rows;
}

std::vector<QStringList> read_sheet_csv(const QString &path)
{
    try {
        return parse_sheet_csv(QByteArray::fromStdString(read_file_bytes(path)));
    } catch (const FileError &e) {
        // Adds the path in front of the message, as the parser sees only bytes and cannot name the
        // file.
        throw FileError(path.toStdString() + ": " + e.what());
    }
}

std::vector<QStringList> read_sheet_xlsx(const QString &path)
{
    const XlsxSheet sheet = read_excel_sheet(path, XlsxSheetChoice::Active);
    std::vector<QStringList> rows;
    for (int r = 1; r < sheet.row_count(); ++r) {
        bool blank = true;
        QStringList cells;
        for (int c = 0; c < GRADE_COLUMN_COUNT; ++c) {
            const XlsxCell &cell = sheet.cell(r, c);
            // A numeric zero counts as blank when judging the whole row, so a row of nothing but
            // zeros and empty cells is dropped. In a row with other content the zero keeps its
            // text. The text "0" is not a number cell and makes the row count.
            const bool zero = cell.type == XlsxCellType::Number && cell.number == 0.0;
            const QString text = xlsx_cell_text(cell);
            blank = blank && (zero || text.trimmed().isEmpty());
            cells << text;
        }
        if (!blank)
            rows.push_back(cells);
    }
    return rows;
}

QByteArray sheet_csv_bytes(const std::vector<QStringList> &rows)
{
    QString text;
    // Brings each line to the same number of fields, whatever the length of the row passed in.
    auto line = [&text](const QStringList &cells) {
        QStringList fields;
        for (int c = 0; c < GRADE_COLUMN_COUNT; ++c)
            fields << csv_field(cells.value(c));
        text += fields.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    };
    line(grade_headers());
    for (const QStringList &row : rows)
        line(row);
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

void write_sheet_csv(const QString &path, const std::vector<QStringList> &rows)
{
    save_file_atomic(path, sheet_csv_bytes(rows));
}

void write_sheet_xlsx(const QString &path, const std::vector<QStringList> &rows)
{
    XlsxWorkbook book;
    book.sheets.push_back(text_sheet(QStringLiteral("CarcassData"), rows));
    write_xlsx(path, book);
}

void write_template_xlsx(const QString &path)
{
    XlsxWorkbook book;
    XlsxSheet sheet = text_sheet(QStringLiteral("Template"), {});
    std::vector<XlsxCell> row;
    for (const QString &text : example_row()) {
        bool ok = false;
        // Example texts that parse as numbers are stored as numbers, unlike in the CarcassData
        // sheet, where all cells are text.
        const double number = text.toDouble(&ok);
        row.push_back(ok ? XlsxCell::number_cell(number) : XlsxCell::text_cell(text));
    }
    // Two empty cells complete the row, because example_row() has no texts for grade and dressing;
    // add_example_row() sets those apart too.
    row.push_back(XlsxCell::empty_cell());
    row.push_back(XlsxCell::empty_cell());
    sheet.append_row(std::move(row));
    book.sheets.push_back(std::move(sheet));
    write_xlsx(path, book);
}

void write_report_xlsx(const QString &path, const QStringList &headers, const std::vector<QStringList> &rows,
                       const QString &summary_plain)
{
    XlsxWorkbook book;
    XlsxSheet report;
    report.name = QStringLiteral("Report");
    std::vector<XlsxCell> header;
    for (const QString &h : headers)
        header.push_back(XlsxCell::text_cell(h));
    report.append_row(std::move(header));
    for (const QStringList &row : rows) {
        std::vector<XlsxCell> cells;
        for (const QString &text : row) {
            if (text.isEmpty()) {
                cells.push_back(XlsxCell::empty_cell());
                continue;
            }
            // Commas are removed only in the copy used for parsing: "1,234.5" is stored as the
            // number 1234.5, while "A, B" fails to parse and is written with its comma.
            QString plain = text;
            plain.remove(QLatin1Char(','));
            bool ok = false;
            const double number = plain.trimmed().toDouble(&ok);
            // Whole values are written as integers; both kinds are plain numbers in the cell.
            cells.push_back(ok && std::isfinite(number) ? XlsxCell::number_cell(number) : XlsxCell::text_cell(text));
        }
        report.append_row(std::move(cells));
    }
    book.sheets.push_back(std::move(report));
    if (!summary_plain.isEmpty()) {
        XlsxSheet summary;
        summary.name = QStringLiteral("Summary");
        for (const QString &line : summary_plain.split(QLatin1Char('\n')))
            summary.append_row({XlsxCell::text_cell(line)});
        book.sheets.push_back(std::move(summary));
    }
    write_xlsx(path, book);
}

} // namespace quellin
