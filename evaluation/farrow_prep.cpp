/*
 * Turns farrow.csv and the pedigree's ped.rcd into the data file for one litter trait, either NBA
 * or piglet_std. The columns are converted, each litter is matched to its sow's number,
 * implausible litters are dropped, and the rest are filtered, sorted and written as
 * blank-separated fields. Both traits share this path and differ only in the trait column and the
 * output file. The breed of a litter is a view into the converted columns, so these must live
 * until the file is written.
 */
#include "evaluation/farrow_prep.h"

#include "core/atomic_file.h"
#include "core/column_convert.h"
#include "core/csv_reader.h"
#include "core/table.h"
#include "evaluation/ped_rcd_index.h"
#include "evaluation/prep_common.h"
#include "evaluation/task_guards.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace quellin {

namespace {

// The highest position read is 24, counted from zero, so 25 columns are the least that will do.
constexpr std::size_t FARROW_MIN_COLUMNS = 25;

// Columns kept from farrow.csv, by position, in the order of the Cols enum.
constexpr std::size_t FARROW_POSITIONS[] = {1, 4, 6, 9, 10, 12, 13, 14, 15, 20, 21, 22, 24};
// The enum value is an index into the position list, so both must change together: FARROW_DATE is
// 5 and comes from file position 12.
enum Cols {
    ANIMAL, SIRE, DAM, PARITY, BIRTH_DATE, FARROW_DATE, WEAN_DATE, TNB, NBA, BRD, PIGLET_STD, FARROW_WEEK,
    FARM_CODE, NCOLS
};

// Plausible ranges; a value on a bound is kept.
constexpr double PARITY_MIN = 0, PARITY_MAX = 9;
constexpr double LITTER_MIN = 3, LITTER_MAX = 25;
constexpr double PIGLET_STD_MAX = 2;
// Parities written to the data file.
constexpr int WRITTEN_PARITY_MIN = 1, WRITTEN_PARITY_MAX = 6;

// Both comparisons are false for NaN, so a missing value does not count as an outlier.
bool outside(double v, double lo, double hi) { return v < lo || v > hi; } // NaN: false

// One litter that matched the pedigree; the breed points into the table's cells.
struct Litter {
    double renum;
    double parity, tnb, nba, piglet_std;
    // Copy of nba or piglet_std, depending on the trait of the run.
    double trait;
    std::string_view brd;
    int year;  // of the farrowing date, -1 when it is missing
    int month;
};

// Each job fills its own element of a list that already has its full size, so the jobs need no
// lock. They refer to local variables and must all have ended before the function returns. Columns
// without a conversion, such as the breed, are copied as read.
std::vector<Column> convert_columns(const Table &raw)
{
    std::vector<std::size_t> positions(std::begin(FARROW_POSITIONS), std::end(FARROW_POSITIONS));
    const Table kept = raw.select(positions);
    std::vector<Column> cols(NCOLS);
    std::vector<std::function<void()>> jobs;
    for (int c = 0; c < NCOLS; ++c) {
        jobs.emplace_back([&kept, &cols, c] {
            const Column &src = kept.column(static_cast<std::size_t>(c));
            if (c == ANIMAL)
                cols[c] = trimmed(src);
            else if (c == FARROW_DATE)
                cols[c] = to_date(src);
            else if (c == PARITY || c == TNB || c == NBA || c == PIGLET_STD)
                cols[c] = to_number(src);
            else
                cols[c] = src;
        });
    }
    run_parallel(jobs);
    return cols;
}

class FarrowPrep {
public:
    FarrowPrep(const QString &base_path, const QString &trait, const QString &output, const LogFn &log)
        : base_(base_path), trait_(trait), output_(output), log_(log)
    {
        // The trait name selects the column, and an unknown name throws before any file is opened.
        if (trait == QLatin1String("NBA"))
            trait_col_ = NBA;
        else if (trait == QLatin1String("piglet_std"))
            trait_col_ = PIGLET_STD;
        else
            throw std::invalid_argument("unknown farrowing trait: " + trait.toStdString());
    }

    void run();

private:
    void log(const QString &text) const { log_(QLatin1Char('[') + trait_ + QStringLiteral("] ") + text); }
    std::vector<Litter> match(const std::vector<Column> &cols, const PedRcdIndex &ped) const;
    void remove_outliers(std::vector<Litter> &litters) const;
    std::vector<Litter> written_litters(const std::vector<Litter> &litters) const;
    void write(const std::vector<Litter> &lines) const;
    void refuse_if_nothing_to_analyse(std::size_t rows, std::size_t matched, const std::vector<Litter> &lines) const;

    QString base_;
    QString trait_;
    QString output_;
    // Held by reference, so the log function must outlive this object.
    const LogFn &log_;
    int trait_col_ = NBA;
};

void FarrowPrep::run()
{
    const QString csv_path = native_path(base_, QStringLiteral("farrow.csv"));
    if (!QFileInfo::exists(csv_path))
        throw FileError(QStringLiteral("farrow.csv not found: %1").arg(csv_path).toStdString());
    const QString rcd_path = native_path(base_, QStringLiteral("ped_maker/results/recode/ped.rcd"));
    PedRcdPrefetch ped_rcd(rcd_path); // indexed while the export is read
    log(QStringLiteral("Reading farrow.csv..."));
    const Table raw = read_csv_file(csv_path);
    log(QStringLiteral("Loaded %1 rows, %2 cols").arg(raw.row_count()).arg(raw.column_count()));
    if (raw.column_count() < FARROW_MIN_COLUMNS)
        throw FileError(
            QStringLiteral("farrow.csv has only %1 columns (need >= 25)").arg(raw.column_count()).toStdString());
    const std::vector<Column> cols = convert_columns(raw);

    // Tested only after the export has been read and checked, so when both files are at fault the
    // error about farrow.csv is the one reported.
    if (!QFileInfo::exists(rcd_path))
        throw FileError(QStringLiteral("ped.rcd not found: %1").arg(rcd_path).toStdString());
    log(QStringLiteral("Reading ped.rcd..."));
    const PedRcdIndex ped = ped_rcd.take();

    std::vector<Litter> litters = match(cols, ped);
    // Counted before the filters run, so that the refusal can tell "no sow in the pedigree" from
    // "all litters filtered out".
    const std::size_t matched = litters.size();
    remove_outliers(litters);
    const std::vector<Litter> lines = written_litters(litters);
    refuse_if_nothing_to_analyse(cols[ANIMAL].size(), matched, lines);
    log(QStringLiteral("Writing %1 rows to %2...").arg(lines.size()).arg(QDir::toNativeSeparators(output_)));
    write(lines);
    log(QStringLiteral("Done."));
}

// No litter, or no observed trait value, leaves the solver nothing to estimate from.
void FarrowPrep::refuse_if_nothing_to_analyse(std::size_t rows, std::size_t matched, const std::vector<Litter> &lines) const
{
    const QString file = QDir::toNativeSeparators(output_);
    // These are the task numbers under which the stage factory creates the two workers: 3 for NBA
    // and 4 for piglet_std.
    const int task = trait_col_ == NBA ? 3 : 4;
    const QString fix = QStringLiteral("task 0 (Data Integrity Validation) shows the faulty records; correct them and "
                                       "run task %1 again")
                            .arg(task);
    // The tests follow the order in which records are lost, so the first that applies names the
    // real cause and the matching remedy.
    if (rows == 0)
        refuse_empty_data(file, QStringLiteral("farrow.csv holds no record"),
                          QStringLiteral("add the litter records and run task %1 again").arg(task));
    if (matched == 0)
        refuse_empty_data(file, QStringLiteral("none of the %1 litters of farrow.csv belongs to a sow of ped.rcd").arg(rows),
                          QStringLiteral("run task 1 on the pedi.csv that lists these sows, then task %1 again").arg(task));
    if (lines.empty())
        refuse_empty_data(file,
                          QStringLiteral("none of the %1 litters of farrow.csv in the pedigree is left as a litter of "
                                         "parity 1 to 6 after the outlier and field checks")
                              .arg(matched),
                          fix);
    // all_of is true for an empty list, so the empty case has to be dealt with before. A few
    // missing trait values are accepted; only a file without a single value is refused.
    if (std::all_of(lines.begin(), lines.end(), [](const Litter &l) { return std::isnan(l.trait); }))
        refuse_empty_data(file, QStringLiteral("no litter has a %1 value").arg(trait_), fix);
}

std::vector<Litter> FarrowPrep::match(const std::vector<Column> &cols, const PedRcdIndex &ped) const
{
    const std::size_t rows = cols[ANIMAL].size();
    // One number per row, in row order, where NaN means that the animal is not in the pedigree.
    const std::vector<double> renums = ped.renum_all(cols[ANIMAL]);
    std::vector<Litter> litters;
    litters.reserve(rows);
    UnmatchedIds unmatched;
    std::size_t missing = 0;
    for (std::size_t r = 0; r < rows; ++r) {
        if (std::isnan(renums[r])) {
            ++missing;
            unmatched.add(cols[ANIMAL].text(r));
            continue;
        }
        Litter l{};
        l.renum = renums[r];
        l.parity = cols[PARITY].number(r);
        l.tnb = cols[TNB].number(r);
        l.nba = cols[NBA].number(r);
        l.piglet_std = cols[PIGLET_STD].number(r);
        l.trait = cols[static_cast<std::size_t>(trait_col_)].number(r);
        l.brd = cols[BRD].text(r);
        const auto date = cols[FARROW_DATE].date(r);
        // A missing date gives -1 here, which later keeps the litter out of the file because it
        // has no year and month for its group.
        l.year = date ? date->year() : -1;
        l.month = date ? date->month() : -1;
        litters.push_back(l);
    }
    if (missing > 0) {
        log(QStringLiteral("WARNING: %1 records have animals NOT in pedigree — excluded.").arg(missing));
        log(QStringLiteral("  Examples: ") + unmatched.examples());
    }
    return litters;
}

// The same rule for both traits: implausible parity, litter size or uniformity removes
// the litter.
void FarrowPrep::remove_outliers(std::vector<Litter> &litters) const
{
    const std::size_t before = litters.size();
    // One bad value is enough: a tnb of 2 removes the litter even if its nba is plausible. Parity
    // 0 and 7 to 9 pass here and are dropped later without being counted as outliers.
    std::erase_if(litters, [](const Litter &l) {
        return outside(l.parity, PARITY_MIN, PARITY_MAX) || outside(l.tnb, LITTER_MIN, LITTER_MAX)
            || outside(l.nba, LITTER_MIN, LITTER_MAX) || l.piglet_std > PIGLET_STD_MAX;
    });
    log(QStringLiteral("After outlier removal: %1 rows (removed %2)").arg(litters.size()).arg(before - litters.size()));
}

// Litters of parity 1 to 6, by sow and then parity. A litter whose breed or group would
// not read as one field (empty, or blanks inside) would shift the fields after it for
// every reader that splits at white space: it is left out.
std::vector<Litter> FarrowPrep::written_litters(const std::vector<Litter> &litters) const
{
    std::vector<Litter> lines;
    lines.reserve(litters.size());
    std::size_t unwritable = 0;
    for (const Litter &l : litters) {
        // The comparison with floor drops fractions such as 2.5 and also a missing parity, because
        // NaN is unequal to itself. These litters are skipped without a warning.
        if (l.parity != std::floor(l.parity) || l.parity < WRITTEN_PARITY_MIN || l.parity > WRITTEN_PARITY_MAX)
            continue;
        if (!is_single_field(l.brd) || l.year < 0) {
            ++unwritable;
            continue;
        }
        lines.push_back(l);
    }
    if (unwritable > 0)
        log(QStringLiteral("WARNING: %1 records have an empty breed or contemporary group — excluded.").arg(unwritable));
    // Sorting works on small keys and yields positions, and equal keys stay in file order. Sow 12
    // parity 2, sow 7 parity 3 and sow 12 parity 1 come out as 7/3, 12/1, 12/2.
    std::vector<std::pair<double, double>> keys(lines.size());
    for (std::size_t k = 0; k < lines.size(); ++k)
        keys[k] = {lines[k].renum, lines[k].parity};
    std::vector<Litter> sorted;
    sorted.reserve(lines.size());
    for (const std::uint32_t k : stable_order(keys))
        sorted.push_back(lines[k]);
    return sorted;
}

// Fields per line: parity, sow, breed code, parity again, year with month, sow again, trait value.
// The order is fixed by position, as the file gets no header here.
void FarrowPrep::write(const std::vector<Litter> &lines) const
{
    write_data_file(native_path(base_, output_), lines.size(), [&lines](std::size_t i, std::string &b) {
        const Litter &l = lines[i];
        // A single digit is enough because only whole parities from 1 to 6 get this far: 3 becomes
        // '3'.
        const char parity = static_cast<char>('0' + static_cast<int>(l.parity));
        b += parity;
        b += ' ';
        append_renum(b, l.renum);
        b += ' ';
        b += breed_code(l.brd);
        b += ' ';
        b += parity;
        b += ' ';
        // Year and month are joined without a blank to form one group field, so November 2021
        // gives 202111.
        append_padded(b, l.year, 4);
        append_padded(b, l.month, 2);
        b += ' ';
        append_renum(b, l.renum);
        b += ' ';
        append_trait_value(b, l.trait);
        b += '\n';
    });
}

} // namespace

// The object lives only for this call, so its reference to the log function stays valid
// throughout.
void _run_farrow_data(const QString &base_path, const QString &trait, const QString &output, const LogFn &log)
{
    FarrowPrep(base_path, trait, output, log).run();
}

void run_farrow_rep(const QString &base_path, const LogFn &log)
{
    _run_farrow_data(base_path, QStringLiteral("NBA"), QStringLiteral("wombat/wombat_r_rep/data_r_rep.final"), log);
}

void run_std_rep(const QString &base_path, const LogFn &log)
{
    _run_farrow_data(base_path, QStringLiteral("piglet_std"), QStringLiteral("wombat/wombat_std_rep/data_std_rep.final"),
                     log);
}

// The name passed here is the folder in the output path of run_farrow_rep, so a change to one must
// be made to the other.
FarrowPrepWorker::FarrowPrepWorker(const QString &base_path, QObject *parent)
    : WorkerThread(base_path, pedigree_checked_prep(run_farrow_rep, "wombat_r_rep"), parent)
{
}

StdRepPrepWorker::StdRepPrepWorker(const QString &base_path, QObject *parent)
    : WorkerThread(base_path, pedigree_checked_prep(run_std_rep, "wombat_std_rep"), parent)
{
}

} // namespace quellin
