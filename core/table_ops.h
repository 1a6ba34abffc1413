#pragma once
#include "core/table.h"

#include <string>
#include <vector>

namespace quellin {

// ---------------------------------------------------------------- sorting

struct SortKey {
    std::string column;
    bool ascending = true;
};

// Stable multi-key order of the rows: ties keep their row order; missing cells come last
// for ascending and descending keys alike. Cells compare as compare_cells does.
std::vector<std::size_t> sorted_order(const Table &table, const std::vector<SortKey> &keys);
// The same over a subset of rows (kept in their given order for ties).
std::vector<std::size_t> sorted_order(const Table &table, const std::vector<SortKey> &keys,
                                      std::vector<std::size_t> rows);
Table sort_by(const Table &table, const std::vector<SortKey> &keys);

// ---------------------------------------------------------------- grouping

enum class Aggregate {
    Size,          // rows in the group, missing included
    Count,         // non-missing cells
    Sum,           // numbers; 0 for a group without numbers
    Mean,          // numbers; missing for a group without numbers
    Min,           // any comparable cells; missing when all are missing
    Max,
    StdSample,     // divisor n - 1; missing below two numbers
    StdPopulation, // divisor n; missing without numbers
    First,         // first non-missing cell
    Last,          // last non-missing cell
};

struct Aggregation {
    std::string column;
    Aggregate op = Aggregate::First;
    std::string output; // result column name; empty means the source column's name
};

struct GroupOptions {
    bool sort_keys = true;          // groups in ascending key order, else in order of first appearance
    bool drop_missing_keys = true;  // rows with a missing key belong to no group
};

// Rows of each group in row order; groups ordered as the options say.
std::vector<std::vector<std::size_t>> group_rows(const Table &table, const std::vector<std::string> &keys,
                                                 const GroupOptions &options = {});

// One row per group: the key columns, then one column per aggregation. Size, Count, Sum,
// Mean and Std give numbers; Min, Max, First and Last keep the source column's kind.
Table group_by(const Table &table, const std::vector<std::string> &keys,
               const std::vector<Aggregation> &aggregations, const GroupOptions &options = {});

// ---------------------------------------------------------------- joining

struct JoinOptions {
    JoinOptions() {} // not an aggregate, so a braced key list never reads as options
    // Appended to a non-key column name present on both sides.
    std::string left_suffix = "_x";
    std::string right_suffix = "_y";
};

// Left join: every left row in left order, repeated once per matching right row (matches
// in right order, repeats adjacent); a left row without a match keeps one row with the
// right columns missing. Keys match when their cells are equal and of the same type; a
// missing key matches nothing. The result holds the left columns, then the right
// columns other than the right keys.
Table left_join(const Table &left, const Table &right, const std::vector<std::string> &left_keys,
                const std::vector<std::string> &right_keys, const JoinOptions &options = {});
inline Table left_join(const Table &left, const Table &right, const std::vector<std::string> &keys,
                       const JoinOptions &options = {})
{
    return left_join(left, right, keys, keys, options);
}

// For each left row, the matching right rows (in right order). The building block of
// left_join for callers that want only the index pairs.
std::vector<std::vector<std::size_t>> match_rows(const Table &left, const Table &right,
                                                 const std::vector<std::string> &left_keys,
                                                 const std::vector<std::string> &right_keys);

// ---------------------------------------------------------------- reshaping

// Pivot to wide form: one row per distinct combination of the index columns (ascending),
// the index columns first, then one column per distinct value of `columns_from`
// (ascending; named by the value's text form), each cell holding the first non-missing
// value of `values_from` for that row and column. Rows with a missing index, column or
// value take no part.
Table pivot(const Table &table, const std::vector<std::string> &index, const std::string &columns_from,
            const std::string &values_from);

// Stacks tables: columns matched by name, in order of first appearance across the
// tables; a table without a column contributes missing cells to it.
Table concat_rows(const std::vector<Table> &tables);

// First row of each distinct combination of `keys` (all columns when empty), in row order.
Table distinct_rows(const Table &table, const std::vector<std::string> &keys = {});

} // namespace quellin
