#include "evaluation/growth_prep.h"

#include "core/atomic_file.h"
#include "core/column_convert.h"
#include "core/csv_reader.h"
#include "core/table.h"
#include "core/weeks.h"
#include "evaluation/prep_common.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <thread>

namespace quellin {

namespace {

constexpr std::size_t GROWTH_MIN_COLUMNS = 39;
constexpr std::string_view ROW_MARKER = "########";
const char *const DATA_FILE = "wombat/wombat_p/data_p.final";

// Columns kept from growth.csv, by position, in the order of the Cols enum.
constexpr std::size_t GROWTH_POSITIONS[] = {1, 4, 7, 9, 11, 13, 14, 16, 17, 23, 24, 27, 38};
enum Cols { ANIMAL, SIRE, DAM, SEX, BIRTH_DATE, END_DATE, BIRTH_WT, END_WT, ADG, LOIN, A_BF, D90, BRD, NCOLS };

// Plausible ranges; a value on a bound is kept.
constexpr double BIRTH_WT_MIN = 0.3, BIRTH_WT_MAX = 3;
constexpr double END_WT_MIN = 50, END_WT_MAX = 130;
constexpr double ADG_MIN = 200, ADG_MAX = 900;
constexpr double LOIN_MIN = 10, LOIN_MAX = 100;
constexpr double A_BF_MIN = 3, A_BF_MAX = 25;
constexpr double D90_MIN = 100, D90_MAX = 300;

QString tag(const QString &text) { return QStringLiteral("[growth] ") + text; }

bool outside(double v, double lo, double hi) { return v < lo || v > hi; } // NaN: false

// One record that matched the pedigree; the texts point into the table's cells.
struct GrowthRecord {
    double renum;
    double a_bf, d90, loin;
    double birth_wt, end_wt, adg;
    std::string_view sex, brd;
    int birth_year; // -1 when the birth date is missing
    int end_week;   // -1 when the end date is missing
};

// Rows in which no cell holds the marker the export writes for broken values.
std::vector<bool> rows_without_marker(const Table &table)
{
    const std::size_t rows = table.row_count();
    std::vector<char> keep(rows, 1);
    const auto scan = [&table, &keep](std::size_t first, std::size_t last) {
        for (const Column &column : table.columns()) {
            for (std::size_t r = first; r < last; ++r) {
                if (keep[r] && column.text(r).find(ROW_MARKER) != std::string_view::npos)
                    keep[r] = 0;
            }
        }
    };
    const std::size_t threads = rows < 100000 ? 1 : std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
    std::vector<std::function<void()>> jobs;
    for (std::size_t t = 0; t < threads; ++t)
        jobs.emplace_back([&scan, rows, threads, t] { scan(rows * t / threads, rows * (t + 1) / threads); });
    run_parallel(jobs);
    return std::vector<bool>(keep.begin(), keep.end());
}

// The thirteen kept columns of the surviving rows, dates and numbers converted and the
// animal ID trimmed.
std::vector<Column> convert_columns(const Table &raw, const std::vector<bool> &keep)
{
    std::vector<std::size_t> positions(std::begin(GROWTH_POSITIONS), std::end(GROWTH_POSITIONS));
    Table kept = raw.select(positions);
    if (std::find(keep.begin(), keep.end(), false) != keep.end())
        kept = kept.filter(keep);
    std::vector<Column> cols(NCOLS);
    std::vector<std::function<void()>> jobs;
    for (int c = 0; c < NCOLS; ++c) {
        jobs.emplace_back([&kept, &cols, c] {
            const Column &src = kept.column(static_cast<std::size_t>(c));
            if (c == ANIMAL)
                cols[c] = trimmed(src);
            else if (c == BIRTH_DATE || c == END_DATE)
                cols[c] = to_date(src);
            else if (c >= BIRTH_WT && c <= D90)
                cols[c] = to_number(src);
            else
                cols[c] = src;
        });
    }
    run_parallel(jobs);
    return cols;
}

GrowthRecord make_record(const std::vector<Column> &cols, std::size_t r, double renum)
{
    GrowthRecord rec{};
    rec.renum = renum;
    rec.birth_wt = cols[BIRTH_WT].number(r);
    rec.end_wt = cols[END_WT].number(r);
    rec.adg = cols[ADG].number(r);
    rec.loin = cols[LOIN].number(r);
    rec.a_bf = cols[A_BF].number(r);
    rec.d90 = cols[D90].number(r);
    rec.sex = cols[SEX].text(r);
    rec.brd = cols[BRD].text(r);
    const auto birth = cols[BIRTH_DATE].date(r);
    const auto end = cols[END_DATE].date(r);
    rec.birth_year = birth ? birth->year() : -1;
    rec.end_week = end ? simple_week(*end) : -1;
    return rec;
}

// Records whose animal is in the recoded pedigree; the others are counted and logged.
std::vector<GrowthRecord> match_records(const std::vector<Column> &cols, const PedRcdIndex &ped, const LogFn &log)
{
    const std::size_t rows = cols[ANIMAL].size();
    std::vector<GrowthRecord> records;
    records.reserve(rows);
    UnmatchedIds unmatched;
    std::size_t missing = 0;
    for (std::size_t r = 0; r < rows; ++r) {
        const std::string_view id = cols[ANIMAL].text(r);
        const double renum = ped.renum(id);
        if (std::isnan(renum)) {
            ++missing;
            unmatched.add(id);
            continue;
        }
        records.push_back(make_record(cols, r, renum));
    }
    if (missing > 0) {
        log(tag(QStringLiteral("WARNING: %1 records have animals NOT in pedigree — they will be excluded.").arg(missing)));
        log(tag(QStringLiteral("  Examples: ")) + unmatched.examples());
    }
    return records;
}

// Loin 0 means not measured; implausible weights or gain remove the record; an
// implausible trait value becomes missing.
void apply_ranges(std::vector<GrowthRecord> &records, const LogFn &log)
{
    const std::size_t before = records.size();
    std::erase_if(records, [](const GrowthRecord &r) {
        return outside(r.birth_wt, BIRTH_WT_MIN, BIRTH_WT_MAX) || outside(r.end_wt, END_WT_MIN, END_WT_MAX)
            || outside(r.adg, ADG_MIN, ADG_MAX);
    });
    std::size_t loin_nulled = 0, bf_nulled = 0, d90_nulled = 0;
    const auto nullify = [](double &v, double lo, double hi, std::size_t &count) {
        if (outside(v, lo, hi)) {
            v = std::nan("");
            ++count;
        }
    };
    for (GrowthRecord &r : records) {
        if (r.loin == 0.0)
            r.loin = std::nan("");
        nullify(r.loin, LOIN_MIN, LOIN_MAX, loin_nulled);
        nullify(r.a_bf, A_BF_MIN, A_BF_MAX, bf_nulled);
        nullify(r.d90, D90_MIN, D90_MAX, d90_nulled);
    }
    log(tag(QStringLiteral("Row removal (bw/ew/adg outlier): %1 rows removed").arg(before - records.size())));
    log(tag(QStringLiteral("Trait nullified (set to missing): loin=%1, a_bf=%2, d90=%3")
                .arg(loin_nulled)
                .arg(bf_nulled)
                .arg(d90_nulled)));
}

// A breed, sex or group that is empty (or holds blanks inside) would shift the fields
// after it for every reader that splits at white space: such records are left out.
void drop_unwritable(std::vector<GrowthRecord> &records, const LogFn &log)
{
    const std::size_t before = records.size();
    std::erase_if(records, [](const GrowthRecord &r) {
        return !is_single_field(r.brd) || !is_single_field(r.sex) || (r.birth_year < 0 && r.end_week < 0);
    });
    if (records.size() < before)
        log(tag(QStringLiteral("WARNING: %1 records have an empty breed, sex or contemporary group — they will be excluded.")
                    .arg(before - records.size())));
}

void append_line(std::string &out, int tn, const GrowthRecord &r, double value)
{
    out += static_cast<char>('0' + tn);
    out += ' ';
    append_renum(out, r.renum);
    out += ' ';
    out += breed_code(r.brd);
    out += ' ';
    out += r.sex == "F" ? std::string_view("1") : r.sex == "M" ? std::string_view("2") : r.sex;
    out += ' ';
    if (r.birth_year >= 0)
        append_padded(out, r.birth_year, 4);
    if (r.end_week >= 0)
        append_padded(out, r.end_week, 2);
    out += ' ';
    append_trait_value(out, value);
    out += '\n';
}

// Lines by animal, then trait number; one animal's records keep their file order.
void write_data(const QString &path, const std::vector<GrowthRecord> &records)
{
    std::vector<std::size_t> order(records.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&records](std::size_t a, std::size_t b) { return records[a].renum < records[b].renum; });
    DataFileWriter out(path);
    for (std::size_t first = 0; first < order.size();) {
        std::size_t last = first + 1;
        while (last < order.size() && records[order[last]].renum == records[order[first]].renum)
            ++last;
        for (int tn = 1; tn <= 3; ++tn) {
            for (std::size_t k = first; k < last; ++k) {
                const GrowthRecord &r = records[order[k]];
                append_line(out.buffer(), tn, r, tn == 1 ? r.a_bf : tn == 2 ? r.d90 : r.loin);
                out.line_done();
            }
        }
        first = last;
    }
    out.commit();
}

} // namespace

void run_growth_r(const QString &base_path, const LogFn &log)
{
    const QString csv_path = native_path(base_path, QStringLiteral("growth.csv"));
    if (!QFileInfo::exists(csv_path))
        throw FileError(QStringLiteral("growth.csv not found: %1").arg(csv_path).toStdString());
    log(tag(QStringLiteral("Reading growth.csv...")));
    const Table raw = read_csv_file(csv_path);
    log(tag(QStringLiteral("Loaded %1 rows, %2 cols").arg(raw.row_count()).arg(raw.column_count())));
    const std::vector<bool> keep = rows_without_marker(raw);
    log(tag(QStringLiteral("After filter: %1 rows").arg(std::count(keep.begin(), keep.end(), true))));
    if (raw.column_count() < GROWTH_MIN_COLUMNS)
        throw FileError(
            QStringLiteral("growth.csv has only %1 columns (need >= 39)").arg(raw.column_count()).toStdString());
    const std::vector<Column> cols = convert_columns(raw, keep);

    const QString rcd_path = native_path(base_path, QStringLiteral("ped_maker/results/recode/ped.rcd"));
    if (!QFileInfo::exists(rcd_path))
        throw FileError(QStringLiteral("ped.rcd not found: %1").arg(rcd_path).toStdString());
    log(tag(QStringLiteral("Reading ped.rcd...")));
    const PedRcdIndex ped = PedRcdIndex::read(rcd_path);

    std::vector<GrowthRecord> records = match_records(cols, ped, log);
    apply_ranges(records, log);
    drop_unwritable(records, log);
    log(tag(QStringLiteral("Remaining records: %1").arg(records.size())));
    log(tag(QStringLiteral("Writing %1 rows to %2...").arg(records.size() * 3).arg(QLatin1String(DATA_FILE))));
    write_data(native_path(base_path, QLatin1String(DATA_FILE)), records);
    log(tag(QStringLiteral("Done.")));
}

GrowthPrepWorker::GrowthPrepWorker(const QString &base_path, QObject *parent)
    : WorkerThread(base_path, run_growth_r, parent)
{
}

} // namespace quellin
