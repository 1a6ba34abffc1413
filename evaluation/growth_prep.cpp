/*
 * Turns the rows of growth.csv into a stacked data file with three lines per usable record.
 * run_growth_r drives it: rows holding the marker go first, then thirteen columns are picked by
 * position and converted, and a GrowthPrep object matches the animals with the pedigree index,
 * filters the records, blanks trait values and writes. Those last steps share records_, so the
 * call order matters: select_records fills it, nullify_traits and drop_unwritable reduce what is
 * in it, and the check for an empty result must come after them and before write. Breed and sex
 * are not copied into the records but read from the columns through the row number.
 */
#include "evaluation/growth_prep.h"

#include "core/atomic_file.h"
#include "core/column_convert.h"
#include "core/csv_reader.h"
#include "core/table.h"
#include "core/weeks.h"
#include "evaluation/ped_rcd_index.h"
#include "evaluation/prep_common.h"
#include "evaluation/task_guards.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>

namespace quellin {

namespace {

// The highest position picked below is 38, counted from 0, so a table needs at least 39 columns.
constexpr std::size_t GROWTH_MIN_COLUMNS = 39;
constexpr std::string_view ROW_MARKER = "########";
const char *const DATA_FILE = "wombat/wombat_p/data_p.final";

// Columns kept from growth.csv, by position, in the order of the Cols enum.
constexpr std::size_t GROWTH_POSITIONS[] = {1, 4, 7, 9, 11, 13, 14, 16, 17, 23, 24, 27, 38};
// The order must match GROWTH_POSITIONS entry by entry, as convert_columns uses these values to
// index the selected table. BIRTH_WT to D90 must also stay next to each other, because that whole
// span is converted to numbers.
enum Cols { ANIMAL, SIRE, DAM, SEX, BIRTH_DATE, END_DATE, BIRTH_WT, END_WT, ADG, LOIN, A_BF, D90, BRD, NCOLS };

// Plausible ranges; a value on a bound is kept.
constexpr double BIRTH_WT_MIN = 0.3, BIRTH_WT_MAX = 3;
constexpr double END_WT_MIN = 50, END_WT_MAX = 130;
constexpr double ADG_MIN = 200, ADG_MAX = 900;
// The three ranges from here on blank a single trait value, while the weight and gain ranges above
// remove the whole record.
constexpr double LOIN_MIN = 10, LOIN_MAX = 100;
constexpr double A_BF_MIN = 3, A_BF_MAX = 25;
constexpr double D90_MIN = 100, D90_MAX = 300;

// GrowthPrep::log adds this prefix itself, so text passed to it must come without one;
// run_growth_r calls tag directly.
QString tag(const QString &text) { return QStringLiteral("[growth] ") + text; }

// Because a missing value does not count as outside, a record without a birth weight is kept, and
// a trait that is already missing is not counted as nullified.
bool outside(double v, double lo, double hi) { return v < lo || v > hi; } // NaN: false

// One record that matched the pedigree and passed the weight and gain rules; breed and
// sex stay in the table (row).
struct GrowthRecord {
    // Not NaN in a stored record, as select_records sorts out the unmatched rows first; write
    // relies on this when it compares numbers to find the groups.
    double renum;
    double a_bf, d90, loin;
    // Index into GrowthPrep's columns, which hold the rows left after the marker filter, so it is
    // not a line number of growth.csv.
    std::uint32_t row;
    std::int16_t birth_year; // -1 when the birth date is missing
    std::int8_t end_week;    // -1 when the end date is missing
};

// Rows in which no cell holds the marker the export writes for broken values.
std::vector<bool> rows_without_marker(const Table &table)
{
    const std::size_t rows = table.row_count();
    // One char per row instead of vector<bool>: there, neighbouring rows share a byte, and two
    // threads writing at the border of their ranges would race.
    std::vector<char> keep(rows, 1);
    parallel_ranges(rows, prep_threads(rows), [&table, &keep](std::size_t first, std::size_t last) {
        for (const Column &column : table.columns()) {
            for (std::size_t r = first; r < last; ++r) {
                // Every column of the export is searched, not just the thirteen kept later, so a
                // broken value in an unused column also drops its row. A row already dropped is
                // not searched again.
                if (keep[r] && column.text(r).find(ROW_MARKER) != std::string_view::npos)
                    keep[r] = 0;
            }
        }
    });
    return std::vector<bool>(keep.begin(), keep.end());
}

// The thirteen kept columns of the surviving rows, dates and numbers converted and the
// animal ID trimmed.
std::vector<Column> convert_columns(const Table &raw, const std::vector<bool> &keep)
{
    std::vector<std::size_t> positions(std::begin(GROWTH_POSITIONS), std::end(GROWTH_POSITIONS));
    // Selecting the columns before filtering means the filter has only thirteen of them to work
    // through.
    Table kept = raw.select(positions);
    if (std::find(keep.begin(), keep.end(), false) != keep.end())
        kept = kept.filter(keep);
    // Sized before the jobs start, so each job assigns its own element and no lock is needed.
    std::vector<Column> cols(NCOLS);
    std::vector<std::function<void()>> jobs;
    for (int c = 0; c < NCOLS; ++c) {
        // The column number is captured by value because the loop changes it. The table and the
        // result are captured by reference, so the jobs must have ended before this function
        // returns.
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

// Holds the converted columns and the records chosen from them. It keeps only a reference to the
// log function, so that function must outlive the object.
class GrowthPrep {
public:
    GrowthPrep(std::vector<Column> cols, const LogFn &log) : cols_(std::move(cols)), log_(log) {}

    void select_records(const PedRcdIndex &ped);
    void nullify_traits();
    void drop_unwritable();
    std::size_t record_count() const { return records_.size(); }
    // Stops the run when no record, or no observed trait value, is left to analyse.
    void refuse_if_nothing_to_analyse() const;
    void write(const QString &path) const;

private:
    void log(const QString &text) const { log_(tag(text)); }
    bool removed_by_ranges(std::size_t row) const
    {
        // One value out of range is enough: a birth weight of 0.2 removes the row whatever the
        // rest says, while 0.3 passes.
        return outside(cols_[BIRTH_WT].number(row), BIRTH_WT_MIN, BIRTH_WT_MAX)
            || outside(cols_[END_WT].number(row), END_WT_MIN, END_WT_MAX)
            || outside(cols_[ADG].number(row), ADG_MIN, ADG_MAX);
    }
    GrowthRecord make_record(std::size_t row, double renum) const;
    void append_line(std::string &out, int tn, const GrowthRecord &r) const;

    std::vector<Column> cols_;
    const LogFn &log_;
    std::vector<GrowthRecord> records_;
    // Set by select_records; refuse_if_nothing_to_analyse needs it to tell a pedigree that does
    // not fit from records lost to the filters.
    std::size_t unmatched_ = 0;
};

// The tests follow the order of the steps, so the message names the earliest step that left
// nothing. The test for no rows has to come first, since with 0 rows the unmatched count is also 0
// and the next test would hold too.
void GrowthPrep::refuse_if_nothing_to_analyse() const
{
    const std::size_t rows = cols_[ANIMAL].size();
    const QString file = QLatin1String(DATA_FILE);
    const QString fix = QStringLiteral("task 0 (Data Integrity Validation) shows the faulty records; correct them and "
                                       "run task 2 again");
    if (rows == 0)
        refuse_empty_data(file, QStringLiteral("growth.csv holds no record"),
                          QStringLiteral("add the performance-test records and run task 2 again"));
    if (unmatched_ == rows)
        refuse_empty_data(file, QStringLiteral("none of the %1 records of growth.csv belongs to an animal of ped.rcd").arg(rows),
                          QStringLiteral("run task 1 on the pedi.csv that lists these animals, then task 2 again"));
    if (records_.empty())
        refuse_empty_data(file,
                          QStringLiteral("all %1 records of growth.csv in the pedigree were removed as outliers or for "
                                         "an empty breed, sex or contemporary group")
                              .arg(rows - unmatched_),
                          fix);
    // A single observed value of any of the three traits in any record is enough to go on.
    const bool observed = std::any_of(records_.begin(), records_.end(), [](const GrowthRecord &r) {
        return !std::isnan(r.a_bf) || !std::isnan(r.d90) || !std::isnan(r.loin);
    });
    if (!observed)
        refuse_empty_data(file, QStringLiteral("no record has a backfat, days-to-90-kg or loin value"), fix);
}

GrowthRecord GrowthPrep::make_record(std::size_t row, double renum) const
{
    GrowthRecord rec{};
    rec.renum = renum;
    rec.a_bf = cols_[A_BF].number(row);
    rec.d90 = cols_[D90].number(row);
    rec.loin = cols_[LOIN].number(row);
    rec.row = static_cast<std::uint32_t>(row);
    const auto birth = cols_[BIRTH_DATE].date(row);
    const auto end = cols_[END_DATE].date(row);
    // A missing date gives -1, which append_line and drop_unwritable recognise by its sign.
    rec.birth_year = static_cast<std::int16_t>(birth ? birth->year() : -1);
    rec.end_week = static_cast<std::int8_t>(end ? simple_week(*end) : -1);
    return rec;
}

// Records whose animal is in the recoded pedigree (the others are counted and logged),
// less those with an implausible birth weight, end weight or gain.
void GrowthPrep::select_records(const PedRcdIndex &ped)
{
    const std::size_t rows = cols_[ANIMAL].size();
    // NaN stands for no match. An animal whose number in ped.rcd did not read also gives NaN, and
    // is therefore counted as unmatched.
    const std::vector<double> renums = ped.renum_all(cols_[ANIMAL]);
    // Ranges of rows side by side, joined in row order.
    struct Part {
        std::vector<GrowthRecord> records;
        UnmatchedIds unmatched;
        std::size_t missing = 0, removed = 0;
    };
    const std::size_t threads = prep_threads(rows);
    std::vector<Part> parts(threads);
    // The range handed out here is over parts, not rows, so each part is filled by one thread and
    // needs no lock.
    parallel_ranges(threads, threads, [&](std::size_t first_part, std::size_t last_part) {
        for (std::size_t k = first_part; k < last_part; ++k) {
            Part &part = parts[k];
            // Each part ends where the next begins, so no row is skipped or taken twice: 10 rows
            // in 4 parts end at 2, 5, 7 and 10.
            const std::size_t end = rows * (k + 1) / threads;
            part.records.reserve(end - rows * k / threads);
            for (std::size_t r = rows * k / threads; r < end; ++r) {
                // The match is tested before the ranges, so an unmatched row with an implausible
                // weight counts once, as missing. The number of matched rows given in the refusal
                // message depends on this.
                if (std::isnan(renums[r])) {
                    ++part.missing;
                    part.unmatched.add(cols_[ANIMAL].text(r));
                } else if (removed_by_ranges(r)) {
                    ++part.removed;
                } else {
                    part.records.push_back(make_record(r, renums[r]));
                }
            }
        }
    });
    std::size_t kept = 0;
    for (const Part &part : parts)
        kept += part.records.size();
    records_.reserve(kept);
    UnmatchedIds unmatched;
    std::size_t missing = 0, removed = 0;
    for (const Part &part : parts) {
        // Appending the parts by number restores the file order whatever the number of threads,
        // and write builds on that order for animals with several records.
        records_.insert(records_.end(), part.records.begin(), part.records.end());
        unmatched.merge(part.unmatched);
        missing += part.missing;
        removed += part.removed;
    }
    unmatched_ = missing;
    if (missing > 0) {
        log(QStringLiteral("WARNING: %1 records have animals NOT in pedigree — they will be excluded.").arg(missing));
        log(QStringLiteral("  Examples: ") + unmatched.examples());
    }
    log(QStringLiteral("Row removal (bw/ew/adg outlier): %1 rows removed").arg(removed));
}

// Loin 0 means not measured; an implausible trait value becomes missing.
void GrowthPrep::nullify_traits()
{
    std::size_t loin_nulled = 0, bf_nulled = 0, d90_nulled = 0;
    // Changes the value in place and counts it; NaN passes through untouched.
    const auto nullify = [](double &v, double lo, double hi, std::size_t &count) {
        if (outside(v, lo, hi)) {
            v = std::nan("");
            ++count;
        }
    };
    for (GrowthRecord &r : records_) {
        // Must come before the range test: 0 lies below the minimum of 10 and would otherwise be
        // counted as an implausible loin value. A zero in the other two traits does get that
        // treatment.
        if (r.loin == 0.0)
            r.loin = std::nan("");
        nullify(r.loin, LOIN_MIN, LOIN_MAX, loin_nulled);
        nullify(r.a_bf, A_BF_MIN, A_BF_MAX, bf_nulled);
        nullify(r.d90, D90_MIN, D90_MAX, d90_nulled);
    }
    log(QStringLiteral("Trait nullified (set to missing): loin=%1, a_bf=%2, d90=%3")
            .arg(loin_nulled)
            .arg(bf_nulled)
            .arg(d90_nulled));
}

// A breed, sex or group that is empty (or holds blanks inside) would shift the fields
// after it for every reader that splits at white space: such records are left out.
void GrowthPrep::drop_unwritable()
{
    const std::size_t before = records_.size();
    // The group is made of birth year and end week, so one of them is enough to give a field that
    // is not empty; the record goes only when both are missing. The records left keep their order.
    std::erase_if(records_, [this](const GrowthRecord &r) {
        return !is_single_field(cols_[BRD].text(r.row)) || !is_single_field(cols_[SEX].text(r.row))
            || (r.birth_year < 0 && r.end_week < 0);
    });
    if (records_.size() < before)
        log(QStringLiteral("WARNING: %1 records have an empty breed, sex or contemporary group — they will be excluded.")
                .arg(before - records_.size()));
}

// Appends one line: trait number, animal, breed code, sex, group and value, separated by single
// blanks.
void GrowthPrep::append_line(std::string &out, int tn, const GrowthRecord &r) const
{
    const std::string_view sex = cols_[SEX].text(r.row);
    // Gives a correct digit for one-digit trait numbers only; write passes 1 to 3.
    out += static_cast<char>('0' + tn);
    out += ' ';
    append_renum(out, r.renum);
    out += ' ';
    out += breed_code(cols_[BRD].text(r.row));
    out += ' ';
    // F becomes 1 and M becomes 2; any other text is written unchanged.
    out += sex == "F" ? std::string_view("1") : sex == "M" ? std::string_view("2") : sex;
    out += ' ';
    // Year and week are joined without a blank to form one field: birth year 2021 and end week 14
    // give 202114. If one is missing, the other stands alone.
    if (r.birth_year >= 0)
        append_padded(out, r.birth_year, 4);
    if (r.end_week >= 0)
        append_padded(out, r.end_week, 2);
    out += ' ';
    // This choice fixes the trait numbers: 1 is backfat, 2 is days to 90 kg and 3 is loin. A
    // missing value still gets its line, so each record yields three.
    append_trait_value(out, tn == 1 ? r.a_bf : tn == 2 ? r.d90 : r.loin);
    out += '\n';
}

// Lines by animal, then trait number; one animal's records keep their file order.
void GrowthPrep::write(const QString &path) const
{
    std::vector<double> renums(records_.size());
    for (std::size_t k = 0; k < records_.size(); ++k)
        renums[k] = records_[k].renum;
    // Holds positions in records_; the records themselves are not moved.
    const std::vector<std::uint32_t> order = stable_order(renums);
    std::vector<std::uint32_t> group_starts; // into `order`, one per animal, then the end
    // A group starts where the number differs from the one before: sorted numbers 5, 5, 8 give
    // starts 0 and 2, and the closing entry below adds 3.
    for (std::size_t k = 0; k < order.size(); ++k) {
        if (k == 0 || records_[order[k]].renum != records_[order[k - 1]].renum)
            group_starts.push_back(static_cast<std::uint32_t>(k));
    }
    // The closing entry lets group g end at the start of g + 1. It is added even when there are no
    // records, so the group count below comes to 0 and does not wrap around.
    group_starts.push_back(static_cast<std::uint32_t>(order.size()));
    // One animal is one unit of output, because its lines are ordered by trait first: two records
    // a and b give a1, b1, a2, b2, a3, b3.
    write_data_file(path, group_starts.size() - 1, [&](std::size_t g, std::string &out) {
        for (int tn = 1; tn <= 3; ++tn) {
            for (std::uint32_t k = group_starts[g]; k < group_starts[g + 1]; ++k)
                append_line(out, tn, records_[order[k]]);
        }
    });
}

} // namespace

void run_growth_r(const QString &base_path, const LogFn &log)
{
    const QString csv_path = native_path(base_path, QStringLiteral("growth.csv"));
    if (!QFileInfo::exists(csv_path))
        throw FileError(QStringLiteral("growth.csv not found: %1").arg(csv_path).toStdString());
    const QString rcd_path = native_path(base_path, QStringLiteral("ped_maker/results/recode/ped.rcd"));
    PedRcdPrefetch ped_rcd(rcd_path); // indexed while the export is read
    log(tag(QStringLiteral("Reading growth.csv...")));
    const Table raw = read_csv_file(csv_path);
    log(tag(QStringLiteral("Loaded %1 rows, %2 cols").arg(raw.row_count()).arg(raw.column_count())));
    const std::vector<bool> keep = rows_without_marker(raw);
    log(tag(QStringLiteral("After filter: %1 rows").arg(std::count(keep.begin(), keep.end(), true))));
    // Has to stand before convert_columns, which selects position 38.
    if (raw.column_count() < GROWTH_MIN_COLUMNS)
        throw FileError(
            QStringLiteral("growth.csv has only %1 columns (need >= 39)").arg(raw.column_count()).toStdString());
    std::vector<Column> cols = convert_columns(raw, keep);

    // Checked only now, so that a fault in growth.csv is reported before a missing pedigree. The
    // explicit test also gives this message instead of the one reading the file would throw.
    if (!QFileInfo::exists(rcd_path))
        throw FileError(QStringLiteral("ped.rcd not found: %1").arg(rcd_path).toStdString());
    log(tag(QStringLiteral("Reading ped.rcd...")));
    // Waits for the background read if it is still running, and rethrows its error here.
    const PedRcdIndex ped = ped_rcd.take();

    GrowthPrep prep(std::move(cols), log);
    prep.select_records(ped);
    prep.nullify_traits();
    prep.drop_unwritable();
    log(tag(QStringLiteral("Remaining records: %1").arg(prep.record_count())));
    prep.refuse_if_nothing_to_analyse();
    // Three lines are written per record, so the count logged is that of lines.
    log(tag(QStringLiteral("Writing %1 rows to %2...").arg(prep.record_count() * 3).arg(QLatin1String(DATA_FILE))));
    prep.write(native_path(base_path, QLatin1String(DATA_FILE)));
    log(tag(QStringLiteral("Done.")));
}

GrowthPrepWorker::GrowthPrepWorker(const QString &base_path, QObject *parent)
    : WorkerThread(base_path, pedigree_checked_prep(run_growth_r, "wombat_p"), parent)
{
}

} // namespace quellin
