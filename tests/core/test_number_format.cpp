/*
 * Checks the texts produced for numbers and the rounding that has to agree with them. The shortest
 * form is compared with reference texts and read back through strtod, while the general and fixed
 * forms are compared with tables of expected output. round_half_even returns a double instead of a
 * text, so it is measured against printf output parsed back by strtod. Sign of zero, exact ties
 * and the extremes of the number types are covered throughout.
 */
#include "core/number_format.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <vector>

using namespace quellin;

namespace {

struct ShortestCase {
    double value;
    const char *plain;
    // Result when the second argument is true: ".0" is added only to a fixed text without a
    // fraction, so 850 becomes 850.0 while 1e+16 is unchanged.
    const char *forced;
};

// Expected texts: Python's repr() gives the forced form; the plain form drops ".0".
const ShortestCase SHORTEST_CASES[] = {
    {0.1234, "0.1234", "0.1234"},
    {1e-05, "1e-05", "1e-05"},
    {0.0001, "0.0001", "0.0001"},
    {0.00012345, "0.00012345", "0.00012345"},
    {850.0, "850", "850.0"},
    {100000.0, "100000", "100000.0"},
    {1e15, "1000000000000000", "1000000000000000.0"},
    {9999999999999998.0, "9999999999999998", "9999999999999998.0"},
    {1e16, "1e+16", "1e+16"},
    {1.5e16, "1.5e+16", "1.5e+16"},
    {123.25, "123.25", "123.25"},
    {0.0, "0", "0.0"},
    {-0.0, "-0", "-0.0"},
    {0.1 + 0.2, "0.30000000000000004", "0.30000000000000004"},
    {-1.5e-07, "-1.5e-07", "-1.5e-07"},
    {1e100, "1e+100", "1e+100"},
    {5e-324, "5e-324", "5e-324"},
    {1.7976931348623157e308, "1.7976931348623157e+308", "1.7976931348623157e+308"},
    {-42.0, "-42", "-42.0"},
};

} // namespace

TEST(NumberFormat, ShortestLayoutMatchesReferenceTexts)
{
    for (const auto &c : SHORTEST_CASES) {
        EXPECT_EQ(format_shortest(c.value), c.plain) << c.plain;
        EXPECT_EQ(format_shortest(c.value, true), c.forced) << c.forced;
        std::string appended = "x=";
        // The appending form must keep what the string already holds, hence the "x=" prefix.
        append_shortest(appended, c.value, true);
        EXPECT_EQ(appended, std::string("x=") + c.forced);
    }
}

TEST(NumberFormat, ShortestNonFiniteAndRoundTrip)
{
    EXPECT_EQ(format_shortest(std::numeric_limits<double>::quiet_NaN()), "nan");
    EXPECT_EQ(format_shortest(std::numeric_limits<double>::infinity()), "inf");
    EXPECT_EQ(format_shortest(-std::numeric_limits<double>::infinity(), true), "-inf");
    // Every text must read back to the same bits.
    double v = 1.0 / 3.0;
    // The sign flips at each step and the magnitude grows 7.3 times, so the 60 values run from
    // 0.333 to beyond 1e50 and cross from fixed to exponent notation.
    for (int i = 0; i < 60; ++i, v *= -7.3)
        EXPECT_EQ(std::strtod(format_shortest(v).c_str(), nullptr), v);
}

TEST(NumberFormat, GeneralForm)
{
    // Precision counts significant digits, not decimals. With 6, 100000 (exponent 5) stays fixed
    // and 1e6 (exponent 6) switches; with 3, 1234.5678 already needs 1.23e+03.
    struct {
        double value;
        int precision;
        const char *expected;
    } cases[] = {
        {0.0001, 6, "0.0001"},       {100000.0, 6, "100000"}, {1e6, 6, "1e+06"},
        {123456789.0, 6, "1.23457e+08"}, {1e-5, 6, "1e-05"},  {0.125, 2, "0.12"},
        {-0.0, 6, "-0"},             {1234.5678, 3, "1.23e+03"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(format_g(c.value, c.precision), c.expected) << c.expected;
    EXPECT_EQ(format_g(0.5), "0.5");
}

TEST(NumberFormat, FixedRoundsExactBinaryValueTiesToEven)
{
    // Only a value that binary holds exactly can be a tie: 2.5 goes down to 2 and 3.5 up to 4,
    // both even. A negative value that rounds to zero keeps its minus sign.
    struct {
        double value;
        int decimals;
        const char *expected;
    } cases[] = {
        {0.125, 2, "0.12"},  // exact tie -> even
        {0.375, 2, "0.38"},  // exact tie -> even
        {2.675, 2, "2.67"},  // binary value is below the tie
        {1.005, 2, "1.00"},  // binary value is below the tie
        {1.45, 1, "1.4"},    // binary value is below the tie
        {2.5, 0, "2"},       {3.5, 0, "4"},  {-2.5, 0, "-2"}, {0.5, 0, "0"},
        {-0.001, 2, "-0.00"}, {1e20, 1, "100000000000000000000.0"},
        {12.3456, 3, "12.346"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(format_fixed(c.value, c.decimals), c.expected) << c.expected;
    // 1e300 has 301 digits before the point, so the output cannot rely on a small fixed buffer.
    EXPECT_EQ(format_fixed(1e300, 0).size(), 301u);
}

TEST(NumberFormat, RoundHalfEvenAgreesWithFixed)
{
    EXPECT_EQ(round_half_even(0.125, 2), 0.12);
    EXPECT_EQ(round_half_even(0.375, 2), 0.38);
    // Scaling first would go wrong here: 2.675 * 100 rounds to exactly 267.5 in double arithmetic,
    // which ties to 268, although the stored value lies below the tie.
    EXPECT_EQ(round_half_even(2.675, 2), 2.67);
    EXPECT_EQ(round_half_even(2.5, 0), 2.0);
    EXPECT_EQ(round_half_even(-3.5, 0), -4.0);
    EXPECT_EQ(round_half_even(1234.5678, 1), 1234.6);
    EXPECT_TRUE(std::isnan(round_half_even(std::nan(""), 2)));

    // Against printf's decimal read back by strtod, over values at and beside the halves
    // (one ulp either way), signs, -0 and large magnitudes, at every decimal count used.
    std::vector<double> values{0.0, -0.0, -0.0004, 0.0005, -0.0005, 1e14 + 0.5, -1e15, 9.9995e11, 123.4565};
    // The fixed seed makes a failing value come up again on the next run.
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> any(-1000.0, 1000.0);
    for (int i = 0; i < 20000; ++i) {
        // Builds a halfway point at three decimals: 12.3456 becomes floor(12345.6) + 0.5 =
        // 12345.5, then 12.3455.
        const double half = (std::floor(any(rng) * 1000.0) + 0.5) / 1000.0;
        for (double v : {half, std::nextafter(half, 0.0), std::nextafter(half, 1e9), any(rng)})
            values.push_back(v);
    }
    for (double v : values)
        for (int decimals : {0, 2, 3, 4}) {
            char text[512];
            std::snprintf(text, sizeof text, "%.*f", decimals, v);
            const double expected = std::strtod(text, nullptr);
            const double got = round_half_even(v, decimals);
            // Fatal, so the first mismatch ends the test instead of flooding the log from some
            // 320,000 combinations.
            ASSERT_EQ(got, expected) << text << " from " << v;
            // Equality treats -0 and 0 as the same, so the sign needs its own check: -0.0004 at
            // three decimals must give -0.
            ASSERT_EQ(std::signbit(got), std::signbit(expected)) << text;
        }
}

TEST(NumberFormat, Thousands)
{
    // The sign must not count as a digit, or -999 would gain a comma. LLONG_MIN has no positive
    // counterpart in long long, so simply negating it would overflow.
    struct {
        long long value;
        const char *expected;
    } cases[] = {
        {0, "0"},          {999, "999"},          {1000, "1,000"},     {-1000, "-1,000"},
        {-999, "-999"},    {1234567, "1,234,567"}, {-123456, "-123,456"},
        {LLONG_MAX, "9,223,372,036,854,775,807"}, {LLONG_MIN, "-9,223,372,036,854,775,808"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(format_thousands(c.value), c.expected) << c.expected;
    EXPECT_EQ(qthousands(12345), QStringLiteral("12,345"));
}
