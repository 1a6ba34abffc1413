/*
 * Checks how date texts are recognised, parsed and written, and how dates map to week numbers. A
 * text goes through infer_date_format, and the format it yields is handed to parse_date with the
 * same text; to_date applies one such format to a whole column. Expected dates are built with ymd,
 * whose time part defaults to midnight. The table-driven tests attach the input to each check, so
 * a failure names its row.
 */
#include "core/column_convert.h"
#include "core/date_format.h"
#include "core/weeks.h"

#include <gtest/gtest.h>

using namespace quellin;

namespace {

DateTime ymd(int y, int m, int d, int hh = 0, int mi = 0, int ss = 0)
{
    return DateTime::from_ymd(y, m, d, hh, mi, ss);
}

} // namespace

TEST(DateFormat, InferenceTriesLayoutsInFixedOrder)
{
    // Order matters where a text fits two layouts: 03/04/2024 could be read either way, while
    // 15/03/2024 falls through to day first because 15 is no month.
    struct {
        const char *text;
        DateLayout layout;
        TimePart time;
        DateTime expected;
    } cases[] = {
        {"2024-03-15", DateLayout::YmdDash, TimePart::None, ymd(2024, 3, 15)},
        {"2024-3-5", DateLayout::YmdDash, TimePart::None, ymd(2024, 3, 5)},
        {"2024/03/15", DateLayout::YmdSlash, TimePart::None, ymd(2024, 3, 15)},
        {"2024.03.15", DateLayout::YmdDot, TimePart::None, ymd(2024, 3, 15)},
        {"20240315", DateLayout::YmdCompact, TimePart::None, ymd(2024, 3, 15)},
        {"03/04/2024", DateLayout::MdySlash, TimePart::None, ymd(2024, 3, 4)}, // month first wins
        {"15/03/2024", DateLayout::DmySlash, TimePart::None, ymd(2024, 3, 15)},
        {"15.3.2024", DateLayout::DmyDot, TimePart::None, ymd(2024, 3, 15)},
        {"2024-03-15 08:30", DateLayout::YmdDash, TimePart::HourMinute, ymd(2024, 3, 15, 8, 30)},
        {"2024-03-15T08:30:15", DateLayout::YmdDash, TimePart::HourMinuteSecond, ymd(2024, 3, 15, 8, 30, 15)},
        {"3/15/2024 7:05", DateLayout::MdySlash, TimePart::HourMinute, ymd(2024, 3, 15, 7, 5)},
        {" \t2024-03-15\u3000", DateLayout::YmdDash, TimePart::None, ymd(2024, 3, 15)},
        {"2024-02-29", DateLayout::YmdDash, TimePart::None, ymd(2024, 2, 29)},
    };
    for (const auto &c : cases) {
        const auto format = infer_date_format(c.text);
        // Fatal, because the lines below dereference the optional.
        ASSERT_TRUE(format.has_value()) << c.text;
        EXPECT_EQ(format->layout, c.layout) << c.text;
        EXPECT_EQ(format->time, c.time) << c.text;
        // The untrimmed text is passed again, so parsing has to skip the surrounding tab and
        // ideographic space just as inference does.
        EXPECT_EQ(parse_date(c.text, *format), c.expected) << c.text;
    }
}

TEST(DateFormat, TextsNoFormatReads)
{
    // Each text breaks one rule: February 29 outside a leap year, month 13 or 00, day first with
    // dashes, seven digits, hour 24, minute 60, one-digit seconds, a two-digit year or a trailing
    // letter. In 13/13/2024 neither number can be the month.
    for (const char *text : {"", "abc", "2023-02-29", "2024-13-01", "2024-00-10", "15-03-2024", "2024031",
                             "2024-03-15 24:00", "2024-03-15 10:60", "2024-03-15 10:00:5", "24-03-15",
                             "2024-03-15x", "13/13/2024"})
        EXPECT_FALSE(infer_date_format(text).has_value()) << text;
}

TEST(DateFormat, ColumnFollowsItsFirstNonEmptyCell)
{
    // The third cell fixes month first without a time. 13/04/2024 then fails on month 13 although
    // it is a valid day-first date, and 04/05/2024 10:00 fails for its extra time.
    const Column src = Column::from_texts(
        "d", {"", "  ", "03/04/2024", "13/04/2024", "2024-04-13", "12/31/2023", "04/05/2024 10:00", "bad"});
    const Column got = to_date(src);
    ASSERT_EQ(got.kind(), ColumnKind::Date);
    const std::optional<DateTime> expected[] = {std::nullopt, std::nullopt, ymd(2024, 3, 4), std::nullopt,
                                                std::nullopt, ymd(2023, 12, 31), std::nullopt, std::nullopt};
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got.date(i), expected[i]) << i;

    // No format reads the first non-empty cell: the whole column is missing.
    const Column none = to_date(Column::from_texts("d", {"n/a", "2024-01-01"}));
    // The second cell is a good date, yet it counts as missing too, since later cells are not
    // consulted for a format.
    EXPECT_EQ(none.missing_count(), 2u);
}

TEST(DateFormat, TextForms)
{
    EXPECT_EQ(format_date(ymd(2024, 3, 5)), "2024-03-05");
    EXPECT_EQ(format_date(ymd(1899, 12, 30)), "1899-12-30");
    EXPECT_EQ(format_date_time(ymd(2024, 3, 5, 7, 8, 9)), "2024-03-05 07:08:09");
    // Day numbers round down, not toward zero: one hour before the epoch is -1/24 of a day, which
    // truncation would turn into day 0.
    EXPECT_EQ(ymd(1969, 12, 31, 23, 0, 0).days(), -1);
    EXPECT_EQ(ymd(2024, 3, 5).to_qdate(), QDate(2024, 3, 5));
    EXPECT_EQ(DateTime::from_qdate(QDate(2000, 2, 29)), ymd(2000, 2, 29));
}

TEST(Weeks, SimpleWeekAroundYearEnd)
{
    // Weeks are blocks of seven days counted from January 1, whatever the weekday: (day of year -
    // 1) / 7 + 1. Day 65 gives 64 / 7 = 9, so week 10; day 365 gives 52 + 1 = 53.
    struct {
        DateTime date;
        int week;
    } cases[] = {
        {ymd(2024, 1, 1), 1},   {ymd(2024, 1, 7), 1},    {ymd(2024, 1, 8), 2},
        {ymd(2024, 3, 5), 10},  // day 65
        {ymd(2024, 12, 29), 52}, {ymd(2024, 12, 30), 53}, {ymd(2024, 12, 31), 53}, // leap year
        {ymd(2023, 12, 30), 52}, {ymd(2023, 12, 31), 53},
    };
    for (const auto &c : cases)
        EXPECT_EQ(simple_week(c.date), c.week) << format_date(c.date);
}

TEST(Weeks, IsoWeekAroundYearEnd)
{
    // Expected values from Python's date.isocalendar().
    struct {
        DateTime date;
        // The year is the one holding the week's Thursday, so it can differ from the calendar
        // year. 2021-01-01 is a Friday whose Thursday is 2020-12-31, hence week 53 of 2020; Monday
        // 2024-12-30 belongs to 2025.
        IsoWeek week;
        int weekday;
    } cases[] = {
        {ymd(2020, 12, 31), {2020, 53}, 4}, {ymd(2021, 1, 1), {2020, 53}, 5}, {ymd(2021, 1, 3), {2020, 53}, 7},
        {ymd(2021, 1, 4), {2021, 1}, 1},    {ymd(2024, 12, 29), {2024, 52}, 7}, {ymd(2024, 12, 30), {2025, 1}, 1},
        {ymd(2026, 1, 1), {2026, 1}, 4},    {ymd(2027, 1, 1), {2026, 53}, 5}, {ymd(2023, 1, 1), {2022, 52}, 7},
        {ymd(2015, 12, 31), {2015, 53}, 4},
        // Days before 1970 count back from the epoch (negative day numbers).
        {ymd(1969, 12, 31), {1970, 1}, 3}, {ymd(1969, 12, 29), {1970, 1}, 1}, {ymd(1970, 1, 1), {1970, 1}, 4},
        {ymd(1968, 12, 30), {1969, 1}, 1}, {ymd(1965, 1, 1), {1964, 53}, 5},  {ymd(1960, 2, 29), {1960, 9}, 1},
        {ymd(1900, 1, 1), {1900, 1}, 1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(iso_week(c.date), c.week) << format_date(c.date);
        // Monday is 1 and Sunday 7. Day -1 must give 3, which a plain C++ remainder of a negative
        // number would miss.
        EXPECT_EQ(iso_weekday(c.date), c.weekday) << format_date(c.date);
    }
}
