#pragma once
#include <QDate>
#include <QDate>
#include <QString>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quellin {

// A calendar date with an optional time of day, without time zone: seconds since
// 1970-01-01 00:00:00. Eight bytes, so date columns stay compact.
struct DateTime {
    std::int64_t seconds = 0;

    static DateTime from_days(std::int64_t days) { return DateTime{days * 86400}; }
    // Month 1-12, day 1-31; no validation (see is_valid_date).
    static DateTime from_ymd(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
    static DateTime from_qdate(const QDate &date);

    // Whole days since 1970-01-01 (rounded down).
    std::int64_t days() const;
    int seconds_of_day() const { return static_cast<int>(seconds - days() * 86400); }
    bool has_time() const { return seconds_of_day() != 0; }
    DateTime date_only() const { return from_days(days()); }

    int year() const;
    int month() const;
    int day() const;
    void to_ymd(int &year, int &month, int &day) const;

    QDate to_qdate() const;

    auto operator<=>(const DateTime &) const = default;
};

bool is_valid_date(int year, int month, int day);
std::int64_t days_from_civil(int year, int month, int day);

// "YYYY-MM-DD".
std::string format_date(DateTime value);
// "YYYY-MM-DD HH:MM:SS".
std::string format_date_time(DateTime value);
inline QString qdate_text(DateTime value) { return QString::fromStdString(format_date(value)); }

// The layouts a date column may have, in the order they are tried.
enum class DateLayout : std::uint8_t {
    YmdDash,    // YYYY-MM-DD
    YmdSlash,   // YYYY/MM/DD
    YmdDot,     // YYYY.MM.DD
    YmdCompact, // YYYYMMDD
    MdySlash,   // MM/DD/YYYY
    DmySlash,   // DD/MM/YYYY
    DmyDot,     // DD.MM.YYYY
};

enum class TimePart : std::uint8_t { None, HourMinute, HourMinuteSecond };

// A column's date format: the layout of the date, whether a time of day follows
// and the character (blank or 'T') between them. Month, day and hour may have one
// or two digits except in YYYYMMDD; minutes and seconds have two.
struct DateFormat {
    DateLayout layout = DateLayout::YmdDash;
    TimePart time = TimePart::None;
    char time_separator = ' ';
    bool operator==(const DateFormat &) const = default;
};

// The first format, in the fixed order (each layout first without, then with a time of
// day), that reads `text` (trimmed of white space). nullopt when none does.
std::optional<DateFormat> infer_date_format(std::string_view text);

// Reads `text` (trimmed of white space) in exactly `format`; nullopt when it does not
// match or names no real calendar date or time.
std::optional<DateTime> parse_date(std::string_view text, const DateFormat &format);

// infer + parse in one step, for a single cell.
std::optional<DateTime> parse_date_any(std::string_view text);

} // namespace quellin
