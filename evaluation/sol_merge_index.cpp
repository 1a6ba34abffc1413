/*
 * Turns breeding values and breed codes into the derived columns of the selection list: the index,
 * the type flags, the test age and the test week. The formula list is the shared key:
 * find_breed_rows sorts row numbers into one list per formula, in formula order, and BreedRows::of
 * finds a list again by the same position. The index and the flags are then worked out breed by
 * breed over those row lists, so the lists must be built first. Flags are gathered in plain
 * vectors indexed by table row and become columns at the end through flag_column.
 */
#include "evaluation/sol_merge_index.h"

#include "core/number_format.h"
#include "core/text_arena.h"
#include "core/table_stats.h"
#include "core/weeks.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <limits>

namespace quellin {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Floors towards minus infinity for negative spans as well.
std::int64_t floor_div(std::int64_t a, std::int64_t b)
{
    std::int64_t q = a / b;
    // Integer division truncates towards zero, so an inexact result with operands of opposite sign
    // is one too high: -1 / 86400 gives 0 and is lowered to -1.
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// The breed's quantile of one breeding value; nullopt without values. quantile_of's
// interpolation between the two order statistics around the quantile, found without
// sorting the whole breed.
std::optional<double> breed_quantile(const Column &bv, const std::vector<std::size_t> &rows, double q)
{
    std::vector<double> values = numbers_of(bv, rows);
    if (values.empty())
        return std::nullopt;
    q = std::clamp(q, 0.0, 1.0);
    const std::size_t n = values.size();
    // Fractional rank of the quantile. With 11 values and q = 0.95, h is 9.5, so the result lies
    // halfway between sorted positions 9 and 10.
    const double h = static_cast<double>(n - 1) * q;
    const double lo = std::floor(h);
    const std::size_t i = std::min(static_cast<std::size_t>(lo), n - 1);
    const double t = h - lo;
    // Afterwards position i holds the value a full sort would put there and everything behind it
    // is no smaller, so the minimum of that tail is the next order statistic. When i is the last
    // position there is no tail, and b = a makes the gap zero.
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(i), values.end());
    const double a = values[i];
    const double b = i + 1 < n ? *std::min_element(values.begin() + static_cast<std::ptrdiff_t>(i) + 1, values.end()) : a;
    const double d = b - a;
    // Both forms are the same line, measured from the nearer neighbour. For a = 10, b = 12 and t =
    // 0.5 the result is 12 - 2 * 0.5 = 11.
    return t >= 0.5 ? b - d * (1.0 - t) : a + d * t;
}

// Flags the rows whose value lies at or below (or at or above) the threshold.
long long flag_rows(const Column &bv, const std::vector<std::size_t> &rows, double q, bool below,
                    const char *flag, std::vector<std::string_view> &out)
{
    const auto threshold = breed_quantile(bv, rows, q);
    if (!threshold)
        return 0;
    long long count = 0;
    for (std::size_t r : rows) {
        const double v = bv.number(r);
        if (std::isnan(v))
            continue;
        // The comparison includes the threshold, so ties with it are flagged too and the count can
        // exceed the nominal share. Rows that miss it keep what out already held.
        if (below ? v <= *threshold : v >= *threshold) {
            out[r] = flag;
            ++count;
        }
    }
    return count;
}

// Summed left to right in the order the weights are listed; NaN when a value is missing.
double _index_of_row(const IndexFormula &formula, const std::vector<const Column *> &columns, std::size_t row)
{
    // The columns must stand in the order of formula.terms, since weights are paired by position.
    // A Duroc with D90_bv -2, bf_bv -1 and loin_bv 3 gets 150 + 5.5646 + 4.1694 + 5.7537 =
    // 165.4877.
    double value = formula.base;
    for (std::size_t t = 0; t < columns.size(); ++t) {
        const double bv = columns[t]->number(row);
        if (std::isnan(bv))
            return NaN;
        value += formula.terms[t].first * bv;
    }
    return value;
}

} // namespace

const std::vector<IndexFormula> &index_formulas()
{
    // The order here fixes the order of the lists in BreedRows. A negative weight means that a
    // lower breeding value raises the index.
    static const std::vector<IndexFormula> formulas{
        {"Y", "Yorkshire", 150.0,
         {{18.4568, "nba_bv"}, {-70.675, "std_bv"}, {-1.5407, "D90_bv"}, {-2.7846, "bf_bv"}}},
        {"L", "Landrace", 150.0,
         {{18.4568, "nba_bv"}, {-70.675, "std_bv"}, {-1.5407, "D90_bv"}, {-2.7846, "bf_bv"}}},
        {"D", "Duroc", 150.0, {{-2.7823, "D90_bv"}, {-4.1694, "bf_bv"}, {1.9179, "loin_bv"}}},
    };
    return formulas;
}

// An unknown code gives nullptr here, whereas BreedRows::of throws for it. The pointer stays valid
// because the list is static.
const IndexFormula *index_formula(std::string_view code)
{
    for (const auto &f : index_formulas())
        if (code == f.code)
            return &f;
    return nullptr;
}

std::string formula_text(const IndexFormula &formula)
{
    std::string text = format_shortest(formula.base, true);
    for (const auto &[weight, name] : formula.terms) {
        text += ' ';
        // A negative weight brings its own sign. The Duroc terms read "-2.78×D90_bv -4.17×bf_bv
        // +1.92×loin_bv"; the rounding affects this text, not the calculation.
        text += weight < 0 ? "" : "+";
        text += format_fixed(weight, 2);
        text += "\u00d7";
        text += name;
    }
    return text;
}

BreedRows find_breed_rows(const Column &brd)
{
    const auto &formulas = index_formulas();
    std::vector<std::string_view> codes;
    for (const auto &f : formulas)
        codes.emplace_back(f.code);
    BreedRows breeds;
    breeds.rows.resize(formulas.size());
    for (std::size_t r = 0; r < brd.size(); ++r) {
        if (brd.type_at(r) != CellType::Text)
            continue;
        const std::string_view code = brd.text(r);
        // The match is exact, without trimming or case folding, so "d" or " D" joins no list and
        // that row gets neither index nor flags. Rows are added in ascending order.
        for (std::size_t f = 0; f < codes.size(); ++f)
            if (code.size() == codes[f].size() && code == codes[f])
                breeds.rows[f].push_back(r);
    }
    return breeds;
}

const std::vector<std::size_t> &BreedRows::of(std::string_view code) const
{
    const auto &formulas = index_formulas();
    for (std::size_t f = 0; f < formulas.size(); ++f)
        if (code == formulas[f].code)
            return rows.at(f);
    throw std::invalid_argument("no selection index for breed " + std::string(code));
}

double selection_index(const IndexFormula &formula, const Table &table, std::size_t row)
{
    std::vector<const Column *> columns;
    for (const auto &term : formula.terms)
        columns.push_back(&table.column(std::string_view(term.second)));
    return _index_of_row(formula, columns, row);
}

Column selection_index_column(const Table &table, const BreedRows &breeds)
{
    // Rows outside the listed breeds stay NaN. The table needs a column for every term, even one
    // filled with missing values, which then makes the index of that breed NaN.
    std::vector<double> index(table.row_count(), NaN);
    for (const auto &formula : index_formulas()) {
        std::vector<const Column *> columns;
        for (const auto &term : formula.terms)
            columns.push_back(&table.column(std::string_view(term.second)));
        for (std::size_t r : breeds.of(formula.code))
            index[r] = _index_of_row(formula, columns, r);
    }
    return Column::from_numbers("Index", std::move(index));
}

// Thresholds come from the given rows alone, so animals are ranked within their breed. Low bf_bv
// and D90_bv values earn a flag, but high loin_bv values do, and that last test is for Duroc.
// Among 101 distinct Duroc D90_bv values, 0.08 gives rank 8, the ninth smallest, so nine rows are
// flagged. Writes touch just the elements of these rows, which lets breeds with disjoint rows run
// side by side.
TypeFlagCounts set_type_flags(const Table &table, const std::vector<std::size_t> &rows, std::string_view code,
                              std::vector<std::string_view> &type_a, std::vector<std::string_view> &type_b,
                              std::vector<std::string_view> &type_c)
{
    const bool duroc = code == "D";
    TypeFlagCounts counts;
    counts.bf = flag_rows(table.column(std::string_view("bf_bv")), rows, 0.05, true, BF_TYPE, type_a);
    counts.growth =
        flag_rows(table.column(std::string_view("D90_bv")), rows, duroc ? 0.08 : 0.05, true, GROWTH_TYPE, type_b);
    if (duroc)
        counts.loin = flag_rows(table.column(std::string_view("loin_bv")), rows, 0.95, false, LOIN_TYPE, type_c);
    return counts;
}

Column flag_column(std::string name, const std::vector<std::string_view> &flags)
{
    // Every cell points at one copy of its flag's text.
    auto arena = std::make_shared<StringArena>();
    std::vector<std::pair<std::string_view, Column::Span>> known;
    Column::SpanVector spans(flags.size());
    for (std::size_t r = 0; r < flags.size(); ++r) {
        const std::string_view flag = flags[r];
        if (flag.empty()) {
            spans[r] = {0, 0};
            continue;
        }
        auto at = std::find_if(known.begin(), known.end(), [&](const auto &k) { return k.first == flag; });
        if (at == known.end()) {
            known.emplace_back(flag, Column::Span{static_cast<std::uint32_t>(arena->append(flag)),
                                                  static_cast<std::uint32_t>(flag.size())});
            // Adding to the vector may move its elements, so the iterator is taken anew.
            at = known.end() - 1;
        }
        spans[r] = at->second;
    }
    return Column::from_spans(std::move(name), std::move(arena), std::move(spans));
}

Column test_age_column(const Column &birth_date, const Column &end_date)
{
    std::vector<double> days(birth_date.size(), NaN);
    for (std::size_t r = 0; r < days.size(); ++r) {
        const auto birth = birth_date.date(r);
        const auto end = end_date.date(r);
        // Whole days, rounded down: 150 days and 18 hours count as 150, and an end 12 hours before
        // birth gives -1. If either date is missing the age stays NaN.
        if (birth && end)
            days[r] = static_cast<double>(floor_div(end->seconds - birth->seconds, 86400));
    }
    return Column::from_numbers("test_age", std::move(days));
}

std::string test_week(const DateTime &end_date)
{
    const int week = simple_week(end_date);
    std::string text = std::to_string(end_date.year());
    // Padding keeps the week two digits wide, so week 7 of 2024 becomes "202407" and four-digit
    // years sort by time as text.
    if (week < 10)
        text += '0';
    text += std::to_string(week);
    return text;
}

Column test_week_column(const Column &end_date)
{
    Column out(std::string("test_week"), ColumnKind::Text);
    out.reserve(end_date.size());
    for (std::size_t r = 0; r < end_date.size(); ++r) {
        const auto d = end_date.date(r);
        if (!d) {
            out.append_missing();
            continue;
        }
        const int year = d->year();
        // The buffer below has room for exactly four year digits; other years take the general
        // route. Both routes must produce the same text, so a change to the format belongs in
        // both.
        if (year < 1000 || year > 9999) {
            out.append_text(test_week(*d));
            continue;
        }
        // Four-digit years, nearly every herd's: the text without building a string.
        const int week = simple_week(*d);
        const char text[6] = {char('0' + year / 1000), char('0' + year / 100 % 10), char('0' + year / 10 % 10),
                              char('0' + year % 10),   char('0' + week / 10),        char('0' + week % 10)};
        // The array has no terminating zero, so its length is passed explicitly.
        out.append_text(std::string_view(text, sizeof text));
    }
    return out;
}

} // namespace quellin
