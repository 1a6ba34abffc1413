#include "core/weeks.h"

namespace quellin {

int day_of_year(DateTime date)
{
    const int year = date.year();
    return static_cast<int>(date.days() - days_from_civil(year, 1, 1)) + 1;
}

int simple_week(DateTime date) { return (day_of_year(date) - 1) / 7 + 1; }

int iso_weekday(DateTime date)
{
    // 1970-01-01 was a Thursday (4).
    const std::int64_t r = ((date.days() + 3) % 7 + 7) % 7; // 0 = Monday
    return static_cast<int>(r) + 1;
}

IsoWeek iso_week(DateTime date)
{
    // The ISO week of a day is the week of the Thursday of its Monday-to-Sunday week;
    // that Thursday's calendar year is the ISO year.
    const std::int64_t thursday = date.days() - iso_weekday(date) + 4;
    const DateTime th = DateTime::from_days(thursday);
    const int year = th.year();
    const int week = static_cast<int>((thursday - days_from_civil(year, 1, 1)) / 7) + 1;
    return IsoWeek{year, week};
}

} // namespace quellin
