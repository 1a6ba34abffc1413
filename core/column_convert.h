#pragma once
#include "core/column.h"
#include "core/date_format.h"

#include <optional>
#include <string_view>

namespace quellin {

// Reads a decimal number the way a data frame's numeric conversion does: white space at
// both ends trimmed (Unicode, as QString::trimmed), an optional sign, digits with an
// optional point and exponent ("12", "-0.5", ".5", "3.", "1e-05", "+2E3"), or "inf" /
// "infinity" in any case. Anything else, "nan" and the empty text give nullopt.
std::optional<double> parse_number(std::string_view text);

// Per-column conversions: a cell that does not convert becomes missing; missing stays
// missing. The result keeps the column's name.
//
// to_number: Text cells through parse_number; numbers stay; dates become missing.
Column to_number(const Column &column);
// to_date: the format is inferred from the first non-empty text cell (trimmed) and every
// text cell must match it; if no format reads that cell the whole column is missing.
// Date cells stay; numbers become missing.
Column to_date(const Column &column);
// to_text: numbers in their shortest form (whole values without ".0"), dates as
// YYYY-MM-DD (with " HH:MM:SS" when the column has a time of day), missing stays missing.
Column to_text(const Column &column);
// Text cells trimmed of Unicode white space at both ends; other cells unchanged.
Column trimmed(const Column &column);

// The text form of one cell as to_text writes it ("" for missing).
std::string cell_text(const CellView &cell, bool with_time = false);

} // namespace quellin
