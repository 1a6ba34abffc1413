#pragma once
#include "core/table.h"

#include <optional>
#include <string>
#include <vector>

namespace quellin {

// Statistics over numbers. The `_of` forms take plain values (no NaN expected); the
// column forms skip missing cells (and non-number cells of Mixed columns).
// Sums are pairwise, as numpy adds, so means and deviations agree with a data frame's
// to the last bit in ordinary cases.

double sum_of(const std::vector<double> &values);
std::optional<double> mean_of(const std::vector<double> &values);
std::optional<double> std_sample_of(const std::vector<double> &values);     // divisor n - 1, needs n >= 2
std::optional<double> std_population_of(const std::vector<double> &values); // divisor n, needs n >= 1
// Linear interpolation between order statistics: position h = (n - 1) * q counted from 0
// of the sorted values. q outside [0, 1] is clamped. nullopt without values.
std::optional<double> quantile_of(std::vector<double> values, double q);

// The numbers of a column (missing skipped), optionally only over `rows`.
std::vector<double> numbers_of(const Column &column);
std::vector<double> numbers_of(const Column &column, const std::vector<std::size_t> &rows);

double sum(const Column &column);
std::optional<double> mean(const Column &column);
std::optional<double> min_value(const Column &column);
std::optional<double> max_value(const Column &column);
std::optional<double> std_sample(const Column &column);
std::optional<double> std_population(const Column &column);
std::optional<double> quantile(const Column &column, double q);

// Dense rank of the key cells: equal cells share a rank, the next distinct cell gets the
// next integer; rank 1 is the smallest (ascending) or the largest (descending). Missing
// keys have no rank. With `group_keys`, ranks restart within each group of equal keys.
// Returns a Number column named `name`.
Column dense_rank(const Table &table, const std::string &key, bool descending, const std::string &name = "rank",
                  const std::vector<std::string> &group_keys = {});

} // namespace quellin
