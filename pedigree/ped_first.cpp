// pedi.csv -> ped_maker/ped.first
#include "core/atomic_file.h"
#include "core/big_allocator.h"
#include "core/number_format.h"
#include "core/pedigree_id.h"
#include "pedigree/fixed_text.h"
#include "pedigree/id_table.h"
#include "pedigree/ped_pipeline.h"
#include "pedigree/ped_writers.h"
#include "pedigree/parallel_lines.h"
#include "pedigree/pedi_csv_reader.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <array>
#include <deque>
#include <stdexcept>
#include <vector>

namespace quellin {

namespace {

// Columns count from 0, so the dam at 11 is the twelfth column and a file needs MIN_COLUMNS = 12
// to hold it. Moving a column past 11 means raising that minimum too.
constexpr int COL_ANIMAL = 1;
constexpr int COL_SIRE = 7;
constexpr int COL_DAM = 11;
constexpr int MIN_COLUMNS = 12;

// Compares the whole cell, ignoring case, with the listed words: "NaN" lower-cases to "nan" and is
// unknown, while "NA12" becomes "na12", matches nothing and stays a parent.
bool means_unknown(std::string_view parent)
{
    static constexpr std::array<std::string_view, 8> UNKNOWN = {"", "0", "na", "nan", "unk", "none", "null", "unknown"};
    bool ascii = true;
    for (const char c : parent)
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (!ascii) { // a few letters outside ASCII lower-case to ASCII (the Kelvin sign to "k")
        const std::string lower = QString::fromUtf8(parent.data(), static_cast<int>(parent.size())).toLower().toStdString();
        return std::find(UNKNOWN.begin(), UNKNOWN.end(), lower) != UNKNOWN.end();
    }
    // The longest listed word, "unknown", has 7 letters. Longer text cannot match, and stopping
    // here also keeps the copy below within buf. A longer word in the list needs both numbers
    // raised.
    if (parent.size() > 7)
        return false;
    char buf[8];
    for (std::size_t k = 0; k < parent.size(); ++k)
        buf[k] = parent[k] >= 'A' && parent[k] <= 'Z' ? static_cast<char>(parent[k] - 'A' + 'a') : parent[k];
    return std::find(UNKNOWN.begin(), UNKNOWN.end(), std::string_view(buf, parent.size())) != UNKNOWN.end();
}

// The hash is computed once by the reading threads and reused when run_ped_r interns the animal.
// The views stay good only while the csv reader and the PartRows they came from are alive.
struct Row {
    std::string_view animal, sire, dam;
    std::uint64_t animal_hash;
    bool first; // first row of its animal
};

// Rows of one run of pedi.csv, cells viewing the file (or `copies` for quoted cells).
struct PartRows {
    std::vector<Row, BigAllocator<Row>> rows;
    // A deque keeps its strings in place while it grows, so views of earlier copies stay valid; a
    // vector could move short strings and leave those views dangling.
    std::deque<std::string> copies;
};

// ped.first lines of one run of rows, with the counts for the log.
struct PartText {
    std::basic_string<char, std::char_traits<char>, BigAllocator<char>> text;
    long long written = 0, sire_blank = 0, dam_blank = 0;
};

// An identifier the fixed-width files cannot hold stops the run before anything is
// written; the error names the first one in file order (parts are reported in order).
void refuse_unfit_ids(const PediCsvReader &csv, const QString &path, const std::string_view *cells, long long row)
{
    static const char *const ROLES[] = {"animal", "sire", "dam"};
    // Animal, sire and dam are checked in that order, so a row with several unfit identifiers
    // reports the first of them.
    for (int k = 0; k < 3; ++k) {
        const QString problem = pedigree_id_problem(cells[k]);
        if (problem.isEmpty())
            continue;
        long long line = csv.line_of(cells[k]);
        // A line of 0 means the cell could not be placed in the file, so the row's cells are tried
        // in turn until one gives a line.
        for (int other = 0; other < 3 && line == 0; ++other)
            line = csv.line_of(cells[other]);
        const QString where = line > 0 ? QStringLiteral("line %1").arg(line) : QStringLiteral("data row %1").arg(row);
        throw FileError(QStringLiteral("%1, %2: the %3 identifier \"%4\" %5; the pedigree files hold identifiers of "
                                       "at most 16 characters without blanks or control characters. Correct it in "
                                       "pedi.csv and run task 1 again")
                            .arg(QDir::toNativeSeparators(path), where, QLatin1String(ROLES[k]),
                                 shown_pedigree_id(cells[k]), problem)
                            .toStdString());
    }
}

void read_rows(const PediCsvReader &csv, const QString &path, const PediCsvReader::Part &part, PartRows &out)
{
    // An estimate of 48 bytes a row: a part of 4,800 bytes reserves 116 rows. Shorter rows only
    // make the vector grow.
    out.rows.reserve((part.end - part.begin) / 48 + 16);
    auto keep = [&csv, &out](std::string_view cell) {
        return cell.empty() || csv.in_file(cell) ? cell : std::string_view(out.copies.emplace_back(cell));
    };
    long long row = 0;
    csv.for_each_row_in(part, {COL_ANIMAL, COL_SIRE, COL_DAM}, [&](const std::string_view *cells) {
        ++row;
        // A row without an animal is dropped before its parents are checked, so an unfit parent
        // there does not stop the run.
        if (cells[0].empty())
            return;
        // From here on an empty view is the one mark of an unknown parent, which format_rows
        // counts as blank. The animal is not tested against the unknown words, so an animal called
        // "0" is kept.
        const std::string_view named[3] = {cells[0], means_unknown(cells[1]) ? std::string_view() : cells[1],
                                           means_unknown(cells[2]) ? std::string_view() : cells[2]};
        refuse_unfit_ids(csv, path, named, row);
        if (cells[0].size() > IdTable::MAX_LENGTH)
            throw std::length_error("identifier longer than 16 MiB");
        const std::string_view sire = named[1];
        const std::string_view dam = named[2];
        const std::string_view animal = keep(cells[0]);
        // Whether a row is the first of its animal cannot be told from one part alone, so the flag
        // stays false until run_ped_r has gone through the parts in order.
        out.rows.push_back(Row{animal, keep(sire), keep(dam), IdTable::hash(animal), false});
    });
}

// Relies on the first flags set by run_ped_r, so it must not start before that pass is done. With
// keep_all the flags are ignored and repeated animals are written too.
void format_rows(const PartRows &part, bool keep_all, PartText &out)
{
    // A line takes 16 + 1 + 16 + 1 + 17 + 1 = 52 bytes when its characters are one byte each. The
    // reader cuts at 17, 34 and 51 characters, so these widths must change together with
    // parse_pedigree.
    out.text.reserve(part.rows.size() * 52);
    for (const Row &row : part.rows) {
        if (!row.first && !keep_all)
            continue;
        ++out.written;
        out.sire_blank += row.sire.empty();
        out.dam_blank += row.dam.empty();
        fixed_text::left(out.text, row.animal, 16);
        out.text += ' ';
        fixed_text::left(out.text, row.sire, 16);
        out.text += ' ';
        fixed_text::left(out.text, row.dam, 17);
        out.text += '\n';
    }
}

} // namespace

void run_ped_r(const QString &base_path, const LogFn &log)
{
    const QDir base(base_path);
    const QString csv_path = QDir::cleanPath(base.absoluteFilePath(QStringLiteral("pedi.csv")));
    if (!QFileInfo(csv_path).isFile())
        throw FileError(QStringLiteral("pedi.csv not found: %1").arg(QDir::toNativeSeparators(csv_path)).toStdString());
    log(QStringLiteral("[1/2] Reading pedi.csv..."));

    const PediCsvReader csv(csv_path);
    // Checked before the threads start, because read_rows asks for column 11 in the rows it
    // visits.
    if (csv.column_count() < MIN_COLUMNS)
        throw FileError("pedi.csv has only " + std::to_string(csv.column_count()) + " columns (need >= 12)");

    // Rows are cut and hashed on several threads; which row comes first for its animal is
    // settled in file order afterwards, the table slots fetched some rows ahead.
    const std::vector<PediCsvReader::Part> parts = csv.split_rows(parallel_parts(csv.byte_count()));
    // Sized before the threads start: a thread fills only its own element, which needs no lock,
    // and the elements do not move while rows view their copies.
    std::vector<PartRows> rows(parts.size());
    run_parallel(parts.size(), [&](std::size_t k) { read_rows(csv, csv_path, parts[k], rows[k]); });

    std::size_t row_count = 0;
    for (const PartRows &part : rows)
        row_count += part.rows.size();
    IdTable animals;
    // If no animal repeats there are as many identifiers as rows, so row_count is the upper limit.
    animals.reserve(row_count);
    long long kept = 0;
    std::vector<int> repeated; // the ID of every later line of an animal
    constexpr std::size_t AHEAD = 16;
    for (PartRows &part : rows) {
        for (std::size_t i = 0; i < part.rows.size(); ++i) {
            if (i + AHEAD < part.rows.size())
                animals.prefetch(part.rows[i + AHEAD].animal_hash);
            Row &row = part.rows[i];
            const int before = animals.size();
            const int id = animals.intern(row.animal, row.animal_hash);
            // A new identifier gets the table's old size as its ID. With 3 animals known, a new
            // one gets 3 and equals before, while a repeated one gets 0, 1 or 2.
            row.first = id == before;
            kept += row.first;
            if (!row.first)
                repeated.push_back(id);
        }
    }

    bool keep_all = false;
    // True when several rows all carry the same animal: five rows of one identifier give kept = 1
    // and row_count = 5, and all five are written. A file with a single row does not come here.
    if (kept <= 1 && row_count > 1) {
        log(QStringLiteral("[ped.r] WARNING: distinct collapsed. Falling back to NO distinct."));
        keep_all = true;
    } else if (!repeated.empty()) {
        // Later lines may give other parents; say that they were not used.
        std::sort(repeated.begin(), repeated.end());
        // An animal with three lines put its ID here twice; sorting brings equal IDs together, so
        // it counts once.
        const auto ids = std::unique(repeated.begin(), repeated.end()) - repeated.begin();
        log(QStringLiteral("  Duplicate IDs: %1 (later lines dropped, the first line of each kept)")
                .arg(qthousands(static_cast<long long>(ids))));
    }

    std::vector<PartText> texts(rows.size());
    // The texts keep the order of the parts, so writing them one after another below gives the
    // file order whichever thread ends first.
    run_parallel(rows.size(), [&](std::size_t k) { format_rows(rows[k], keep_all, texts[k]); });
    long long written = 0, sire_blank = 0, dam_blank = 0;
    for (const PartText &part : texts) {
        written += part.written;
        sire_blank += part.sire_blank;
        dam_blank += part.dam_blank;
    }
    log(QStringLiteral("[ped.r] sire blank: %1  dam blank: %2").arg(sire_blank).arg(dam_blank));

    const QString folder = base.absoluteFilePath(QStringLiteral("ped_maker"));
    ensure_folder(folder);
    AtomicWriter writer(QDir(folder).filePath(QStringLiteral("ped.first")));
    for (const PartText &part : texts)
        writer.write(std::string_view(part.text.data(), part.text.size()));
    // Nothing is committed until all parts are written, so an exception before this line leaves
    // without putting the new ped.first in place.
    writer.commit();
    log(QStringLiteral("[ped.r] wrote ped_maker/ped.first  lines: %1").arg(written));
}

} // namespace quellin
