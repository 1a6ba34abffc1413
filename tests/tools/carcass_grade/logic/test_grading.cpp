/*
 * Pins the carcass grading rules and the text helpers around them with tables of input and
 * expected output. The two boundary tests feed weight and backfat straight to one set of rules
 * each, while the next one goes through grade_pig and effective_grade, which choose the rules and
 * let sex or a typed grade take precedence. The rest checks how sex words, dates and numbers are
 * brought to one written form and how dressing is derived. The tests share no state.
 */
#include "tools/carcass_grade/grading.h"

#include <gtest/gtest.h>

using namespace quellin;

namespace {

struct GradeCase {
    double w, b;
    const char *grade;
};

QString u(const char *text)
{
    return QString::fromUtf8(text);
}

} // namespace

TEST(Grading, TangbakBoundaries)
{
    // Lower limits are included and upper ones excluded: 1+ takes 83 to below 93 kg and 17 to
    // below 25 mm, so 92.9/24.9 passes while 93/17 drops to 1. Outside 65 to below 110 kg the
    // result is 등외.
    const GradeCase cases[] = {
        {83, 17, "1+"},   {92.9, 24.9, "1+"}, {93, 17, "1"},    {83, 25, "1"},   {83, 16.9, "1"},
        {80, 15, "1"},    {82.9, 27.9, "1"},  {97.9, 15, "1"},  {98, 20, "2"},   {79.9, 20, "2"},
        {88, 28, "2"},    {88, 14.9, "2"},    {65, 20, "2"},    {109.9, 20, "2"}, {110, 20, "등외"},
        {64.9, 20, "등외"},
    };
    for (const GradeCase &c : cases)
        EXPECT_EQ(grade_tangbak(c.w, c.b), u(c.grade)) << c.w << " kg, " << c.b << " mm";
}

TEST(Grading, BakpiBoundaries)
{
    // The limits are half-open here too, but lighter. 60 kg with 5 mm is still a 2, so thin
    // backfat alone does not lead to 등외.
    const GradeCase cases[] = {
        {74, 12, "1+"}, {82.9, 19.9, "1+"}, {83, 12, "1"},   {74, 20, "1"},   {74, 11.9, "1"}, {71, 10, "1"},
        {87.9, 22.9, "1"}, {88, 15, "2"},   {70.9, 15, "2"}, {80, 23, "2"},   {80, 9.9, "2"},  {60, 5, "2"},
        {100, 15, "등외"}, {59.9, 15, "등외"},
    };
    for (const GradeCase &c : cases)
        EXPECT_EQ(grade_bakpi(c.w, c.b), u(c.grade)) << c.w << " kg, " << c.b << " mm";
}

TEST(Grading, GradePigPicksRulesByTypeAndEffectiveGradeOverrides)
{
    PigRecord r;
    r.carcass_weight = 80; // tangbak 1, bakpi 1+
    r.backfat = 15;
    EXPECT_EQ(grade_pig(r, u("탕박")), u("1"));
    EXPECT_EQ(grade_pig(r, u("박피")), u("1+"));
    // Text other than 탕박 gets the 박피 result here instead of failing.
    EXPECT_EQ(grade_pig(r, u("anything")), u("1+"));

    r.carcass_weight = 88; // tangbak 1+
    r.backfat = 20;
    // 88 kg and 20 mm give 1+, so another result comes from sex or the typed grade. Trimmed 수
    // forces 등외 even over a typed 1+, whereas 수컷 and boar do not; an unknown A falls back to the
    // computed 1+.
    struct Case {
        const char *sex, *grade, *expected;
    } cases[] = {
        {"거세", "", "1+"},   {"수", "", "등외"},    {" 수 ", "1+", "등외"}, {"수컷", "", "1+"},
        {"boar", "", "1+"},   {"", "d", "등외"},     {"", "D", "등외"},     {"", "A", "1+"},
        {"", "2", "2"},       {"", " 1 ", "1"},     {"", "등외", "등외"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(effective_grade(r, u("탕박"), u(c.sex), u(c.grade)), u(c.expected)) << c.sex << "/" << c.grade;
}

TEST(Grading, ClassifySex)
{
    const std::pair<const char *, const char *> cases[] = {
        {"수", "수컷"},   {"암", "암컷"},       {"거세", "거세"},   {"F", "암컷"},     {"female", "암컷"},
        {"Male", "수컷"}, {"Boar", "수컷"},     {"castrated", "거세"}, {"  ", "미지정"}, {"", "미지정"},
        {"x", "미지정"},  {"미지정", "미지정"}, {"수컷", "수컷"},   {"암컷", "암컷"},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(classify_sex(u(text)), u(expected)) << text;
    EXPECT_EQ(classify_sex(std::optional<QString>()), u("미지정"));
}

TEST(Grading, NormalizeDate)
{
    // Two-digit years land in the 2000s, so 99 becomes 2099.
    const std::pair<const char *, const char *> cases[] = {
        {" 2024-07-05 ", "2024-07-05"}, {"2024-7-5", "2024-07-05"}, {"2024/07/05", "2024-07-05"},
        {"2024.7.05", "2024-07-05"},    {"24-07-05", "2024-07-05"}, {"24/7/5", "2024-07-05"},
        {"24.7.5", "2024-07-05"},       {"99-01-01", "2099-01-01"}, {"20240705", "2024-07-05"},
        {"2024-02-29", "2024-02-29"},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(normalize_date(u(text)), std::optional<QString>(u(expected))) << text;
    // Mixed separators, a time part and six bare digits are refused, as are days the calendar
    // lacks: 2023-02-29 fails where 2024-02-29 passes.
    for (const char *bad : {"240705", "2024-02-30", "2023-02-29", "2024-07-05 00:00:00", "2024-07/05", "2024-13-01",
                            "", "   ", "05.07.2024", "20241305", "abc"})
        EXPECT_FALSE(normalize_date(u(bad))) << bad;
    EXPECT_FALSE(normalize_date(std::optional<QString>()));
}

TEST(Grading, NumberForms)
{
    EXPECT_EQ(fmt_int_grade(1234), u("1,234"));
    EXPECT_EQ(fmt_int_grade(-1234567), u("-1,234,567"));
    EXPECT_EQ(fmt_int_grade(u("1234")), u("1,234"));
    // Text that is not a whole number comes back unchanged.
    EXPECT_EQ(fmt_int_grade(u("12.5")), u("12.5"));
    EXPECT_EQ(fmt_int_grade(u("n/a")), u("n/a"));

    EXPECT_EQ(fmt_float_grade(std::nullopt), QString());
    EXPECT_EQ(fmt_float_grade(1234.56), u("1,234.6"));
    EXPECT_EQ(fmt_float_grade(0.25), u("0.2"));   // exact tie goes to even
    EXPECT_EQ(fmt_float_grade(0.35), u("0.3"));   // 0.35 is stored just below the tie
    EXPECT_EQ(fmt_float_grade(-1234567.0, 2), u("-1,234,567.00"));
    // Rounding comes before grouping, otherwise the new thousand would lack its comma.
    EXPECT_EQ(fmt_float_grade(999.96), u("1,000.0"));
    EXPECT_EQ(fmt_float_grade(12.0, 0), u("12"));
}

TEST(Grading, DressingPercentage)
{
    PigRecord r;
    r.carcass_weight = 88;
    EXPECT_FALSE(r.dressing());
    r.live_weight = 110;
    EXPECT_DOUBLE_EQ(*r.dressing(), 80.0);
    r.dressing_manual = 75.5;
    // The typed value wins over the 80.0 that 88 / 110 still gives.
    EXPECT_DOUBLE_EQ(*r.dressing(), 75.5);
}
