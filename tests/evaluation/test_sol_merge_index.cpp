/*
 * Checks the figures derived from an animal's breeding values and dates: the selection index and
 * its log text, the type flags, and the test age and week. Tables are built in memory, without a
 * fixture folder. find_breed_rows() groups the rows by breed, and its result drives both the index
 * and the flags; set_type_flags() writes into vectors owned by the caller, the form that
 * flag_column() takes. A missing input gives a missing index or age, but an empty flag text.
 */
#include "evaluation/sol_merge_index.h"

#include "core/date_format.h"

#include <gtest/gtest.h>
#include <cmath>

using namespace quellin;

namespace {

// Marks a missing value. NaN is unequal even to itself, so the tests use std::isnan and
// is_missing() instead of comparing.
constexpr double NA = std::numeric_limits<double>::quiet_NaN();

// Turns the rows into columns. A row must hold five values in the order given below, and there
// must be one breed per row.
Table bv_table(const std::vector<std::string> &breeds, const std::vector<std::vector<double>> &rows)
{
    // rows: nba, std, D90, bf, loin
    std::vector<double> cols[5];
    for (const auto &r : rows)
        for (int i = 0; i < 5; ++i)
            cols[i].push_back(r[static_cast<std::size_t>(i)]);
    Table t;
    t.add_column(Column::from_texts("brd", breeds));
    const char *names[] = {"nba_bv", "std_bv", "D90_bv", "bf_bv", "loin_bv"};
    for (int i = 0; i < 5; ++i)
        t.add_column(Column::from_numbers(names[i], cols[i]));
    return t;
}

} // namespace

TEST(SelectionIndex, BreedFormulasAndTheirLogText)
{
    // Breed codes match exactly, so "y" and "Y " get no index. A missing value matters only if the
    // breed's formula uses it: the first Y row lacks loin and still has an index, while the D row
    // without loin has none.
    const Table t = bv_table({"Y", "L", "D", "D", "y", "Y ", "Y"},
                             {{1.0, 0.1, -2.0, -1.0, NA},
                              {1.0, 0.1, -2.0, -1.0, 5.0},
                              {NA, NA, -3.0, -1.0, 2.0},
                              {1.0, 0.1, -3.0, -1.0, NA},
                              {1.0, 0.1, -2.0, -1.0, 2.0},
                              {1.0, 0.1, -2.0, -1.0, 2.0},
                              {NA, 0.1, -2.0, -1.0, 2.0}});
    const Column index = selection_index_column(t, find_breed_rows(t.column(std::string_view("brd"))));
    // By the log text the first Y row gives 150 + 18.46 - 7.067 + 3.08 + 2.78 = 167.253. The index
    // differs in the third decimal because the text shows coefficients rounded to two decimals and
    // the calculation uses finer ones.
    const double expected[] = {167.2553, 167.2553, 166.3521, NA, NA, NA, NA};
    for (std::size_t r = 0; r < 7; ++r) {
        SCOPED_TRACE(r);
        if (std::isnan(expected[r])) {
            EXPECT_TRUE(index.is_missing(r));
        } else {
            EXPECT_NEAR(index.number(r), expected[r], 1e-9);
        }
    }
    EXPECT_EQ(formula_text(*index_formula("Y")), "150.0 +18.46\u00d7nba_bv -70.67\u00d7std_bv -1.54\u00d7D90_bv -2.78\u00d7bf_bv");
    EXPECT_EQ(formula_text(*index_formula("L")), formula_text(*index_formula("Y")));
    EXPECT_EQ(formula_text(*index_formula("D")), "150.0 -2.78\u00d7D90_bv -4.17\u00d7bf_bv +1.92\u00d7loin_bv");
    EXPECT_EQ(index_formula("y"), nullptr);
}

// Twenty rows of each breed with values 1..20: the 5 % quantile is 1.95, the 8 % one 2.52
// and the 95 % one 19.05. Rows of other breeds and missing values take no part.
TEST(SelectionIndex, TypeFlagsFromPerBreedQuantiles)
{
    std::vector<std::string> breeds;
    std::vector<std::vector<double>> rows;
    for (const char *b : {"Y", "D", "L"})
        for (int i = 1; i <= 20; ++i) {
            breeds.emplace_back(b);
            rows.push_back({0, 0, double(i), double(i), double(i)});
        }
    // Row 60 belongs to Y but lies outside its block of twenty, which makes that breed 21 rows.
    breeds.emplace_back("Y");
    rows.push_back({0, 0, NA, NA, NA});
    breeds.emplace_back("y");
    rows.push_back({0, 0, -100, -100, 100});
    const Table t = bv_table(breeds, rows);

    struct Case {
        const char *code;
        TypeFlagCounts counts;
        std::vector<std::size_t> flagged_b; // offsets within the breed's block
    };
    // D takes growth from the 8 % quantile, so 1 and 2 fall below 2.52; for Y and L only 1 falls
    // below 1.95. Loin is flagged for D alone, where 20 exceeds 19.05.
    const Case cases[] = {{"Y", {1, 1, 0}, {0}}, {"D", {1, 2, 1}, {0, 1}}, {"L", {1, 1, 0}, {0}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        std::vector<std::string_view> a(t.row_count()), b(t.row_count()), lo(t.row_count());
        const auto breed = find_breed_rows(t.column(std::string_view("brd"))).of(c.code);
        EXPECT_EQ(breed.size(), c.code[0] == 'Y' ? 21u : 20u);
        const TypeFlagCounts got = set_type_flags(t, breed, c.code, a, b, lo);
        EXPECT_EQ(got.bf, c.counts.bf);
        EXPECT_EQ(got.growth, c.counts.growth);
        EXPECT_EQ(got.loin, c.counts.loin);
        const std::size_t first = breed.front();
        EXPECT_EQ(a[first], "BF type");
        EXPECT_EQ(a[first + 1], "");
        for (std::size_t off : c.flagged_b)
            EXPECT_EQ(b[first + off], "Growth type");
        // The row just past the flagged ones must be empty, which catches a threshold that is too
        // high.
        EXPECT_EQ(b[first + c.flagged_b.size()], "");
        if (c.counts.loin) {
            EXPECT_EQ(lo[first + 19], "Loin type");
        }
        EXPECT_EQ(a.back(), ""); // the "y" row has the lowest value of all but is no breed
        EXPECT_EQ(a[60], "");    // missing breeding values carry no flag
    }
}

// The same quantiles when the breed's values come in scrambled order: 1..20 as i * 7 % 20 + 1.
TEST(SelectionIndex, TypeFlagsDoNotDependOnRowOrder)
{
    std::vector<std::string> breeds(20, "D");
    std::vector<std::vector<double>> rows;
    for (int i = 0; i < 20; ++i) {
        // 7 and 20 share no factor, so each value from 1 to 20 comes up once: i = 0 gives 1, i = 3
        // gives 2 and i = 17 gives 20.
        const double v = i * 7 % 20 + 1;
        rows.push_back({0, 0, v, v, v});
    }
    const Table t = bv_table(breeds, rows);
    std::vector<std::string_view> a(20), b(20), lo(20);
    const auto breed = find_breed_rows(t.column(std::string_view("brd"))).of("D");
    const TypeFlagCounts got = set_type_flags(t, breed, "D", a, b, lo);
    EXPECT_EQ(got.bf, 1);
    EXPECT_EQ(got.growth, 2);
    EXPECT_EQ(got.loin, 1);
    for (int i = 0; i < 20; ++i) {
        const int v = i * 7 % 20 + 1;
        SCOPED_TRACE(v);
        EXPECT_EQ(a[i], v <= 1 ? "BF type" : "");
        EXPECT_EQ(b[i], v <= 2 ? "Growth type" : "");
        EXPECT_EQ(lo[i], v >= 20 ? "Loin type" : "");
    }
}

TEST(SelectionIndex, FlagColumnKeepsEveryRowsFlagAndEmptyText)
{
    const std::vector<std::string_view> flags{"", BF_TYPE, "", LOIN_TYPE, BF_TYPE, GROWTH_TYPE};
    const Column c = flag_column("type_A", flags);
    EXPECT_EQ(c.name(), "type_A");
    ASSERT_EQ(c.size(), flags.size());
    for (std::size_t r = 0; r < flags.size(); ++r) {
        EXPECT_EQ(c.type_at(r), CellType::Text) << r; // a row without a flag is empty text, not missing
        EXPECT_EQ(c.text(r), flags[r]) << r;
    }
}

// Age counts full 24-hour days, so crossing midnight is not enough, and it is negative when the
// end precedes the birth. Weeks are blocks of seven days from 1 January, whatever the weekday: day
// 65 gives (65 + 6) / 7 = 10. The week needs the end date alone, so a missing birth date leaves it
// intact.
TEST(SelectionIndex, TestAgeAndTestWeek)
{
    struct Case {
        const char *birth;
        const char *end;
        double age;
        const char *week;
    };
    const Case cases[] = {
        {"2023-11-20", "2024-03-05", 106, "202410"},      // day 65
        {"2023-10-02", "2024-01-07", 97, "202401"},       // day 7
        {"2024-01-01", "2024-01-08", 7, "202402"},        // day 8
        {"2023-09-01", "2023-12-31", 121, "202353"},      // last day of a common year
        {"2024-12-29", "2024-12-30", 1, "202453"},        // day 365 of a leap year
        {"2024-12-29", "2024-12-29", 0, "202452"},        // day 364
        {"2024-01-01 23:00", "2024-01-02 01:00", 0, "202401"}, // two hours: no whole day
        {"2024-02-10", "2024-02-09", -1, "202406"},
        {"", "2024-03-05", NA, "202410"},
        {"2023-11-20", "", NA, ""},
    };
    std::vector<std::optional<DateTime>> births, ends;
    for (const auto &c : cases) {
        births.push_back(parse_date_any(c.birth));
        ends.push_back(parse_date_any(c.end));
    }
    const Column age = test_age_column(Column::from_dates("birth_date", births), Column::from_dates("end_date", ends));
    const Column week = test_week_column(Column::from_dates("end_date", ends));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].end);
        if (std::isnan(cases[i].age)) {
            EXPECT_TRUE(age.is_missing(i));
        } else {
            EXPECT_EQ(age.number(i), cases[i].age);
        }
        EXPECT_EQ(std::string(week.text(i)), cases[i].week);
        // A missing week also reads as empty text, so the text check alone could not tell the two
        // apart.
        EXPECT_EQ(week.is_missing(i), *cases[i].week == '\0');
    }
}
