/*
 * Converts between calendar dates and seconds since 1970-01-01, and reads and prints dates as
 * text. Parsing runs a cursor over the trimmed cell: first the date part, then the time part, then
 * a check that nothing is left over, and last the calendar check and the conversion to seconds.
 * Inference simply tries parse_date with one candidate format after another, so a format it
 * returns is known to read that same text. Year, month and day are not stored but worked out from
 * the day number on every call.
 */
#include "core/date_format.h"

#include "core/text_codec.h"

#include <array>
#include <cstdio>

namespace quellin {

namespace {

constexpr std::int64_t SECONDS_PER_DAY = 86400;

// Rounds toward negative infinity, where C++ division rounds toward zero. For -1 / 86400, q starts
// as 0 with remainder -1, the signs differ and the result is -1, so the second before 1970 falls
// on day -1 and its seconds_of_day is 86399, not a negative number.
std::int64_t floor_div(std::int64_t a, std::int64_t b)
{
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// Inverse of days_from_civil (H. Hinnant's algorithm).
void civil_from_days(std::int64_t z, int &year, int &month, int &day)
{
    // Moves day zero to 0000-03-01. With years that start in March the leap day comes last, so it
    // shifts no other month.
    z += 719468;
    // An era is 400 years, or 146097 days. Subtracting 146096 from a negative z first makes the
    // division round down, which keeps doe within 0 to 146096.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    // Leap days are taken out before dividing by 365. For doe 1460, the leap day that ends year 3,
    // (1460 - 1) / 365 gives 3; without the correction it would give 4.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0, and March to July make the 153 days. For doy 31, mp is 157 /
    // 153 = 1 and d is 31 - 31 + 1 = 1, which is April 1.
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    // January and February close a March-based year, so they belong to the next calendar year.
    year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0));
    month = static_cast<int>(m);
    day = static_cast<int>(d);
}

// Cursor over the text of one cell.
struct Scanner {
    std::string_view s;
    std::size_t pos = 0;

    bool at_end() const { return pos == s.size(); }
    bool accept(char c)
    {
        if (pos < s.size() && s[pos] == c) {
            ++pos;
            return true;
        }
        return false;
    }
    // Reads between min_digits and max_digits decimal digits.
    bool number(int min_digits, int max_digits, int &out)
    {
        int n = 0;
        int value = 0;
        // Stopping at max_digits is what splits 20240315 into 2024, 03 and 15. Surplus digits stay
        // unread for the next step to refuse.
        while (n < max_digits && pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
            value = value * 10 + (s[pos] - '0');
            ++pos;
            ++n;
        }
        out = value;
        return n >= min_digits;
    }
};

// Checks digits and separators only; ranges are left to is_valid_date. A failed read leaves the
// cursor where it stopped, so another layout needs a new Scanner.
bool read_date_part(Scanner &sc, DateLayout layout, int &y, int &m, int &d)
{
    switch (layout) {
    case DateLayout::YmdDash:
    case DateLayout::YmdSlash:
    case DateLayout::YmdDot: {
        const char sep = layout == DateLayout::YmdDash ? '-' : layout == DateLayout::YmdSlash ? '/' : '.';
        return sc.number(4, 4, y) && sc.accept(sep) && sc.number(1, 2, m) && sc.accept(sep) && sc.number(1, 2, d);
    }
    case DateLayout::YmdCompact:
        return sc.number(4, 4, y) && sc.number(2, 2, m) && sc.number(2, 2, d);
    case DateLayout::MdySlash:
        return sc.number(1, 2, m) && sc.accept('/') && sc.number(1, 2, d) && sc.accept('/') && sc.number(4, 4, y);
    case DateLayout::DmySlash:
    case DateLayout::DmyDot: {
        const char sep = layout == DateLayout::DmySlash ? '/' : '.';
        return sc.number(1, 2, d) && sc.accept(sep) && sc.number(1, 2, m) && sc.accept(sep) && sc.number(4, 4, y);
    }
    }
    return false;
}

bool read_time_part(Scanner &sc, const DateFormat &format, int &hh, int &mi, int &ss)
{
    hh = mi = ss = 0;
    // A time that follows anyway stays unread and fails the at_end check in parse_date, which lets
    // inference move on to the formats with a time.
    if (format.time == TimePart::None)
        return true;
    if (!sc.accept(format.time_separator))
        return false;
    if (!(sc.number(1, 2, hh) && sc.accept(':') && sc.number(2, 2, mi)))
        return false;
    if (format.time == TimePart::HourMinuteSecond && !(sc.accept(':') && sc.number(2, 2, ss)))
        return false;
    return hh <= 23 && mi <= 59 && ss <= 59;
}

} // namespace

std::int64_t days_from_civil(int year, int month, int day)
{
    const std::int64_t y = static_cast<std::int64_t>(year) - (month <= 2 ? 1 : 0);
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned mp = static_cast<unsigned>(month > 2 ? month - 3 : month + 9);
    const unsigned doy = (153 * mp + 2) / 5 + static_cast<unsigned>(day) - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1970-01-01, y is 1969, era 4 and doe 135080, and 584388 + 135080 - 719468 gives 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool is_valid_date(int year, int month, int day)
{
    static constexpr std::array<int, 12> DAYS = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must pass before it is used as an index into DAYS.
    if (month < 1 || month > 12 || day < 1)
        return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const int limit = DAYS[static_cast<std::size_t>(month - 1)] + (month == 2 && leap ? 1 : 0);
    return day <= limit;
}

DateTime DateTime::from_ymd(int year, int month, int day, int hour, int minute, int second)
{
    return DateTime{days_from_civil(year, month, day) * SECONDS_PER_DAY + hour * 3600 + minute * 60 + second};
}

DateTime DateTime::from_qdate(const QDate &date)
{
    return from_ymd(date.year(), date.month(), date.day());
}

std::int64_t DateTime::days() const { return floor_div(seconds, SECONDS_PER_DAY); }

void DateTime::to_ymd(int &y, int &m, int &d) const { civil_from_days(days(), y, m, d); }

int DateTime::year() const
{
    int y, m, d;
    to_ymd(y, m, d);
    return y;
}

int DateTime::month() const
{
    int y, m, d;
    to_ymd(y, m, d);
    return m;
}

int DateTime::day() const
{
    int y, m, d;
    to_ymd(y, m, d);
    return d;
}

QDate DateTime::to_qdate() const
{
    int y, m, d;
    to_ymd(y, m, d);
    return QDate(y, m, d);
}

std::string format_date(DateTime value)
{
    int y, m, d;
    value.to_ymd(y, m, d);
    char buf[32];
    const int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
    return std::string(buf, static_cast<std::size_t>(n));
}

std::string format_date_time(DateTime value)
{
    const int sod = value.seconds_of_day();
    char buf[16];
    // For 3725 seconds the three parts are 1, 62 % 60 = 2 and 5, printed as 01:02:05.
    const int n = std::snprintf(buf, sizeof buf, " %02d:%02d:%02d", sod / 3600, sod / 60 % 60, sod % 60);
    return format_date(value) + std::string(buf, static_cast<std::size_t>(n));
}

std::optional<DateTime> parse_date(std::string_view text, const DateFormat &format)
{
    Scanner sc{trim_view(text)};
    int y = 0, m = 0, d = 0, hh = 0, mi = 0, ss = 0;
    if (!read_date_part(sc, format.layout, y, m, d) || !read_time_part(sc, format, hh, mi, ss) || !sc.at_end())
        return std::nullopt;
    if (!is_valid_date(y, m, d))
        return std::nullopt;
    return DateTime::from_ymd(y, m, d, hh, mi, ss);
}

std::optional<DateFormat> infer_date_format(std::string_view text)
{
    // The order settles ambiguous text: 03/04/2024 is taken as March 4, while 25/12/2024 fails as
    // month 25 and falls through to DmySlash.
    static constexpr std::array<DateLayout, 7> LAYOUTS = {
        DateLayout::YmdDash,  DateLayout::YmdSlash, DateLayout::YmdDot, DateLayout::YmdCompact,
        DateLayout::MdySlash, DateLayout::DmySlash, DateLayout::DmyDot,
    };
    for (DateLayout layout : LAYOUTS) {
        for (TimePart time : {TimePart::None, TimePart::HourMinute, TimePart::HourMinuteSecond}) {
            for (char sep : {' ', 'T'}) {
                const DateFormat format{layout, time, sep};
                if (parse_date(text, format))
                    return format;
                if (time == TimePart::None)
                    break; // the separator plays no part without a time
            }
        }
    }
    return std::nullopt;
}

std::optional<DateTime> parse_date_any(std::string_view text)
{
    const auto format = infer_date_format(text);
    if (!format)
        return std::nullopt;
    return parse_date(text, *format);
}

} // namespace quellin
