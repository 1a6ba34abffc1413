#include "core/number_format.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <system_error>

namespace quellin {

namespace {

// Appends the non-finite spellings; returns false for finite values.
bool append_non_finite(std::string &out, double value)
{
    if (std::isnan(value)) {
        out += "nan";
        return true;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-inf" : "inf";
        return true;
    }
    return false;
}

void append_exponent(std::string &out, int exponent)
{
    out += exponent < 0 ? "e-" : "e+";
    const int magnitude = exponent < 0 ? -exponent : exponent;
    if (magnitude < 10)
        out += '0';
    char buf[8];
    const auto res = std::to_chars(buf, buf + sizeof buf, magnitude);
    out.append(buf, static_cast<std::size_t>(res.ptr - buf));
}

} // namespace

void append_shortest(std::string &out, double value, bool force_point)
{
    if (append_non_finite(out, value))
        return;

    // to_chars in scientific form gives the shortest round-trip digits and the decimal
    // exponent; the layout (fixed or scientific, exponent width) is ours.
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const std::string_view text(buf, static_cast<std::size_t>(res.ptr - buf));

    std::size_t pos = 0;
    if (text[pos] == '-') {
        out += '-';
        ++pos;
    }
    const std::size_t e_pos = text.find('e');
    // At most 17 significant digits: kept on the stack, as this runs for every number
    // cell of a result table.
    char digit_buf[32];
    std::size_t digit_count = 0;
    for (std::size_t i = pos; i < e_pos; ++i)
        if (text[i] != '.')
            digit_buf[digit_count++] = text[i];
    const std::string_view digits(digit_buf, digit_count);
    int exponent = 0;
    std::from_chars(text.data() + e_pos + 1 + (text[e_pos + 1] == '+' ? 1 : 0), text.data() + text.size(), exponent);

    const int n = static_cast<int>(digits.size());
    if (exponent < -4 || exponent > 15) {
        out += digits[0];
        if (n > 1) {
            out += '.';
            out.append(digits.substr(1));
        }
        append_exponent(out, exponent);
        return;
    }
    if (exponent < 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out += digits;
        return;
    }
    const int int_digits = exponent + 1;
    if (n <= int_digits) {
        out += digits;
        out.append(static_cast<std::size_t>(int_digits - n), '0');
        if (force_point)
            out += ".0";
        return;
    }
    out.append(digits.substr(0, static_cast<std::size_t>(int_digits)));
    out += '.';
    out.append(digits.substr(static_cast<std::size_t>(int_digits)));
}

std::string format_shortest(double value, bool force_point)
{
    std::string out;
    append_shortest(out, value, force_point);
    return out;
}

std::string format_g(double value, int precision)
{
    char buf[512];
    const int len = std::snprintf(buf, sizeof buf, "%.*g", precision, value);
    if (len >= 0 && static_cast<std::size_t>(len) < sizeof buf)
        return std::string(buf, static_cast<std::size_t>(len));
    std::string big(static_cast<std::size_t>(len) + 1, '\0');
    std::snprintf(big.data(), big.size(), "%.*g", precision, value);
    big.resize(static_cast<std::size_t>(len));
    return big;
}

std::string format_fixed(double value, int decimals)
{
    if (decimals < 0)
        decimals = 0;
    char buf[128];
    const int len = std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    if (len >= 0 && static_cast<std::size_t>(len) < sizeof buf)
        return std::string(buf, static_cast<std::size_t>(len));
    // Huge magnitudes print every integer digit (up to ~310 of them).
    std::string big(static_cast<std::size_t>(len) + 1, '\0');
    std::snprintf(big.data(), big.size(), "%.*f", decimals, value);
    big.resize(static_cast<std::size_t>(len));
    return big;
}

std::string format_thousands(long long value)
{
    // Work on the unsigned magnitude so LLONG_MIN does not overflow.
    unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                             : static_cast<unsigned long long>(value);
    const std::string digits = std::to_string(magnitude);
    std::string out;
    if (value < 0)
        out += '-';
    const std::size_t n = digits.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}

double round_half_even(double value, int decimals)
{
    if (!std::isfinite(value))
        return value;
    // Fast path, same result: when value x 10^decimals is clearly not near a half, the
    // nearest whole number n is the decimal printf keeps, and n / 10^decimals (both exact,
    // one correctly rounded division) is the double strtod reads from it.
    static constexpr double POWERS[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
    if (decimals >= 0 && decimals <= 9) {
        const double scale = POWERS[decimals];
        const double scaled = value * scale;
        if (std::fabs(scaled) < 1e15) {
            const double n = std::nearbyint(scaled);
            const double rest = std::fma(value, scale, -n); // value x scale - n, rounded once
            if (std::fabs(rest) < 0.4999999)
                return n / scale;
        }
    }
    // printf already rounds the exact binary value with ties to even; reading its text
    // back gives the nearest double to that decimal.
    const std::string text = format_fixed(value, decimals);
    return std::strtod(text.c_str(), nullptr);
}

} // namespace quellin
