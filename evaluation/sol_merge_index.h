#pragma once
#include "core/table.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quellin {

// One breed's selection index: base + sum of weight x breeding value.
struct IndexFormula {
    const char *code;  // "Y", "L", "D"
    const char *label; // "Yorkshire", ...
    double base;
    std::vector<std::pair<double, const char *>> terms; // weight, breeding-value column
};

// Y, L, D in this order.
const std::vector<IndexFormula> &index_formulas();
// The formula of a breed code (exact match), or nullptr.
const IndexFormula *index_formula(std::string_view code);
// "150.0 -2.78×D90_bv -4.17×bf_bv +1.92×loin_bv": weights with sign and two decimals.
std::string formula_text(const IndexFormula &formula);

// The rows of each breed that has a formula (`brd` exactly its code), in row order,
// found in one pass over the column.
struct BreedRows {
    std::vector<std::vector<std::size_t>> rows; // in the order of index_formulas()
    const std::vector<std::size_t> &of(std::string_view code) const;
};
BreedRows find_breed_rows(const Column &brd);

// `Index` for the rows of every breed with a formula; missing elsewhere and where a
// breeding value of the formula is missing. The table must hold the formula columns.
Column selection_index_column(const Table &table, const BreedRows &breeds);
// The index of one row under `formula`; NaN when a breeding value is missing.
double selection_index(const IndexFormula &formula, const Table &table, std::size_t row);

// Type flags, set within one breed from quantiles of that breed's breeding values.
struct TypeFlagCounts {
    long long bf = 0;
    long long growth = 0;
    long long loin = 0;
};
inline constexpr const char *BF_TYPE = "BF type";
inline constexpr const char *GROWTH_TYPE = "Growth type";
inline constexpr const char *LOIN_TYPE = "Loin type";

// Sets the flags of the rows of breed `code` (D, Y or L) in the three text columns (the
// flag texts above, which live as long as the program) and returns how many rows carry
// each flag.
TypeFlagCounts set_type_flags(const Table &table, const std::vector<std::size_t> &rows, std::string_view code,
                              std::vector<std::string_view> &type_a, std::vector<std::string_view> &type_b,
                              std::vector<std::string_view> &type_c);

// Whole days from birth to end (rounded down); missing when either date is.
// A text column of flags as set above: empty where a row has none.
Column flag_column(std::string name, const std::vector<std::string_view> &flags);

Column test_age_column(const Column &birth_date, const Column &end_date);
// Year of the end date followed by its two-digit simple week ("202410").
std::string test_week(const DateTime &end_date);
Column test_week_column(const Column &end_date);

} // namespace quellin
