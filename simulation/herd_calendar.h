#pragma once
#include <QDate>
#include <array>
#include <string>
#include <vector>

namespace quellin {

// What the record writers need to know about one calendar day; built once per day.
struct DayInfo {
    std::array<char, 10> text{};   // YYYY-MM-DD
    int year = 0;
    int month = 0;
    int day_of_year = 0;
    int iso_year = 0;
    int iso_week = 0;
    int weekday = 0;               // 1 Monday .. 7 Sunday
};

// Days are counted from the first simulated day (day 0); founders are born on negative days.
class HerdCalendar {
public:
    HerdCalendar() = default;
    HerdCalendar(const QDate &day_zero, int first_day, int last_day);

    const DayInfo &at(int day) const { return days_[static_cast<std::size_t>(day - first_day_)]; }
    bool covers(int day) const { return day >= first_day_ && day <= last_day_; }
    void append_date(std::string &out, int day) const { out.append(at(day).text.data(), 10); }
    // Simple week of the year: ((day of year - 1) div 7) + 1.
    int simple_week(int day) const { return (at(day).day_of_year - 1) / 7 + 1; }
    QDate date(int day) const { return day_zero_.addDays(day); }

private:
    QDate day_zero_;
    int first_day_ = 0;
    int last_day_ = -1;
    std::vector<DayInfo> days_;
};

} // namespace quellin
