#pragma once
#include "core/date_format.h"

namespace quellin {

// Day of the year, 1 for 1 January.
int day_of_year(DateTime date);

// The simple week of the year: ((day of year - 1) div 7) + 1, so 1 January to 7 January
// are week 1 and 31 December is week 53 (30 and 31 December in a leap year).
int simple_week(DateTime date);

// ISO 8601 weekday: 1 Monday ... 7 Sunday.
int iso_weekday(DateTime date);

// ISO 8601 week: weeks run Monday to Sunday and week 1 holds the year's first Thursday,
// so days at the turn of the year may belong to the neighbouring ISO year.
struct IsoWeek {
    int year = 0;
    int week = 0;
    bool operator==(const IsoWeek &) const = default;
};
IsoWeek iso_week(DateTime date);

} // namespace quellin
