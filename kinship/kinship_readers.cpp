/*
 * Turns pedigree and ID files into parent links, candidate lists and maps of breeds and notches.
 * Plain text is checked as UTF-8, split here and read by column position or known headings.
 * Workbooks and CSV tables first become a Table of text cells, whose columns the caller names.
 * Both pedigree routes fill a parent map row by row and take the sorted sires and dams from it at
 * the end. Null tokens are matched exactly in plain text but without regard to case in tables.
 */
#include "kinship/kinship_readers.h"

#include "core/atomic_file.h"
#include "core/csv_reader.h"
#include "core/text_codec.h"
#include "core/xlsx_reader.h"

#include <QRegularExpression>
#include <array>
#include <cmath>

namespace quellin {

namespace {

std::string_view trimmed(std::string_view text)
{
    return trim_view(text);
}

std::string lower_ascii_and_more(std::string_view text)
{
    // Going through QString also folds letters outside ASCII, which a bytewise conversion would
    // leave alone.
    return QString::fromUtf8(text.data(), static_cast<int>(text.size())).toLower().toStdString();
}

// Rows of comma-separated fields, double quotes as in the common CSV dialect; an empty
// line is a row without fields.
std::vector<std::vector<std::string>> split_csv(std::string_view text)
{
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
    std::string field;
    // line_has_content tells a blank line from one with empty fields. It is set by any character
    // outside quotes other than a line break, so "a," gives two fields, "a" and "", while a blank
    // line gives none.
    bool quoted = false, in_field = false, line_has_content = false;
    auto end_field = [&] {
        row.push_back(std::move(field));
        // A moved-from string has an unspecified value, so it is cleared before the next field
        // starts.
        field.clear();
        in_field = false;
    };
    auto end_row = [&] {
        if (line_has_content)
            end_field();
        rows.push_back(std::move(row));
        row.clear();
        line_has_content = false;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"') {
                // Within quotes a doubled quote stands for one, and the second is skipped; a
                // single quote closes the quoted part. Commas and line breaks in between are kept
                // as field text.
                if (i + 1 < text.size() && text[i + 1] == '"') {
                    field += '"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
            continue;
        }
        // The CR of a CR LF pair is dropped so that the LF alone ends the row; otherwise each such
        // line would add a blank row.
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        if (c == '\n' || c == '\r') {
            end_row();
            continue;
        }
        line_has_content = true;
        if (c == ',') {
            // A quote opens a quoted part only at the start of a field. Later ones are ordinary
            // text, so 5"x keeps its quote.
            end_field();
        } else if (c == '"' && !in_field && field.empty()) {
            quoted = true;
            in_field = true;
        } else {
            field += c;
            in_field = true;
        }
    }
    // The last line may lack a line break. A text that ends with one gets no extra row.
    if (line_has_content || quoted)
        end_row();
    return rows;
}

std::string decoded_text(const QString &path)
{
    std::string bytes = read_file_bytes(path);
    // Checked before the byte order mark is removed, so the reported position counts from the
    // start of the file.
    if (const auto bad = find_invalid_utf8(bytes))
        throw FileError(QStringLiteral("%1: not UTF-8 text (byte %2)").arg(path).arg(*bad).toStdString());
    // body points into bytes, so only its size is used, and that before erase changes the buffer.
    if (const std::string_view body = strip_bom(bytes); body.size() != bytes.size())
        bytes.erase(0, bytes.size() - body.size());
    lone_cr_to_lf(bytes); // CR alone ends lines too
    return bytes;
}

int rightmost(const std::vector<std::string> &fields, std::initializer_list<const char *> names)
{
    // The last matching field wins, whatever the order of names: id, sire, dam, animal gives 3 for
    // the animal column. Without a match the result is -1.
    int found = -1;
    for (std::size_t i = 0; i < fields.size(); ++i)
        for (const char *name : names)
            if (fields[i] == name)
                found = static_cast<int>(i);
    return found;
}

QString qtext(std::string_view s)
{
    return QString::fromUtf8(s.data(), static_cast<int>(s.size()));
}

} // namespace

NullTokens make_null_tokens(bool julia_mode)
{
    // The empty text is absent from this set, which makes blank parents a case of their own in
    // read_pedigree_text.
    if (julia_mode)
        return {"0"};
    return {"", "-", ".", "0", "NA", "NaN", "nan", "None", "none", "null", "N/A"};
}

QString advisory_from_F(double f)
{
    // Must come first: NaN fails both comparisons below and would end up as "Acceptable".
    if (std::isnan(f))
        return QStringLiteral("Unknown");
    // Both limits are inclusive and the higher is tested first: 0.0625 gives "Do not mate", 0.05
    // and 0.03 give "Caution", 0.029 gives "Acceptable".
    if (f >= ADVISORY_DO_NOT_MATE)
        return QStringLiteral("Do not mate (high inbreeding)");
    if (f >= ADVISORY_CAUTION)
        return QStringLiteral("Caution - elevated inbreeding");
    return QStringLiteral("Acceptable");
}

QString normalize_breed(const QString &cell)
{
    const QString code = cell.trimmed().toUpper();
    if (code == QLatin1String("DD"))
        return QStringLiteral("D");
    if (code == QLatin1String("YY"))
        return QStringLiteral("Y");
    if (code == QLatin1String("LL"))
        return QStringLiteral("L");
    // Only the three exact pairs are folded; " dy " comes back as "DY".
    return code;
}

PedigreeFile read_pedigree_text(std::string_view bytes, const NullTokens &null_tokens, bool julia_mode)
{
    const std::vector<std::vector<std::string>> rows = split_csv(bytes);
    // True only for a text without any characters that make a row. A single blank line still
    // counts as a row and fails the column check below instead.
    if (rows.empty())
        throw FileError("Pedigree text is empty.");
    std::vector<std::string> head;
    for (const std::string &f : rows.front())
        head.push_back(lower_ascii_and_more(trimmed(f)));
    int col_a = rightmost(head, {"animal", "individual", "id"});
    int col_s = rightmost(head, {"sire", "father", "sire id", "sire_id"});
    int col_d = rightmost(head, {"dam", "mother", "dam id", "dam_id"});
    std::size_t first = 1;
    // A heading matched only in part counts as no heading: the columns found are discarded, the
    // first three are used, and the first row is read as data.
    if (col_a < 0 || col_s < 0 || col_d < 0) {
        if (rows.front().size() < 3)
            throw FileError("Pedigree TXT requires [Animal,Sire,Dam] 3 columns.");
        col_a = 0, col_s = 1, col_d = 2;
        first = 0;
    }
    // Returns views into rows, which therefore has to stay unchanged while they are in use. A row
    // too short for the column is treated as having an empty cell there.
    auto parent = [&](const std::vector<std::string> &row, int col) -> std::optional<std::string_view> {
        const std::string_view text = static_cast<std::size_t>(col) < row.size() ? trimmed(row[static_cast<std::size_t>(col)]) : std::string_view();
        // Outside Julia mode a blank parent is unknown even if the token set lacks the empty text.
        // In Julia mode only the tokens decide, so with "0" alone a blank cell is passed on as an
        // empty name.
        const bool unknown = null_tokens.count(std::string(text)) != 0 || (!julia_mode && text.empty());
        return unknown ? std::nullopt : std::optional<std::string_view>(text);
    };
    PedigreeFile out;
    // The row walk shared by both passes below, so that they skip the same rows: blank ones and
    // those that end before the animal column.
    auto data_rows = [&](auto &&fn) {
        for (std::size_t r = first; r < rows.size(); ++r) {
            const auto &row = rows[r];
            if (row.empty() || static_cast<std::size_t>(col_a) >= row.size())
                continue;
            fn(trimmed(row[static_cast<std::size_t>(col_a)]), parent(row, col_s), parent(row, col_d));
        }
    };
    // Julia mode enters the parents of all rows before any animal is given its parents. This pass
    // ignores the animal cell, so parents count even in a row where it is empty.
    if (julia_mode) {
        data_rows([&](std::string_view, auto s, auto d) {
            if (s)
                out.parents.add_founder(*s);
            if (d)
                out.parents.add_founder(*d);
        });
    }
    data_rows([&](std::string_view animal, auto s, auto d) {
        if (!animal.empty())
            out.parents.set_parents(animal, s, d);
    });
    out.sire_candidates = out.parents.sorted_sires();
    out.dam_candidates = out.parents.sorted_dams();
    return out;
}

PedigreeFile read_pedigree_txt(const QString &path, const NullTokens &null_tokens, bool julia_mode)
{
    return read_pedigree_text(decoded_text(path), null_tokens, julia_mode);
}

std::vector<std::string> read_id_txt(const QString &path, const NullTokens &null_tokens)
{
    const std::string text = decoded_text(path);
    std::vector<std::string> out;
    std::set<std::string> seen;
    std::size_t pos = 0;
    // After the last line pos becomes size + 1, which ends the loop. A final line break only adds
    // one empty line, skipped below.
    while (pos <= text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string_view line = trimmed(std::string_view(text).substr(pos, end - pos));
        pos = end + 1;
        if (line.empty() || line.front() == '#')
            continue;
        // Keeps what stands before the first comma or tab; when there is none, find returns npos
        // and substr keeps the whole line. "B7 old,x" becomes "B7 old" here and "B7" after the
        // split into words.
        line = line.substr(0, line.find(','));
        line = line.substr(0, line.find('\t'));
        // The first word: up to the first white space.
        const QString words = qtext(line).trimmed();
        const QString word = words.section(QRegularExpression(QStringLiteral("\\s+")), 0, 0);
        const std::string id = word.toStdString();
        if (id.empty() || null_tokens.count(id))
            continue;
        if (seen.insert(id).second)
            out.push_back(id);
    }
    return out;
}

Table read_table_file(const QString &path)
{
    const QString ext = path.section(QLatin1Char('.'), -1).toLower();
    if (ext != QLatin1String("xlsx") && ext != QLatin1String("xls"))
        return read_csv_file(path); // every cell text, empty cells empty
    const XlsxSheet sheet = read_excel_sheet(path, XlsxSheetChoice::First);
    std::vector<Column> columns;
    const int width = sheet.column_count();
    for (int c = 0; c < width; ++c)
        columns.emplace_back(xlsx_cell_text(sheet.cell(0, c)).toStdString(), ColumnKind::Text);
    // Row 0 gave the headings, so data starts at 1. Each row appends one cell to each column,
    // which keeps the columns equally long.
    for (int r = 1; r < sheet.row_count(); ++r)
        for (int c = 0; c < width; ++c)
            columns[static_cast<std::size_t>(c)].append_text(xlsx_cell_text(sheet.cell(r, c)).toStdString());
    return Table(std::move(columns));
}

namespace {
QString cell_text(const Table &table, std::size_t column, std::size_t row)
{
    const CellView cell = table.cell(row, column);
    // A cell of another type reads as blank, so these readers need tables whose columns hold text,
    // as read_table_file builds them.
    return cell.type == CellType::Text ? qtext(cell.text).trimmed() : QString();
}

// Marks an optional column that was not asked for. One that was asked for but is not in the table
// throws in column_of instead.
constexpr std::size_t NO_COLUMN = static_cast<std::size_t>(-1);

std::size_t column_of(const Table &table, const QString &name)
{
    const auto index = table.find_column(name.toStdString());
    if (!index)
        throw FileError(QStringLiteral("column not found: %1").arg(name).toStdString());
    return *index;
}
} // namespace

PedigreeFile read_pedigree_table(const Table &table, const PedigreeColumns &columns, const NullTokens &null_tokens)
{
    const std::size_t ca = column_of(table, columns.animal);
    const std::size_t cs = column_of(table, columns.sire);
    const std::size_t cd = column_of(table, columns.dam);
    const std::size_t cb = columns.breed ? column_of(table, *columns.breed) : NO_COLUMN;
    PedigreeFile out;
    out.parents.reserve(table.row_count() + table.row_count() / 8); // a few founders without a row
    if (cb != NO_COLUMN)
        out.breeds.reserve(int(table.row_count()));
    // Sheets write unknown parents in any letter case ("null", "None", "NAN"): compare
    // upper-cased text with the upper-cased set. Julia mode's set is "0" alone, so it keeps
    // its meaning.
    std::set<QString> unknown;
    for (const std::string &token : null_tokens)
        unknown.insert(QString::fromStdString(token).toUpper());
    auto parent = [&](const QString &text) -> std::optional<std::string> {
        // The separate test for blanks matters in Julia mode, whose set lacks the empty text:
        // here, unlike in the plain text reader, a blank parent is unknown in both modes.
        if (text.isEmpty() || unknown.count(text.toUpper()))
            return std::nullopt;
        return text.toStdString();
    };
    for (std::size_t r = 0; r < table.row_count(); ++r) {
        const QString animal = cell_text(table, ca, r);
        if (animal.isEmpty())
            continue;
        // s and d own their text because the cell text is a temporary; they must outlive the
        // set_parents call, which receives views of them.
        const auto s = parent(cell_text(table, cs, r));
        const auto d = parent(cell_text(table, cd, r));
        out.parents.set_parents(animal.toStdString(), s ? std::optional<std::string_view>(*s) : std::nullopt,
                                d ? std::optional<std::string_view>(*d) : std::nullopt);
        if (cb != NO_COLUMN) {
            // If an animal has several rows, the last one with a breed wins; a blank breed does
            // not erase an earlier one.
            const QString breed = normalize_breed(cell_text(table, cb, r));
            if (!breed.isEmpty())
                out.breeds.insert(animal, breed);
        }
    }
    out.sire_candidates = out.parents.sorted_sires();
    out.dam_candidates = out.parents.sorted_dams();
    return out;
}

IdListFile read_id_table(const Table &table, const IdColumns &columns)
{
    const std::size_t ci = column_of(table, columns.id);
    const std::size_t cn = columns.notch ? column_of(table, *columns.notch) : NO_COLUMN;
    const std::size_t cb = columns.breed ? column_of(table, *columns.breed) : NO_COLUMN;
    IdListFile out;
    for (std::size_t r = 0; r < table.row_count(); ++r) {
        const QString id = cell_text(table, ci, r);
        if (id.isEmpty())
            continue;
        // Repeats and IDs unknown to the pedigree are kept, since InbreedingSession::load_ids
        // counts the given IDs before it matches them and drops duplicates.
        out.ids.push_back(id.toStdString());
        if (cn != NO_COLUMN) {
            const QString notch = cell_text(table, cn, r);
            // For a repeated ID the last notch that is not blank wins, and the breed below follows
            // the same rule.
            if (!notch.isEmpty())
                out.notches.insert(id, notch);
        }
        if (cb != NO_COLUMN) {
            const QString breed = normalize_breed(cell_text(table, cb, r));
            if (!breed.isEmpty())
                out.breeds.insert(id, breed);
        }
    }
    return out;
}

} // namespace quellin
