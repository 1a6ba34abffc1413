/*
 * Selects, formats and exports the computed sire and dam pairs, and handles two related files: the
 * list of individual F values and the lineage table. Selection works on record numbers alone, and
 * the texts of a record are made by pair_row when a row is needed. The exports take the same texts
 * as the grid, so both show identical values. Each writer chooses between a workbook and
 * comma-separated text by the file extension.
 */
#include "kinship/pair_records.h"

#include "core/atomic_file.h"
#include "core/number_format.h"
#include "core/text_codec.h"
#include "core/xlsx_writer.h"
#include "kinship/grid_export.h"
#include "kinship/kinship_readers.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTextStream>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace quellin {

namespace {

bool breed_matches(const ComputedPairs &pairs, std::size_t r, const QString &breed)
{
    return breed == ALL_BREEDS || (pairs.sire(r).breed == breed && pairs.dam(r).breed == breed);
}

} // namespace

std::vector<std::size_t> pairs_of_breed(const ComputedPairs &pairs, const QString &breed)
{
    std::vector<std::size_t> out;
    for (std::size_t r = 0; r < pairs.size(); ++r)
        if (breed_matches(pairs, r, breed))
            out.push_back(r);
    return out;
}

// Drops the records that fail a filter, then sorts the survivors by F and cuts the list to the
// wanted length. The result holds record numbers, not positions in the grid.
std::vector<std::size_t> filter_pairs(const ComputedPairs &pairs, const PairFilter &filter)
{
    if (pairs.empty())
        return {};
    // Which candidates pass the find text, once per candidate rather than per pair.
    auto finds = [&](const std::vector<CandidateInfo> &list) {
        std::vector<char> hit(list.size(), 1);
        // Only the IDs are lowered here, so the find text must arrive in lower case; a capital
        // letter in it would match nothing. With an empty text all flags stay 1.
        if (!filter.find.isEmpty())
            for (std::size_t i = 0; i < list.size(); ++i)
                hit[i] = list[i].id.toLower().contains(filter.find);
        return hit;
    };
    const std::vector<char> sire_hit = finds(pairs.sires);
    const std::vector<char> dam_hit = finds(pairs.dams);
    const std::size_t n_dams = pairs.dams.size();
    const bool any_breed = filter.breed == ALL_BREEDS;
    // (F, record) pairs sorted with the record as the last key, which keeps computation
    // order among equal F as a stable sort would, with the keys next to each other.
    struct Keyed {
        double f;
        std::size_t record;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(pairs.size());
    for (std::size_t r = 0; r < pairs.size(); ++r) {
        const double f = pairs.f(r);
        // NaN is tested first because f < min_f is false for it. It must not reach the sort
        // either, where it would break the ordering that std::sort relies on.
        if (std::isnan(f) || f < filter.min_f || (!any_breed && !breed_matches(pairs, r, filter.breed)))
            continue;
        // One matching side is enough: a pair stays if either its sire's or its dam's ID contains
        // the text.
        if (!filter.find.isEmpty() && !sire_hit[r / n_dams] && !dam_hit[r % n_dams])
            continue;
        keyed.push_back({f, r}); // F is a number here; the -1 of a non-number never sorts
    }
    const bool desc = filter.sort_desc;
    // Only F follows the chosen direction; equal values stay in ascending record order both ways.
    // With F 0.1 at records 2 and 5 and 0.2 at record 9, descending gives 9, 2, 5 and ascending 2,
    // 5, 9.
    const auto before = [desc](const Keyed &a, const Keyed &b) {
        if (a.f != b.f)
            return desc ? a.f > b.f : a.f < b.f;
        return a.record < b.record;
    };
    // Zero or a negative top_n keeps everything, and the minimum stops the cut from running past
    // the list.
    const std::size_t keep =
        filter.top_n > 0 ? std::min(keyed.size(), static_cast<std::size_t>(filter.top_n)) : keyed.size();
    // For a short list out of millions, ordering just the first part saves most of the work. The
    // entries beyond it are left in no particular order and are not read.
    if (keep < keyed.size())
        std::partial_sort(keyed.begin(), keyed.begin() + static_cast<std::ptrdiff_t>(keep), keyed.end(), before);
    else
        std::sort(keyed.begin(), keyed.end(), before);
    std::vector<std::size_t> out(keep);
    for (std::size_t i = 0; i < keep; ++i)
        out[i] = keyed[i].record;
    return out;
}

// Testing the sire's line for being empty covers the dam as well, since the two must be equal.
bool same_line(const QString &sire_line, const QString &dam_line)
{
    return !sire_line.isEmpty() && sire_line == dam_line && sire_line != QLatin1String("Z");
}

// The note is appended after the advice on F, so a text can carry both. write_pair_export picks
// its cell style by searching this text.
QString pair_advice(double f, const QString &sire_line, const QString &dam_line)
{
    QString advice = advisory_from_F(f);
    if (same_line(sire_line, dam_line))
        advice += QStringLiteral(" | Same line!");
    return advice;
}

QStringList pair_grid_headings()
{
    return {QStringLiteral("#"),         QStringLiteral("Sire_Ped"),  QStringLiteral("Sire_Notch"),
            QStringLiteral("Sire_Breed"), QStringLiteral("Sire_Line"), QStringLiteral("Dam_Ped"),
            QStringLiteral("Dam_Notch"),  QStringLiteral("Dam_Breed"), QStringLiteral("Dam_Line"),
            QStringLiteral("Relationship_r"), QStringLiteral("F_offspring"), QStringLiteral("Advisory")};
}

// Taking the grid's headings and replacing the first keeps the export columns in step with
// pair_row.
QStringList pair_export_headings()
{
    QStringList headings = pair_grid_headings();
    headings[0] = QStringLiteral("No");
    return headings;
}

// The order of the texts must match pair_grid_headings(). One stored value feeds three columns: a
// kinship of 0.125 gives r 0.250000, F 0.125000 and the advice.
std::array<QString, PAIR_COLUMNS> pair_row(const ComputedPairs &pairs, std::size_t record, std::size_t position)
{
    const CandidateInfo &s = pairs.sire(record);
    const CandidateInfo &d = pairs.dam(record);
    const double k = pairs.f(record);
    return {QString::number(position), s.id, s.notch, s.breed, s.line, d.id, d.notch, d.breed, d.line,
            qfixed(2.0 * k, 6), qfixed(k, 6), pair_advice(k, s.line, d.line)};
}

void write_pair_export(const QString &path, const ComputedPairs &pairs, const std::vector<std::size_t> &records,
                       bool numeric_position)
{
    if (export_extension(path) != QLatin1String("xlsx")) {
        write_csv_grid(path, pair_export_headings(), records.size(), [&](std::size_t i) {
            const auto row = pair_row(pairs, records[i], i + 1);
            return QStringList(row.begin(), row.end());
        });
        return;
    }
    check_sheet_fits(path, records.size());
    XlsxSheet sheet = sheet_with_headings(QStringLiteral("Mating"), pair_export_headings());
    // Registers a style with this sheet and returns the number its cells refer to it by.
    auto style = [&sheet](bool bold, const char *font, const char *fill) {
        XlsxStyle s;
        s.bold = bold;
        s.font_color = QString::fromLatin1(font);
        s.fill_color = QString::fromLatin1(fill);
        return sheet.add_style(s);
    };
    const int red = style(true, "FF0000", "FFF0F0");
    const int orange = style(true, "FF8C00", "FFF8F0");
    const int caution = style(false, "CC8800", "");
    sheet.rows.reserve(records.size() + 1);
    for (std::size_t i = 0; i < records.size(); ++i) {
        const auto row = pair_row(pairs, records[i], i + 1);
        std::vector<XlsxCell> cells;
        cells.reserve(PAIR_COLUMNS);
        cells.push_back(numeric_position ? XlsxCell::number_cell(static_cast<double>(i + 1)) : XlsxCell::text_cell(row[0]));
        // Columns 1 to 10 are written as text, the relationship and F included. The position
        // before them and the advice after them are handled separately.
        for (int c = 1; c < PAIR_COLUMNS - 1; ++c)
            cells.push_back(XlsxCell::text_cell(row[static_cast<std::size_t>(c)]));
        const QString &advice = row[PAIR_COLUMNS - 1];
        // The most serious match wins: "Do not mate" stays red even with the same-line note, and a
        // same-line pair with "Caution" turns orange.
        const int style = advice.contains(QLatin1String("Do not mate")) ? red
                          : advice.contains(QLatin1String("Same line")) ? orange
                          : advice.contains(QLatin1String("Caution"))   ? caution
                                                                        : 0;
        cells.push_back(XlsxCell::text_cell(advice, style));
        sheet.append_row(std::move(cells));
    }
    XlsxWorkbook book;
    book.sheets.push_back(std::move(sheet));
    write_xlsx(path, book);
}

void write_individual_F(const QString &path, const std::vector<IndividualF> &rows)
{
    const QStringList headings{QStringLiteral("ID"), QStringLiteral("Breed"), QStringLiteral("F")};
    // Serves the workbook branch only; the text branch below builds its fields itself and must
    // give the same values.
    auto texts = [&](std::size_t i) { return QStringList{rows[i].id, rows[i].breed, qfixed(rows[i].f, 6)}; };
    if (export_extension(path) != QLatin1String("xlsx")) {
        // The lines of write_csv_grid, written straight into one buffer: a million rows
        // would otherwise make a dozen small strings each.
        AtomicWriter writer(path);
        writer.write(csv_line(headings));
        std::string out;
        // The reserve is twice the size at which the buffer is written out, so ordinary rows do
        // not make it grow.
        out.reserve(1 << 21);
        // Appends one field in one of three ways: text beyond ASCII goes through csv_line for its
        // encoding, ASCII with a comma, quote or line break is quoted here, and the rest is copied
        // as it is.
        auto field = [&out](const QString &text) {
            bool plain = true, quote = false;
            for (const QChar c : text) {
                const char16_t u = c.unicode();
                plain = plain && u < 0x80;
                quote = quote || u == ',' || u == '"' || u == '\n' || u == '\r';
            }
            if (!plain) {
                const QByteArray line = csv_line({text});
                // The last two bytes are the line ending, which must not land in the middle of a
                // row.
                out.append(line.constData(), static_cast<std::size_t>(line.size()) - 2);
            } else if (quote) {
                out += '"';
                // A quote inside the field is doubled, so a"b becomes "a""b".
                for (const QChar c : text)
                    out.append(c == QLatin1Char('"') ? 2 : 1, static_cast<char>(c.unicode()));
                out += '"';
            } else {
                for (const QChar c : text)
                    out += static_cast<char>(c.unicode());
            }
        };
        for (const IndividualF &row : rows) {
            field(row.id);
            out += ',';
            field(row.breed);
            out += ',';
            // Ordinary F values fit easily. A number too long for the array makes to_chars report
            // an error, and format_fixed takes over.
            char number[64];
            // Fixed with six decimals is printf's "%.6f" to the digit.
            const auto [end, error] = std::to_chars(number, number + sizeof number, row.f, std::chars_format::fixed, 6);
            if (error == std::errc())
                out.append(number, end);
            else
                out += format_fixed(row.f, 6);
            out += "\r\n";
            // Full buffers go out at about one megabyte, which bounds the memory used however many
            // rows there are. What remains is written after the loop, before the commit.
            if (out.size() >= (1 << 20)) {
                writer.write(std::string_view(out));
                out.clear();
            }
        }
        writer.write(std::string_view(out));
        writer.commit();
        return;
    }
    check_sheet_fits(path, rows.size());
    XlsxSheet sheet = sheet_with_headings(QString(), headings);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        std::vector<XlsxCell> cells;
        for (const QString &t : texts(i))
            cells.push_back(XlsxCell::text_cell(t));
        sheet.append_row(std::move(cells));
    }
    XlsxWorkbook book;
    book.sheets.push_back(std::move(sheet));
    write_xlsx(path, book);
}

// Reads the per-animal table line by line and stops where the next section begins. If an ID occurs
// twice, the later line wins.
QHash<QString, QString> read_lineage_map(const QString &base_path)
{
    QHash<QString, QString> map;
    QFile file(QDir(base_path).filePath(QStringLiteral("ped_maker/results/pedigree/ped.lineage")));
    if (base_path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return map;
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    std::string text = file.readAll().toStdString();
    lone_cr_to_lf(text); // CR alone ends lines too
    for (const QString &raw : QString::fromStdString(text).split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty())
            continue;
        // Ends the reading rather than skipping the line, so rows of later sections cannot
        // overwrite the labels gathered so far.
        if (line.startsWith(QLatin1String("SIRE")) || line.startsWith(QLatin1String("DAM"))
            || line.startsWith(QLatin1String("Named")))
            break;
        // Rules, headings and bracketed lines are passed over by how they begin; the comparison is
        // case-sensitive.
        bool skip = false;
        for (const char *p : {"-", "=", "num", "[", "label"})
            skip = skip || line.startsWith(QLatin1String(p));
        if (skip)
            continue;
        const QStringList fields = line.split(blanks, Qt::SkipEmptyParts);
        // The second field is the ID and the third its label, so "1 A12 L3 5" maps A12 to L3.
        // Lines with fewer than four fields are ignored.
        if (fields.size() >= 4)
            map.insert(fields[1], fields[2]);
    }
    return map;
}

} // namespace quellin
