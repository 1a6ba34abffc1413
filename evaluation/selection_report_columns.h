#pragma once
#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace quellin {

// The main table of the selection report travels column by column, as one JSON object
// per column (script-safe text: no "<"). A column is a dictionary of its distinct cells
// in the order the page sorts them, and for every row the place of its cell in that
// dictionary: 0 for the empty cell, k for entry k (1-based). The places are packed
// little-endian in `width` bytes (1 to 4, the fewest that hold the largest) and written
// in Base64 as `codes`.
//
// Number columns: {"kind":"num","width":W,"codes":B64,"scale":S,"values":V}. The entries
// are the distinct numbers, ascending. With S one of 1, 10, 100, 1000 every entry times S
// is a whole number n whose n / S is the entry again: V is Base64 of those numbers, the
// first as a zigzag LEB128 varint, each further one as its (positive) difference to the
// one before, LEB128. With S = 0, V is Base64 of the entries as little-endian doubles.
//
// Text columns: {"kind":"text","width":W,"codes":B64,"sep":C,"dict":T}: T is the entries
// joined by the one character C, which no entry holds. The entries are in an order the
// page checks with its own comparison (and sorts again where it differs): dates as text,
// cells that begin with a number by that number, other texts case-insensitively with
// lower case first.
//
// `cells` give the cells of the rows: numbers already rounded as the page shows them
// (NaN: the empty cell; -0 is shown as 0), texts as the page shows them.
std::string number_column_block(std::span<const double> cells);
std::string text_column_block(std::size_t rows, const std::function<std::string_view(std::size_t row)> &cell);

} // namespace quellin
