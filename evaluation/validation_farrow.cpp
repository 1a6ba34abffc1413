// Task 0, section 3: farrow.csv.
#include "core/column_convert.h"
#include "core/number_format.h"
#include "evaluation/validation_sections.h"
#include "parallel/run_threads.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <exception>
#include <iterator>

namespace quellin {

namespace {
// Checks farrow.csv for task 0 and turns what it sees into report findings. A read may be started
// ahead by _start_farrow_read; _check_farrow_file takes that result or reads the file itself,
// fills one Farrow with converted columns and sow numbers, and passes it to the checks one after
// another. The checks only read the Farrow and write to the shared ValidationFindings, so the
// order of the calls is the order of the report lines. The context's pedigree index has to be
// filled before _check_farrow_file runs, because the sow numbers are built on it.
constexpr std::size_t COL_ANIMAL = 1;
constexpr std::size_t COL_PARITY = 9;
constexpr std::size_t COL_FARROW_DATE = 12;
constexpr std::size_t COL_TNB = 14;
constexpr std::size_t COL_NBA = 15;
constexpr std::size_t COL_PIGLET_STD = 21;
constexpr std::size_t MIN_COLUMNS = 25;

// Refers into the ConvertedFile it was filled from (table, animal), so it must not outlive that
// object. It is built by position in _check_farrow_file: a new or moved member has to be matched
// there.
struct Farrow {
    const CsvColumns &table;
    std::size_t rows;
    const Column &animal;
    parallel::ThreadPool &pool;
    // Holds the columns of NUMBER_COLUMNS and no others; number() throws std::out_of_range for a
    // column that is not listed there. Missing and non-numeric cells both read as NaN.
    std::unordered_map<std::size_t, Column> numbers; // by position
    Column farrow_dates;
    // Kept instead of thrown at once, so that bad dates cost only the contemporary group check and
    // not the others.
    std::exception_ptr date_error; // converting the dates failed
    // Numbers below sows.known belong to pedigree animals, higher ones to IDs seen only in
    // farrow.csv. All are below sows.total, which is why the checks size their per-sow arrays by
    // it.
    RowIds sows; // animal IDs, numbered by the pedigree's index

    double number(std::size_t column, std::size_t row) const { return numbers.at(column).number(row); }
    QString id(std::size_t row) const { return animal.qtext(row); }
};

// Cuts toward zero without rounding: 12.7 gives "12". For -0.4 trunc yields -0, which would print
// with a sign.
QString integer_part(double value)
{
    if (!std::isfinite(value))
        return qfixed(value, 0);
    return qfixed(std::trunc(value) + 0.0, 0); // + 0.0 turns -0 into 0
}

void check_in_pedigree(ValidationContext &context, const Farrow &f)
{
    // Receives row positions, not IDs: up to 8 rows to take examples from. Rows with an empty ID
    // are excluded by the condition below, so they do not count as missing animals.
    std::vector<std::size_t> first;
    const std::size_t missing = matching_distinct(
        f.pool, f.rows, 8, first,
        [&](std::size_t r) {
            return f.sows.ids[r] >= f.sows.known && !f.animal.text(r).empty();
        },
        [&](std::size_t r) { return f.animal.text(r); });
    DistinctItems items(8);
    for (std::size_t r : first)
        items.add(f.id(r));
    if (missing > 0) {
        // The share is taken of the rows: 3 missing animals in 120 rows print as 2.5%.
        const double percent = 100.0 * static_cast<double>(missing) / static_cast<double>(std::max<std::size_t>(f.rows, 1));
        context.findings.critical(QStringLiteral("farrow.csv: %1 animals (%2%) missing from pedi.csv → WOMBAT will drop them")
                                      .arg(missing)
                                      .arg(qfixed(percent, 1)),
                                  items.items());
    } else {
        context.findings.ok(
            QStringLiteral("farrow.csv: all %1 animals found in pedi.csv").arg(qthousands(static_cast<long long>(f.rows))));
    }
}

void check_non_numeric(ValidationFindings &findings, const Farrow &f)
{
    const std::pair<std::size_t, const char *> columns[] = {
        {COL_TNB, "TNB"}, {COL_NBA, "NBA"}, {COL_PARITY, "parity"}, {COL_PIGLET_STD, "piglet_std"}};
    for (const auto &[column, name] : columns) {
        const Column &text = f.table.column(column);
        int count = 0;
        DistinctItems items(6);
        for (std::size_t r = 0; r < f.rows; ++r) {
            // An empty cell is a missing value and no fault here; text that is present but came
            // out as NaN could not be converted.
            if (text.text(r).empty() || !std::isnan(f.number(column, r)))
                continue;
            ++count;
            items.add(text.qtext(r));
        }
        if (count > 0)
            findings.critical(QStringLiteral("farrow.csv: %1 non-numeric values in '%2'").arg(count).arg(QLatin1String(name)),
                              items.items());
    }
}

void check_impossible_litters(ValidationFindings &findings, const Farrow &f)
{
    ViewSet sows;
    FirstItems alive_items(6);
    int negative = 0;
    DistinctItems negative_items(8);
    for (std::size_t r = 0; r < f.rows; ++r) {
        const double total = f.number(COL_TNB, r);
        const double alive = f.number(COL_NBA, r);
        if (alive > total) { // false when either is missing
            sows.emplace(f.animal.text(r));
            alive_items.add(
                QStringLiteral("%1(TNB=%2,NBA=%3)").arg(f.id(r), integer_part(total), integer_part(alive)));
        }
        // NaN compares false, so a missing value is not counted. The count is per record, while
        // the items name each sow once.
        if (f.number(COL_PIGLET_STD, r) < 0) {
            ++negative;
            negative_items.add(f.id(r));
        }
    }
    if (!sows.empty())
        findings.critical(QStringLiteral("farrow.csv: %1 records where NBA > TNB (biologically impossible — data entry error)")
                              .arg(sows.size()),
                          alive_items.items());
    if (negative > 0)
        findings.critical(QStringLiteral("farrow.csv: %1 records with piglet_std < 0 (impossible)").arg(negative),
                          negative_items.items());
}

void check_outliers(ValidationFindings &findings, const Farrow &f)
{
    struct Range {
        std::size_t column;
        const char *name;
        double lower; // -inf: no lower bound
        double upper;
        const char *text;
    };
    // Both bounds are inside the range: parity 9 passes and 10 is counted. A negative piglet_std
    // is not counted here; check_impossible_litters reports it as critical.
    const Range ranges[] = {
        {COL_PARITY, "parity", 0, 9, "0~9"},
        {COL_TNB, "TNB", 3, 25, "3~25"},
        {COL_NBA, "NBA", 3, 25, "3~25"},
        {COL_PIGLET_STD, "piglet_std", -INFINITY, 2, "-99~2"},
    };
    for (const Range &range : ranges) {
        int count = 0;
        FirstItems items(6);
        for (std::size_t r = 0; r < f.rows; ++r) {
            const double v = f.number(range.column, r);
            // Written as a negation so that NaN, for which both comparisons are false, is skipped.
            // A TNB of 26 makes the second one true and is counted.
            if (!(v < range.lower || v > range.upper))
                continue;
            ++count;
            // Spares formatting a text that would be dropped; the count still goes on over all
            // rows.
            if (!items.full())
                items.add(QStringLiteral("%1(%2=%3)").arg(f.id(r), QLatin1String(range.name), qfixed(v, 2)));
        }
        if (count > 0)
            findings.warning(QStringLiteral("farrow.csv: %1 outliers in %2 (range %3) → will be removed")
                                 .arg(count)
                                 .arg(QLatin1String(range.name), QLatin1String(range.text)),
                             items.items());
    }
}

void check_duplicate_parities(ValidationFindings &findings, const Farrow &f)
{
    // (sow, parity text) pairs as numbers; sorted, equal neighbours are the repeats.
    const Column &parity = f.table.column(COL_PARITY);
    // Gives each distinct parity text a small number. The comparison is by text, so "2" and "2.0"
    // are two different parities.
    ViewSet parities; // a handful of texts
    // The sow number fills the upper 32 bits of the key and the parity number the lower 32, so
    // different pairs cannot collide: sow 7 with parity number 2 becomes 7 * 2^32 + 2 =
    // 30064771074. The second half of the pair is the row, needed to get back from the sorted
    // order to the table.
    std::vector<std::pair<std::uint64_t, std::uint32_t>> keys(f.rows);
    for (std::size_t r = 0; r < f.rows; ++r)
        keys[r] = {std::uint64_t{f.sows.ids[r]} << 32 | parities.emplace(parity.text(r)).first, static_cast<std::uint32_t>(r)};
    std::sort(keys.begin(), keys.end());
    std::vector<bool> repeated(f.rows, false);
    // Each pass takes one run [k, end) of equal keys. A run from 4 to 7 marks its three rows as
    // repeated; a run of one is a unique record and marks nothing.
    for (std::size_t k = 0; k < keys.size();) {
        std::size_t end = k + 1;
        while (end < keys.size() && keys[end].first == keys[k].first)
            ++end;
        if (end - k > 1)
            for (std::size_t i = k; i < end; ++i)
                repeated[keys[i].second] = true;
        k = end;
    }
    // The second pass goes in row order, so the examples appear as in the file and not in key
    // order. A sow with several repeated parities is counted and named once.
    std::vector<bool> named(f.sows.total, false);
    std::size_t sows = 0;
    FirstItems items(8);
    for (std::size_t r = 0; r < f.rows; ++r) {
        if (!repeated[r] || named[f.sows.ids[r]])
            continue;
        named[f.sows.ids[r]] = true;
        ++sows;
        items.add(f.id(r));
    }
    if (sows > 0)
        findings.warning(QStringLiteral("farrow.csv: %1 animals have duplicate parity records — repeatability model may "
                                        "double-count")
                             .arg(sows),
                         items.items());
    else
        findings.ok(QStringLiteral("farrow.csv: no duplicate (animal, parity) records"));
}

// Farrow year and month: four and two digits.
std::size_t farrow_group(const Column &farrowed, std::size_t row, char *out)
{
    const auto date = farrowed.date(row);
    // A row without a usable date writes nothing and returns length 0.
    if (!date)
        return 0;
    int year = 0;
    int month = 0;
    int day = 0;
    date->to_ymd(year, month, day);
    // The digit split below holds for four-digit years only: 12345 / 1000 is 12, which is no
    // digit. Here year 12345 and month 3 become "1234503".
    if (year < 0 || year > 9999) { // the rare long form, as the text formatting writes it
        const std::string code = QStringLiteral("%1%2")
                                     .arg(year, 4, 10, QLatin1Char('0'))
                                     .arg(month, 2, 10, QLatin1Char('0'))
                                     .toStdString();
        // Cut to GROUP_CODE_CHARS so that a long year cannot write past the space for a group
        // code.
        const std::size_t length = std::min(code.size(), GROUP_CODE_CHARS);
        std::copy_n(code.data(), length, out);
        return length;
    }
    // March 2021 gives the digits 2, 0, 2, 1, 0, 3 and the code "202103".
    const int digits[] = {year / 1000, year / 100 % 10, year / 10 % 10, year % 10, month / 10, month % 10};
    for (int k = 0; k < 6; ++k)
        out[k] = static_cast<char>('0' + digits[k]);
    return 6;
}

void check_contemporary_groups(ValidationFindings &findings, const Farrow &f)
{
    // Must come before farrow_dates is used. The stored error then ends in the same catch block in
    // _check_farrow_file as a failure while grouping.
    if (f.date_error)
        std::rethrow_exception(f.date_error);
    const GroupCounts groups = count_groups(f.pool, f.rows, [&f](std::size_t r, char *out) {
        return farrow_group(f.farrow_dates, r, out);
    });
    // The %1 in the text stays open here; _report_group_sizes fills in the number of groups with
    // one record.
    _report_group_sizes(findings, groups,
                        QStringLiteral("farrow.csv: %1 CG (farrow_year×month) with only 1 record → CG fixed effect not "
                                       "estimable"),
                        QStringLiteral("farrow.csv"));
}

void check_litters_per_sow(ValidationFindings &findings, const Farrow &f)
{
    // Pedigree animals without a litter keep a zero and are left out of both sums below, so the
    // share is taken of sows that farrowed.
    std::vector<std::uint32_t> litters(f.sows.total, 0);
    for (std::uint32_t id : f.sows.ids)
        ++litters[id];
    // With 9 single-litter sows of 10 the test is 45 > 40 and warns; with 8 of 10 it is 40 > 40
    // and does not. Without any sow it is 0 > 0, which takes the ok branch with 0/0.
    std::size_t single = 0;
    std::size_t total = 0;
    for (std::uint32_t n : litters) {
        single += n == 1 ? 1 : 0;
        total += n > 0 ? 1 : 0;
    }
    // More than 80% single-litter sows leaves the repeatability model weak (5 s > 4 t, exact).
    if (5 * single > 4 * total)
        findings.warning(QStringLiteral("farrow.csv: %1/%2 sows have only 1 parity record — repeatability model loses "
                                        "power (need ≥2 parities per sow)")
                             .arg(single)
                             .arg(total));
    else
        findings.ok(QStringLiteral("farrow.csv: %1/%2 sows have ≥2 parity records (repeatability OK)")
                        .arg(total - single)
                        .arg(total));
}
} // namespace

namespace {
// The order is a contract: _read_farrow asks for the numbers in this order and _check_farrow_file
// assigns the results by the same index.
const std::vector<std::size_t> NUMBER_COLUMNS = {COL_PARITY, COL_TNB, COL_NBA, COL_PIGLET_STD};

// The animal ID stays text only; the other columns are also converted, the farrowing date as a
// date and the rest as numbers.
ConvertedFile _read_farrow(const QString &path)
{
    return _read_converted(path, {COL_ANIMAL, COL_PARITY, COL_FARROW_DATE, COL_TNB, COL_NBA, COL_PIGLET_STD}, MIN_COLUMNS,
                           NUMBER_COLUMNS, {COL_FARROW_DATE});
}
} // namespace

void _start_farrow_read(ValidationContext &context)
{
    const QString path = QDir(context.base_path).filePath(QStringLiteral("farrow.csv"));
    // Without the file nothing is started and farrow_read stays as it was; _check_farrow_file
    // reports the absence.
    if (QFileInfo(path).isFile())
        context.farrow_read = parallel::start(_read_farrow, path);
}

void _check_farrow_file(ValidationContext &context)
{
    ValidationFindings &findings = context.findings;
    findings.section(QStringLiteral("  [3/5]  farrow.csv"));
    const QString path = QDir(context.base_path).filePath(QStringLiteral("farrow.csv"));
    if (!QFileInfo(path).isFile()) {
        findings.warning(QStringLiteral("farrow.csv not found — Buttons 3/4 (Reproductive / Piglet Uniformity) cannot run"));
        return;
    }
    // A read started earlier only saves time: without one the file is read here with the same
    // function.
    ConvertedFile file = context.farrow_read.valid() ? context.farrow_read.get() : _read_farrow(path);
    const CsvColumns &table = file.table;
    findings.counts.farrow = static_cast<long long>(table.row_count());
    findings.line(_loaded_line(table.row_count(), table.column_count(), false));
    // Has to stand before any column is taken by position, and it ends the section, so a short
    // file gets this one finding.
    if (table.column_count() < MIN_COLUMNS) {
        findings.critical(
            QStringLiteral("farrow.csv: only %1 columns (need ≥25) — Buttons 3/4 will crash").arg(table.column_count()));
        return;
    }
    Farrow f{table, table.row_count(), table.column(COL_ANIMAL), context.pool, {}, {}, {}, {}};
    // Pairs each result with its position: numbers[1] belongs to NUMBER_COLUMNS[1], which is
    // COL_TNB.
    for (std::size_t i = 0; i < NUMBER_COLUMNS.size(); ++i)
        f.numbers.emplace(NUMBER_COLUMNS[i], std::move(file.numbers[i]));
    f.farrow_dates = std::move(file.dates[0]);
    f.date_error = file.date_error;
    // Has to come before the checks: the pedigree, duplicate and litter checks all index by these
    // numbers.
    f.sows = row_ids_in(context.pool, context.pedigree_ids, f.animal);

    check_in_pedigree(context, f);
    check_non_numeric(findings, f);
    check_impossible_litters(findings, f);
    check_outliers(findings, f);
    check_duplicate_parities(findings, f);
    try {
        check_contemporary_groups(findings, f);
    } catch (const std::exception &) {
        // The grouping is advisory; a failure there skips the check without a line.
    }
    check_litters_per_sow(findings, f);
}

} // namespace quellin
