#pragma once
#include <QString>
#include <cstdint>
#include <string>

namespace quellin {

// Number forms shared by every file and log line. Nothing else prints numbers ad hoc.

// Shortest digit string that reads back to the same double: fixed notation when the
// decimal exponent is in [-4, 15] ("0.0001", "123.25", "850"), otherwise scientific with
// sign and two or more exponent digits ("1e-05", "1.5e+16"). With force_point a whole
// value in fixed notation carries ".0" ("850.0"). NaN gives "nan", infinities "inf"/"-inf".
std::string format_shortest(double value, bool force_point = false);
void append_shortest(std::string &out, double value, bool force_point = false);

// printf("%g") with six significant digits (or `precision`).
std::string format_g(double value, int precision = 6);

// printf("%.*f"): correct rounding of the exact binary value, ties to even.
std::string format_fixed(double value, int decimals);

// Integer with comma thousands separators: 1234567 -> "1,234,567", -1000 -> "-1,000".
std::string format_thousands(long long value);

// QString conveniences for log lines.
inline QString qshortest(double v, bool force_point = false) { return QString::fromStdString(format_shortest(v, force_point)); }
inline QString qg(double v, int precision = 6) { return QString::fromStdString(format_g(v, precision)); }
inline QString qfixed(double v, int decimals) { return QString::fromStdString(format_fixed(v, decimals)); }
inline QString qthousands(long long v) { return QString::fromStdString(format_thousands(v)); }

// Rounds to `decimals` places, ties to even on the exact binary value (what format_fixed prints).
double round_half_even(double value, int decimals);

} // namespace quellin
