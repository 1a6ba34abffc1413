// pedi.csv -> ped_maker/ped.first
#include "core/atomic_file.h"
#include "pedigree/fixed_text.h"
#include "pedigree/id_table.h"
#include "pedigree/ped_pipeline.h"
#include "pedigree/ped_writers.h"
#include "pedigree/pedi_csv_reader.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <array>

namespace quellin {

namespace {

constexpr int COL_ANIMAL = 1;
constexpr int COL_SIRE = 7;
constexpr int COL_DAM = 11;
constexpr int MIN_COLUMNS = 12;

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
    if (parent.size() > 7)
        return false;
    char buf[8];
    for (std::size_t k = 0; k < parent.size(); ++k)
        buf[k] = parent[k] >= 'A' && parent[k] <= 'Z' ? static_cast<char>(parent[k] - 'A' + 'a') : parent[k];
    return std::find(UNKNOWN.begin(), UNKNOWN.end(), std::string_view(buf, parent.size())) != UNKNOWN.end();
}

struct Row {
    std::size_t animal, sire, dam; // starts in the arena; lengths follow
    std::uint32_t animal_len, sire_len, dam_len;
    bool first; // first row of its animal
};

} // namespace

void run_ped_r(const QString &base_path, const LogFn &log)
{
    const QDir base(base_path);
    const QString csv_path = QDir::cleanPath(base.absoluteFilePath(QStringLiteral("pedi.csv")));
    if (!QFileInfo(csv_path).isFile())
        throw FileError(QStringLiteral("pedi.csv not found: %1").arg(QDir::toNativeSeparators(csv_path)).toStdString());
    log(QStringLiteral("[1/2] Reading pedi.csv..."));

    const PediCsvReader csv(csv_path);
    if (csv.column_count() < MIN_COLUMNS)
        throw FileError("pedi.csv has only " + std::to_string(csv.column_count()) + " columns (need >= 12)");

    std::string arena;
    std::vector<Row> rows;
    IdTable animals;
    animals.reserve(csv.row_estimate());
    rows.reserve(csv.row_estimate());
    arena.reserve(csv.row_estimate() * 24);
    long long kept = 0;
    csv.for_each_row({COL_ANIMAL, COL_SIRE, COL_DAM}, [&](const std::string_view *cells) {
        if (cells[0].empty())
            return;
        const std::string_view sire = means_unknown(cells[1]) ? std::string_view() : cells[1];
        const std::string_view dam = means_unknown(cells[2]) ? std::string_view() : cells[2];
        const int before = animals.size();
        const bool first = animals.intern(cells[0]) == before;
        kept += first;
        Row row{arena.size(), 0, 0, static_cast<std::uint32_t>(cells[0].size()), static_cast<std::uint32_t>(sire.size()),
                static_cast<std::uint32_t>(dam.size()), first};
        arena.append(cells[0]);
        row.sire = arena.size();
        arena.append(sire);
        row.dam = arena.size();
        arena.append(dam);
        rows.push_back(row);
    });

    bool keep_all = false;
    if (kept <= 1 && rows.size() > 1) {
        log(QStringLiteral("[ped.r] WARNING: distinct collapsed. Falling back to NO distinct."));
        keep_all = true;
    }

    const std::string_view text(arena);
    std::string out;
    out.reserve(rows.size() * 52);
    long long written = 0, sire_blank = 0, dam_blank = 0;
    for (const Row &row : rows) {
        if (!row.first && !keep_all)
            continue;
        ++written;
        sire_blank += row.sire_len == 0;
        dam_blank += row.dam_len == 0;
        fixed_text::left(out, text.substr(row.animal, row.animal_len), 16);
        out += ' ';
        fixed_text::left(out, text.substr(row.sire, row.sire_len), 16);
        out += ' ';
        fixed_text::left(out, text.substr(row.dam, row.dam_len), 17);
        out += '\n';
    }
    log(QStringLiteral("[ped.r] sire blank: %1  dam blank: %2").arg(sire_blank).arg(dam_blank));

    const QString folder = base.absoluteFilePath(QStringLiteral("ped_maker"));
    ensure_folder(folder);
    AtomicWriter writer(QDir(folder).filePath(QStringLiteral("ped.first")));
    writer.write(out);
    writer.commit();
    log(QStringLiteral("[ped.r] wrote ped_maker/ped.first  lines: %1").arg(written));
}

} // namespace quellin
