/*
 * Computes summary statistics over plain doubles or table columns, and ranks table rows. The
 * column forms first gather a column's non-NaN numbers through numbers_of and then work on that
 * vector, so NaN is screened out before any arithmetic. Sums, means and deviations share
 * pairwise_sum and therefore round alike. A statistic without enough values comes back as nullopt,
 * while the sum of nothing is 0. dense_rank works on cells instead: group_rows and sorted_order
 * supply row indices, and ranks are written back by row.
 */
#include "core/table_stats.h"

#include "core/table_ops.h"

#include <algorithm>
#include <cmath>

namespace quellin {

namespace {

// numpy's pairwise summation (blocks of 128 with eight partial sums).
double pairwise_sum(const double *a, std::size_t n)
{
    // Also covers n == 0, which gives 0.0 without reading a.
    if (n < 8) {
        double res = 0.0;
        for (std::size_t i = 0; i < n; ++i)
            res += a[i];
        return res;
    }
    if (n <= 128) {
        double r[8];
        for (std::size_t j = 0; j < 8; ++j)
            r[j] = a[j];
        std::size_t i = 8;
        // Bounded by the last full group of eight; the up to seven values left over are added
        // after the partial sums are combined. For n = 20 the loop stops at 16 and four values
        // remain.
        for (; i < n - (n % 8); i += 8)
            for (std::size_t j = 0; j < 8; ++j)
                r[j] += a[i + j];
        double res = ((r[0] + r[1]) + (r[2] + r[3])) + ((r[4] + r[5]) + (r[6] + r[7]));
        for (; i < n; ++i)
            res += a[i];
        return res;
    }
    // Rounding the split down to a multiple of 8 gives the left half whole groups of eight. With n
    // = 200, n2 goes from 100 to 96, leaving 104 on the right.
    std::size_t n2 = n / 2;
    n2 -= n2 % 8;
    return pairwise_sum(a, n2) + pairwise_sum(a + n2, n - n2);
}

// Two passes: the mean first, then the mean of squared deviations with divisor n - ddof. For 1, 2,
// 3, 4 the mean is 2.5 and the squares add up to 5, giving 5/3 with ddof 1 and 1.25 with ddof 0.
std::optional<double> variance(const std::vector<double> &values, std::size_t ddof)
{
    const std::size_t n = values.size();
    // Keeps the unsigned n - ddof below from reaching zero or wrapping around.
    if (n <= ddof || n == 0)
        return std::nullopt;
    const double avg = pairwise_sum(values.data(), n) / static_cast<double>(n);
    std::vector<double> sq(n);
    for (std::size_t i = 0; i < n; ++i)
        sq[i] = (values[i] - avg) * (values[i] - avg);
    return pairwise_sum(sq.data(), n) / static_cast<double>(n - ddof);
}

} // namespace

double sum_of(const std::vector<double> &values) { return pairwise_sum(values.data(), values.size()); }

std::optional<double> mean_of(const std::vector<double> &values)
{
    if (values.empty())
        return std::nullopt;
    return sum_of(values) / static_cast<double>(values.size());
}

std::optional<double> std_sample_of(const std::vector<double> &values)
{
    const auto v = variance(values, 1);
    return v ? std::optional<double>(std::sqrt(*v)) : std::nullopt;
}

std::optional<double> std_population_of(const std::vector<double> &values)
{
    const auto v = variance(values, 0);
    return v ? std::optional<double>(std::sqrt(*v)) : std::nullopt;
}

// Takes its vector by value because it sorts it; the caller's order is untouched. For 10, 20, 30,
// 40 and q = 0.25, h is 0.75, so a = 10, b = 20, t = 0.75 and the result is 20 - 10 * 0.25 = 17.5.
std::optional<double> quantile_of(std::vector<double> values, double q)
{
    if (values.empty())
        return std::nullopt;
    std::sort(values.begin(), values.end());
    q = std::clamp(q, 0.0, 1.0);
    const std::size_t n = values.size();
    const double h = static_cast<double>(n - 1) * q;
    const double lo = std::floor(h);
    const auto i = static_cast<std::size_t>(lo);
    const double t = h - lo;
    const double a = values[std::min(i, n - 1)];
    // At q = 1, i is already the last index, so i + 1 has to be held back to stay inside the
    // vector.
    const double b = values[std::min(i + 1, n - 1)];
    // numpy's interpolation: from the nearer end, so a tie at the top gives b exactly.
    const double d = b - a;
    return t >= 0.5 ? b - d * (1.0 - t) : a + d * t;
}

std::vector<double> numbers_of(const Column &column)
{
    std::vector<double> out;
    out.reserve(column.size());
    for (std::size_t i = 0; i < column.size(); ++i) {
        const double v = column.number(i);
        // NaN marks a cell without a number here; letting one through would turn every sum NaN and
        // break the ordering that sort and min_element need.
        if (!std::isnan(v))
            out.push_back(v);
    }
    return out;
}

std::vector<double> numbers_of(const Column &column, const std::vector<std::size_t> &rows)
{
    std::vector<double> out;
    out.reserve(rows.size());
    for (std::size_t r : rows) {
        const double v = column.number(r);
        if (!std::isnan(v))
            out.push_back(v);
    }
    return out;
}

double sum(const Column &column) { return sum_of(numbers_of(column)); }
std::optional<double> mean(const Column &column) { return mean_of(numbers_of(column)); }
std::optional<double> std_sample(const Column &column) { return std_sample_of(numbers_of(column)); }
std::optional<double> std_population(const Column &column) { return std_population_of(numbers_of(column)); }
std::optional<double> quantile(const Column &column, double q) { return quantile_of(numbers_of(column), q); }

std::optional<double> min_value(const Column &column)
{
    const auto v = numbers_of(column);
    // min_element on an empty range returns the end iterator, which must not be dereferenced.
    if (v.empty())
        return std::nullopt;
    return *std::min_element(v.begin(), v.end());
}

std::optional<double> max_value(const Column &column)
{
    const auto v = numbers_of(column);
    if (v.empty())
        return std::nullopt;
    return *std::max_element(v.begin(), v.end());
}

// Ranks start as NaN and are filled per group, so a row whose key is missing keeps NaN. Ascending
// keys 5, 3, 5, missing are visited as rows 1, 0, 2, 3 and give ranks 2, 1, 2, NaN.
Column dense_rank(const Table &table, const std::string &key, bool descending, const std::string &name,
                  const std::vector<std::string> &group_keys)
{
    std::vector<double> ranks(table.row_count(), std::nan(""));
    const Column &col = table.column(key);
    std::vector<std::vector<std::size_t>> groups;
    if (group_keys.empty())
        groups.push_back(all_rows(table.row_count()));
    else
        groups = group_rows(table, group_keys, GroupOptions{true, false});
    for (auto &rows : groups) {
        const auto order = sorted_order(table, {SortKey{key, !descending}}, rows);
        double rank = 0.0;
        for (std::size_t i = 0; i < order.size(); ++i) {
            const std::size_t r = order[i];
            if (col.is_missing(r))
                break; // missing keys sort last and stay unranked
            if (i == 0 || compare_cells(col.cell(order[i - 1]), col.cell(r)) != 0)
                rank += 1.0;
            ranks[r] = rank;
        }
    }
    return Column::from_numbers(name, std::move(ranks));
}

} // namespace quellin
