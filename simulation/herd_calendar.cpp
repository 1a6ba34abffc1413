/*
 * Works out the date text and week numbers of each day once, in order from the first day, so that
 * later lookups by day number are plain array reads.
 */
#include "simulation/herd_calendar.h"

namespace quellin {

namespace {
void put_digits(char *out, int value, int width)
{
    // Fills exactly width characters from the right, with leading zeros and no terminator.
    for (int i = width - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}
} // namespace

HerdCalendar::HerdCalendar(const QDate &day_zero, int first_day, int last_day)
    : day_zero_(day_zero), first_day_(first_day), last_day_(last_day)
{
    days_.reserve(static_cast<std::size_t>(last_day - first_day + 1));
    for (int d = first_day; d <= last_day; ++d) {
        const QDate date = day_zero.addDays(d);
        DayInfo info;
        put_digits(info.text.data(), date.year(), 4);
        info.text[4] = '-';
        put_digits(info.text.data() + 5, date.month(), 2);
        info.text[7] = '-';
        put_digits(info.text.data() + 8, date.day(), 2);
        info.year = date.year();
        info.month = date.month();
        info.day_of_year = date.dayOfYear();
        // weekNumber() also sets the ISO year, which can differ from the calendar year close to 1
        // January.
        info.iso_week = date.weekNumber(&info.iso_year);
        info.weekday = date.dayOfWeek();
        days_.push_back(info);
    }
}

} // namespace quellin
