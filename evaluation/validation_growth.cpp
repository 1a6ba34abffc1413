// Task 0, section 2: growth.csv.
#include "core/column_convert.h"
#include "core/number_format.h"
#include "core/table_stats.h"
#include "core/weeks.h"
#include "evaluation/validation_sections.h"
#include "parallel/run_threads.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <charconv>
#include <iterator>
#include <cmath>
#include <exception>
#include <limits>

namespace quellin {

namespace {
// Checks growth.csv for task 0 and turns what it sees into report findings. A read may be started
// ahead; _check_growth_file takes that result or reads the file, fills one Growth and passes it to
// the checks, whose order is the order of the report lines. RANGES ties the parts together: it
// decides which columns are converted to numbers, which values are outliers, and which rows count
// as clean for the variation check. The context's pedigree index has to be filled first, because
// the animal numbers build on it. _report_group_sizes also serves the farrowing check and so
// stands outside the unnamed namespace.
constexpr std::size_t COL_ANIMAL = 1;
constexpr std::size_t COL_SEX = 9;
constexpr std::size_t COL_BIRTH_DATE = 11;
constexpr std::size_t COL_END_DATE = 13;
constexpr std::size_t COL_BIRTH_WT = 14;
constexpr std::size_t COL_END_WT = 16;
constexpr std::size_t COL_ADG = 17;
constexpr std::size_t COL_LOIN = 23;
constexpr std::size_t COL_A_BF = 24;
constexpr std::size_t COL_D90 = 27;
constexpr std::size_t MIN_COLUMNS = 39;
// The finding spells out "min 30" in its text, so the two have to be changed together.
constexpr std::size_t MIN_VALID_RECORDS = 30;
// One limit for all traits, each measured in its own unit.
constexpr double MIN_STD = 0.01;

struct Trait {
    std::size_t column;
    const char *name;
};

// The text is only printed and never evaluated, so it has to be kept in step with the two bounds
// by hand.
struct Range {
    std::size_t column;
    const char *name;
    double lower;
    double upper;
    const char *text;
};

// The order is a contract in three places: _read_growth asks for the numbers in this order,
// _check_growth_file pairs numbers[i] with RANGES[i], and check_clean_variation pairs values_of[k]
// with RANGES[k]. The traits named in the other checks need a row here, or their numbers are never
// stored.
const Range RANGES[] = {
    {COL_BIRTH_WT, "birth_wt", 0.3, 3, "bw<0.3 or >3kg"},
    {COL_END_WT, "end_wt", 50, 130, "ew<50 or >130kg"},
    {COL_ADG, "adg", 200, 900, "adg<200 or >900g/d"},
    {COL_LOIN, "loin", 10, 100, "loin<10 or >100cm²"},
    {COL_A_BF, "a_bf", 3, 25, "backfat<3 or >25mm"},
    {COL_D90, "d90", 100, 300, "d90<100 or >300days"},
};

// Refers into the ConvertedFile it was filled from, so it must not outlive that object. It is
// built by position in _check_growth_file, which has to follow any change in the order of the
// members.
struct Growth {
    const CsvColumns &table;
    std::size_t rows;
    const Column &animal;
    parallel::ThreadPool &pool;
    std::unordered_map<std::size_t, Column> numbers; // by position
    Column birth_dates;
    Column end_dates;
    // Held back until the contemporary group check, the one check that needs the dates, so the
    // others still run.
    std::exception_ptr date_error; // converting the dates failed
    RowIds ids;                    // animal IDs, numbered by the pedigree's index

    // Throws std::out_of_range for a column without a row in RANGES.
    const Column &number(std::size_t column) const { return numbers.at(column); }
    QString id(std::size_t row) const { return animal.qtext(row); }
};

// Both bounds are inside: for birth_wt 0.3 passes and 0.29 does not. NaN gives false, so a missing
// value is never outside.
bool outside(double value, double lower, double upper) { return value < lower || value > upper; }

void check_in_pedigree(ValidationContext &context, const Growth &g)
{
    std::vector<std::size_t> first;
    const std::size_t missing = matching_distinct(
        g.pool, g.rows, 8, first,
        [&](std::size_t r) {
            // Numbers below ids.known belong to the pedigree: with 500 known IDs, number 499 is
            // found and 500 is missing. Rows with an empty ID are not counted as missing animals.
            return g.ids.ids[r] >= g.ids.known && !g.animal.text(r).empty();
        },
        [&](std::size_t r) { return g.animal.text(r); });
    DistinctItems items(8);
    for (std::size_t r : first)
        items.add(g.id(r));
    const QString rows = qthousands(static_cast<long long>(g.rows));
    if (missing > 0) {
        // The share is taken of the rows, so 5 missing animals in 200 rows print as 2.5%.
        const double percent = 100.0 * static_cast<double>(missing) / static_cast<double>(std::max<std::size_t>(g.rows, 1));
        context.findings.critical(QStringLiteral("growth.csv: %1 animals (%2%) missing from pedi.csv → WOMBAT will drop "
                                                 "them (may cause empty trait data)")
                                      .arg(missing)
                                      .arg(qfixed(percent, 1)),
                                  items.items());
    } else {
        context.findings.ok(QStringLiteral("growth.csv: all %1 animals found in pedi.csv").arg(rows));
    }
}

void check_non_numeric(ValidationFindings &findings, const Growth &g)
{
    for (const Trait trait : {Trait{COL_ADG, "adg"}, Trait{COL_LOIN, "loin"}, Trait{COL_A_BF, "a_bf"}, Trait{COL_D90, "d90"}}) {
        const Column &text = g.table.column(trait.column);
        int count = 0;
        DistinctItems items(6);
        for (std::size_t r = 0; r < g.rows; ++r) {
            // Counts only text that is present but gave no number; an empty cell is an ordinary
            // missing value.
            if (text.text(r).empty() || !g.number(trait.column).is_missing(r))
                continue;
            ++count;
            items.add(text.qtext(r));
        }
        if (count > 0)
            findings.critical(QStringLiteral("growth.csv: %1 non-numeric values in '%2' — WOMBAT data parse will fail")
                                  .arg(count)
                                  .arg(QLatin1String(trait.name)),
                              items.items());
    }
}

void check_outliers(ValidationFindings &findings, const Growth &g)
{
    // Each range is counted on its own, so a row with a bad weight and a bad loin value appears in
    // two findings.
    for (const Range &range : RANGES) {
        const Column &values = g.number(range.column);
        int count = 0;
        FirstItems items(6);
        for (std::size_t r = 0; r < g.rows; ++r) {
            const double v = values.number(r);
            if (std::isnan(v) || !outside(v, range.lower, range.upper))
                continue;
            ++count;
            // Spares building a text that the full list would drop; counting goes on.
            if (!items.full())
                items.add(QStringLiteral("%1(%2=%3)").arg(g.id(r), QLatin1String(range.name), qfixed(v, 2)));
        }
        if (count > 0)
            findings.warning(QStringLiteral("growth.csv: %1 outliers in %2 (%3) → will be removed")
                                 .arg(count)
                                 .arg(QLatin1String(range.name), QString::fromUtf8(range.text)),
                             items.items());
    }
}

void check_non_positive_gain(ValidationFindings &findings, const Growth &g)
{
    int count = 0;
    DistinctItems items(8);
    for (std::size_t r = 0; r < g.rows; ++r) {
        // The negated form also skips NaN, for which <= is false. A gain of exactly 0 is counted
        // here and again as an outlier below 200.
        if (!(g.number(COL_ADG).number(r) <= 0))
            continue;
        ++count;
        items.add(g.id(r));
    }
    if (count > 0)
        findings.critical(QStringLiteral("growth.csv: %1 records with ADG ≤ 0 — causes WOMBAT singular matrix").arg(count),
                          items.items());
}

void check_duplicate_animals(ValidationFindings &findings, const Growth &g)
{
    // The first pass counts the rows of each animal, the second names the repeated ones in file
    // order. For the rows A, B, A the counts are A = 2 and B = 1; row 0 names A and clears its
    // count, so row 2 passes by and one animal is reported.
    std::vector<std::uint32_t> counts(g.ids.total, 0);
    for (std::size_t r = 0; r < g.rows; ++r)
        if (!g.animal.text(r).empty())
            ++counts[g.ids.ids[r]];
    int count = 0;
    FirstItems items(8);
    for (std::size_t r = 0; r < g.rows; ++r) {
        std::uint32_t &n = counts[g.ids.ids[r]];
        if (n < 2 || g.animal.text(r).empty())
            continue;
        n = 0; // named once, at its first row
        ++count;
        items.add(g.id(r));
    }
    if (count > 0)
        findings.warning(
            QStringLiteral("growth.csv: %1 animals have duplicate records (WOMBAT may double-count observations)").arg(count),
            items.items());
    else
        findings.ok(QStringLiteral("growth.csv: no duplicate animal records"));
}

void check_sex_codes(ValidationFindings &findings, const Growth &g)
{
    // The comparison is by exact text, so "m" and "1.0" are invalid. An empty cell is not
    // reported.
    static const TextSet valid{"1", "2", "F", "M"};
    const Column &sex = g.table.column(COL_SEX);
    int count = 0;
    DistinctItems items(6);
    for (std::size_t r = 0; r < g.rows; ++r) {
        const std::string_view code = sex.text(r);
        if (code.empty() || valid.find(code) != valid.end())
            continue;
        ++count;
        items.add(qtext_of(code));
    }
    if (count > 0)
        findings.warning(QStringLiteral("growth.csv: %1 records with invalid sex codes — sex fixed effect will fail").arg(count),
                         items.items());
    else
        findings.ok(QStringLiteral("growth.csv: sex codes OK"));
}

// Birth year and test-end week, as the growth preparation groups its records: the year
// written out, zero-padded to four characters, then the week, zero-padded to two.
std::size_t contemporary_group(const Column &birth, const Column &end, std::size_t row, char *out)
{
    // Birth year 2021 and week 7 give "202107". A missing date leaves its part out: "2021" without
    // an end date, "07" without a birth date, and length 0 without both.
    char *at = out;
    char *const limit = out + GROUP_CODE_CHARS;
    if (const auto born = birth.date(row)) {
        char year[16];
        const auto written = std::to_chars(year, year + sizeof year, born->year()).ptr;
        // Starts at the number of characters written, so 987 gets one zero and becomes "0987",
        // while a year of four or more characters gets none.
        for (auto pad = written - year; pad < 4; ++pad)
            *at++ = '0';
        at = std::copy(year, written, at);
    }
    if (const auto ended = end.date(row)) {
        const int week = simple_week(*ended);
        if (week < 10)
            *at++ = '0';
        // The limit keeps the week from being written past GROUP_CODE_CHARS.
        at = std::to_chars(at, limit, week).ptr;
    }
    return static_cast<std::size_t>(at - out);
}

void check_contemporary_groups(ValidationFindings &findings, const Growth &g)
{
    // Has to come before the date columns are read; the caller catches it together with any
    // failure in the grouping.
    if (g.date_error)
        std::rethrow_exception(g.date_error);
    const GroupCounts groups = count_groups(g.pool, g.rows, [&g](std::size_t r, char *out) {
        return contemporary_group(g.birth_dates, g.end_dates, r, out);
    });
    _report_group_sizes(findings, groups,
                        QStringLiteral("growth.csv: %1 CG (birth_year×test_week) with only 1 record → CG fixed effect "
                                       "not estimable (remove or merge seasons)"),
                        QStringLiteral("growth.csv"));
}

// Repeats the removal of outliers and then asks whether each trait still has enough records and
// enough spread. One value outside its range drops the whole row for all four traits: a d90 of 320
// also removes that row's adg.
void check_clean_variation(ValidationFindings &findings, const Growth &g)
{
    // Rows inside every range, gathered per block and joined in order.
    std::vector<std::span<const double>> values_of;
    // The spans point into the columns of g and are fetched once, which spares the inner loop a
    // map lookup per value.
    for (const Range &range : RANGES)
        values_of.push_back(g.number(range.column).number_data());
    // Rounds up so that a last, partly filled block gets its own list: with blocks of 4 rows, 10
    // rows need (10 + 3) / 4 = 3.
    const std::size_t blocks = (g.rows + TextIndex::BLOCK_ROWS - 1) / TextIndex::BLOCK_ROWS;
    std::vector<std::vector<std::size_t>> kept(blocks);
    g.pool.for_chunks(g.rows, TextIndex::BLOCK_ROWS, [&](std::size_t begin, std::size_t end) {
        // Each block writes to its own list only, so the workers need no lock. This relies on
        // begin being a multiple of BLOCK_ROWS.
        std::vector<std::size_t> &rows = kept[begin / TextIndex::BLOCK_ROWS];
        for (std::size_t r = begin; r < end; ++r) {
            bool breaks = false;
            for (std::size_t k = 0; k < values_of.size(); ++k) {
                const double v = values_of[k][r];
                // A missing value does not disqualify the row; only a value that is present and
                // outside its range does.
                breaks = breaks || (!std::isnan(v) && outside(v, RANGES[k].lower, RANGES[k].upper));
            }
            if (!breaks)
                rows.push_back(r);
        }
    });
    // Joining in block order restores the row order, so the result does not depend on which worker
    // finished first.
    std::vector<std::size_t> clean;
    for (const std::vector<std::size_t> &rows : kept)
        clean.insert(clean.end(), rows.begin(), rows.end());
    for (const Trait trait : {Trait{COL_ADG, "adg"}, Trait{COL_A_BF, "a_bf"}, Trait{COL_D90, "d90"}, Trait{COL_LOIN, "loin"}}) {
        const std::vector<double> values = numbers_of(g.number(trait.column), clean);
        const QString name = QLatin1String(trait.name);
        // 29 values are too few and 30 are enough. The spread of a trait that fails here is not
        // looked at, so it gets one finding and not two.
        if (values.size() < MIN_VALID_RECORDS) {
            findings.critical(QStringLiteral("growth.csv: %1 has only %2 valid records after filtering (min 30 needed) — "
                                             "h² estimation unreliable")
                                  .arg(name)
                                  .arg(values.size()));
            continue;
        }
        // When no standard deviation can be given, NaN takes its place; NaN < MIN_STD is false, so
        // no finding is made.
        const double sd = std_sample_of(values).value_or(std::numeric_limits<double>::quiet_NaN());
        if (sd < MIN_STD)
            findings.critical(QStringLiteral("growth.csv: %1 near-zero variance (%2) → WOMBAT singular matrix")
                                  .arg(name, qfixed(sd, 4)));
    }
}
} // namespace

// The warning text must hold a %1 for the number of groups with a single record; the file name is
// used only in the ok line. Any single-record group leads to the warning, and the ok line is then
// left out.
void _report_group_sizes(ValidationFindings &findings, const GroupCounts &groups, const QString &warning,
                         const QString &file)
{
    int singles = 0;
    FirstItems items(8);
    std::size_t smallest = std::numeric_limits<std::size_t>::max();
    // Groups of 4, 2 and 9 records leave smallest at 2 and singles at 0, which reports 3 groups
    // with min=2.
    for (const auto &[code, n] : groups) {
        smallest = std::min(smallest, n);
        if (n != 1)
            continue;
        ++singles;
        items.add(qtext_of(code));
    }
    if (singles > 0) {
        findings.warning(warning.arg(singles), items.items());
        return;
    }
    // Without any group smallest still holds its starting maximum, which must not be printed.
    const QString minimum = groups.size() == 0 ? QStringLiteral("nan") : QString::number(smallest);
    findings.ok(QStringLiteral("%1: CG distribution OK (%2 groups, min=%3)").arg(file).arg(groups.size()).arg(minimum));
}

namespace {
// The numeric columns follow RANGES, but the list of columns to read is written out, so a new
// range needs an entry there as well.
ConvertedFile _read_growth(const QString &path)
{
    std::vector<std::size_t> numbers;
    for (const Range &range : RANGES)
        numbers.push_back(range.column);
    return _read_converted(path,
                           {COL_ANIMAL, COL_SEX, COL_BIRTH_DATE, COL_END_DATE, COL_BIRTH_WT, COL_END_WT, COL_ADG, COL_LOIN,
                            COL_A_BF, COL_D90},
                           MIN_COLUMNS, numbers, {COL_BIRTH_DATE, COL_END_DATE});
}
} // namespace

void _start_growth_read(ValidationContext &context)
{
    const QString path = QDir(context.base_path).filePath(QStringLiteral("growth.csv"));
    // Without the file nothing is started; _check_growth_file reports the absence itself.
    if (QFileInfo(path).isFile())
        context.growth_read = parallel::start(_read_growth, path);
}

void _check_growth_file(ValidationContext &context)
{
    ValidationFindings &findings = context.findings;
    findings.section(QStringLiteral("  [2/5]  growth.csv"));
    const QString path = QDir(context.base_path).filePath(QStringLiteral("growth.csv"));
    if (!QFileInfo(path).isFile()) {
        findings.warning(QStringLiteral("growth.csv not found — Button 2 (Growth Evaluation) cannot run"));
        return;
    }
    // Works with or without an earlier _start_growth_read, since both ways use the same read
    // function.
    ConvertedFile file = context.growth_read.valid() ? context.growth_read.get() : _read_growth(path);
    const CsvColumns &table = file.table;
    findings.counts.growth = static_cast<long long>(table.row_count());
    findings.line(_loaded_line(table.row_count(), table.column_count(), false));
    // Has to stand before the columns are taken by position, and ends the section for a file that
    // is too short.
    if (table.column_count() < MIN_COLUMNS) {
        findings.critical(QStringLiteral("growth.csv: only %1 columns (need ≥39) — Button 2 will crash").arg(table.column_count()));
        return;
    }
    Growth g{table, table.row_count(), table.column(COL_ANIMAL), context.pool, {}, {}, {}, {}, {}};
    // Relies on the numbers coming back in the order of RANGES: numbers[2] is stored under
    // COL_ADG.
    for (std::size_t i = 0; i < std::size(RANGES); ++i)
        g.numbers.emplace(RANGES[i].column, std::move(file.numbers[i]));
    // The two dates come back in the order asked for in _read_growth, birth first; swapped, the
    // group code would use the wrong year and week.
    g.birth_dates = std::move(file.dates[0]);
    g.end_dates = std::move(file.dates[1]);
    g.date_error = file.date_error;
    // Has to come before the pedigree and duplicate checks, which index by these numbers.
    g.ids = row_ids_in(context.pool, context.pedigree_ids, g.animal);

    check_in_pedigree(context, g);
    check_non_numeric(findings, g);
    check_outliers(findings, g);
    check_non_positive_gain(findings, g);
    check_duplicate_animals(findings, g);
    check_sex_codes(findings, g);
    try {
        check_contemporary_groups(findings, g);
    } catch (const std::exception &) {
        // The grouping is advisory; a failure there skips the check without a line.
    }
    // Stands after the catch block, so it runs even when the dates could not be grouped.
    check_clean_variation(findings, g);
}

} // namespace quellin
