/*
 * Follows the path from a source table to a recommendation: build_due_list turns text into typed
 * columns, and compute_recommendations joins these with the selection indexes for a date range and
 * gives a result table, a summary per week and breed, and counts of missing indexes. The helpers
 * read one column as a plain vector, so whole columns can be compared along with their order.
 */
#include "intact_male_fixture.h"
#include "tools/intact_male/intact_male_lists.h"
#include "tools/intact_male/recommendation.h"

#include <gtest/gtest.h>

using namespace quellin;
using intact_test::DUE_HEADINGS;
using intact_test::full_due_mapping;
using intact_test::text_table;
using intact_test::ymd;

namespace {

std::vector<std::string> texts(const Table &table, const char *column)
{
    std::vector<std::string> out;
    for (std::size_t r = 0; r < table.row_count(); ++r)
        out.emplace_back(table.column(column).text(r));
    return out;
}

// A missing expected index arrives here as NaN, which equals nothing, not even itself; such a cell
// has to be tested with std::isnan.
std::vector<double> numbers(const Table &table, const char *column)
{
    std::vector<double> out;
    for (std::size_t r = 0; r < table.row_count(); ++r)
        out.push_back(table.column(column).number(r));
    return out;
}

SelectionMap map_of(const std::vector<std::pair<const char *, double>> &entries)
{
    SelectionMap map;
    for (const auto &[animal, index] : entries)
        map.add(animal, index);
    return map;
}

} // namespace

TEST(Recommendation, WeekKeysFollowIsoWeeks)
{
    // ISO weeks start on Monday and belong to the year of their Thursday. Monday 2025-12-29 has
    // its Thursday on 2026-01-01, hence 2026-W01; Sunday 2021-01-03 has it on 2020-12-31, hence
    // 2020-W53.
    const std::vector<std::pair<DateTime, std::string>> cases{{ymd(2025, 12, 29), "2026-W01"},
                                                              {ymd(2026, 1, 21), "2026-W04"},
                                                              {ymd(2021, 1, 3), "2020-W53"},
                                                              {ymd(2024, 12, 30), "2025-W01"},
                                                              {ymd(2026, 1, 4), "2026-W01"}};
    for (const auto &[date, key] : cases)
        EXPECT_EQ(week_key(date), key) << format_date(date);
}

TEST(Recommendation, DueListKeepsRowsAndReadsTypedColumns)
{
    // The second row has an unreadable parity and unreadable dates. It is kept with missing cells,
    // because one readable due date in the list is enough.
    const Table source = text_table(DUE_HEADINGS, {{" S1 ", nullptr, "2", "B1", "n1", "2025-09-29", "2026-01-21", " Y"},
                                                   {"S2", "x", "two", "B2", "n2", "junk", "not a date", "L"}});
    const Table due = build_due_list(source, full_due_mapping());
    EXPECT_EQ(due.column_names(), std::vector<std::string>(DUE_HEADINGS.begin(), DUE_HEADINGS.end()));
    EXPECT_EQ(texts(due, "Sow Pedigree ID"), (std::vector<std::string>{"S1", "S2"}));
    // A null text becomes an empty string, while numbers and dates that are absent or unreadable
    // become missing cells.
    EXPECT_EQ(texts(due, "Sow Ear Notch"), (std::vector<std::string>{"", "x"}));
    EXPECT_EQ(texts(due, "Breed"), (std::vector<std::string>{"Y", "L"}));
    EXPECT_EQ(due.column("Parity").number(0), 2.0);
    EXPECT_TRUE(due.column("Parity").is_missing(1));
    EXPECT_EQ(due.column("Due Date").date(0), ymd(2026, 1, 21));
    EXPECT_TRUE(due.column("Due Date").is_missing(1));
    EXPECT_TRUE(due.column("Mating Date").is_missing(1));

    // Optional roles left unassigned give empty texts and missing cells.
    ColumnMapping required_only = full_due_mapping();
    for (const char *key : {"sow_notch", "parity", "semen_notch", "mating_date"})
        required_only.remove(QString::fromUtf8(key));
    const Table bare = build_due_list(source, required_only);
    EXPECT_EQ(texts(bare, "Semen Ear Notch"), (std::vector<std::string>{"", ""}));
    EXPECT_EQ(bare.column("Parity").missing_count(), 2u);
    EXPECT_EQ(bare.column("Mating Date").missing_count(), 2u);
}

TEST(Recommendation, DueListWithoutAnyDueDateFails)
{
    // The only due date has a month 13. Without one usable date no week could be formed, so the
    // call throws instead of returning a list of missing dates.
    const Table source = text_table(DUE_HEADINGS, {{"S1", "", "1", "B1", "", "", "21.13.2026", "Y"}});
    try {
        build_due_list(source, full_due_mapping());
        FAIL() << "no error";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "Could not parse any Due Dates. Use YYYY-MM-DD format.");
    }
}

TEST(Recommendation, ComputesGroupsSortsAndCountsMissingIndexes)
{
    // Week 2026-W01 holds 2025-12-29 .. 2026-01-04; the range ends on 2026-01-05 (W02).
    const Table source = text_table(
        DUE_HEADINGS, {{"S1", "s1", "1", "A", "a", "2025-09-01", "2025-12-29", "Y"},
                       {"S2", "s2", "", "A", "a", "", "2026-01-04", "Y"},
                       {"S3", "s3", "3", "B", "b", "", "2026-01-02", "Y"},
                       {"S4", "s4", "1", "A", "a", "", "2026-01-05", "Y"},
                       {"S5", "s5", "1", "B", "b", "", "2026-01-03", "L"},
                       {"S6", "s6", "1", "B", "b", "", "2025-12-28", "Y"},  // before the range
                       {"S7", "s7", "1", "A", "a", "", "2026-01-06", "Y"},  // after the range
                       {"S8", "s8", "1", "Q", "q", "", "2026-01-01", "Y"}}); // boar not in the map
    const Table due = build_due_list(source, full_due_mapping());
    // S6 and S7 are left out of the map on purpose: both lie outside the range and must not be
    // counted as missing.
    const SelectionMap map =
        map_of({{"S1", 100}, {"S2", 110}, {"S3", 90}, {"S4", 100}, {"S5", 120}, {"S8", 130}, {"A", 100}, {"B", 101}});
    // Both ends of the range are included: S1 is due on the first day and S4 on the last, while S6
    // and S7 miss it by one day each.
    const Recommendation rec = compute_recommendations(due, map, QDate(2025, 12, 29), QDate(2026, 1, 5));

    EXPECT_EQ(rec.results.column_names(),
              (std::vector<std::string>{"Week", "DueDate", "Breed", "SowLine", "SowNotch", "Parity", "BoarLine",
                                        "BoarNotch", "MatingDate", "SowIndex", "BoarIndex", "ExpectedIndex",
                                        "Selected"}));
    // W01/L, then W01/Y with its one pick (S2 at 105) first and the litter without an
    // expected index last, then W02/Y.
    EXPECT_EQ(texts(rec.results, "SowLine"), (std::vector<std::string>{"S5", "S2", "S1", "S3", "S8", "S4"}));
    EXPECT_EQ(texts(rec.results, "Week"),
              (std::vector<std::string>{"2026-W01", "2026-W01", "2026-W01", "2026-W01", "2026-W01", "2026-W02"}));
    EXPECT_EQ(texts(rec.results, "Selected"), (std::vector<std::string>{"\u2713", "\u2713", "", "", "", "\u2713"}));
    EXPECT_EQ(texts(rec.results, "DueDate")[0], "2026-01-03");
    // The expected index is the mean of sow and boar: S5 with B gives (120 + 101) / 2 = 110.5, S2
    // with A gives (110 + 100) / 2 = 105 and S3 with B gives (90 + 101) / 2 = 95.5. Boar Q has no
    // index, so S8 has no expected index despite its sow's 130.
    const auto expected = numbers(rec.results, "ExpectedIndex");
    EXPECT_EQ(expected[0], 110.5);
    EXPECT_EQ(expected[1], 105.0);
    EXPECT_EQ(expected[3], 95.5);
    EXPECT_TRUE(std::isnan(expected[4]));
    EXPECT_EQ(texts(rec.results, "MatingDate")[2], "2025-09-01");
    EXPECT_TRUE(rec.results.column("MatingDate").is_missing(1));
    EXPECT_TRUE(rec.results.column("Parity").is_missing(1));
    // Only litters within the range are counted, so the absent S6 and S7 leave this at 0; the one
    // missing boar is Q.
    EXPECT_EQ(rec.missing_sow, 0u);
    EXPECT_EQ(rec.missing_boar, 1u);

    EXPECT_EQ(texts(rec.summary, "Week"), (std::vector<std::string>{"2026-W01", "2026-W01", "2026-W02"}));
    EXPECT_EQ(texts(rec.summary, "Breed"), (std::vector<std::string>{"L", "Y", "Y"}));
    EXPECT_EQ(numbers(rec.summary, "Total"), (std::vector<double>{1, 4, 1}));
    EXPECT_EQ(numbers(rec.summary, "Selected"), (std::vector<double>{1, 1, 1}));
    // The target is 30 percent of the litters, 4 x 0.3 = 1.2 for breed Y in the first week. The
    // number to select is that rounded down, but at least 1, which is why a group of one with
    // target 0.3 still gets a pick.
    EXPECT_EQ(numbers(rec.summary, "Target30pct"), (std::vector<double>{0.3, 1.2, 0.3}));
    EXPECT_EQ(numbers(rec.summary, "ExpectedFloor"), (std::vector<double>{1, 1, 1}));
}

TEST(Recommendation, SummaryOfSevenLittersAndAnEmptyRange)
{
    std::vector<std::vector<const char *>> rows;
    const char *sows[] = {"S1", "S2", "S3", "S4", "S5", "S6", "S7"};
    for (const char *sow : sows)
        rows.push_back({sow, "", "1", "B", "", "", "2026-01-21", "Y"});
    const Table due = build_due_list(text_table(DUE_HEADINGS, rows), full_due_mapping());
    // Only S1 has an index among the seven sows, which leaves six counted as missing.
    const SelectionMap map = map_of({{"S1", 1}, {"B", 1}});
    const Recommendation rec = compute_recommendations(due, map, QDate(2026, 1, 21), QDate(2026, 1, 21));
    EXPECT_EQ(numbers(rec.summary, "Total"), std::vector<double>{7});
    // 7 x 0.3 = 2.1 rounds down to 2. Only S1 has an expected index, so the second pick is a
    // litter without one.
    EXPECT_EQ(numbers(rec.summary, "Selected"), std::vector<double>{2});
    EXPECT_EQ(numbers(rec.summary, "Target30pct"), std::vector<double>{2.1});
    EXPECT_EQ(numbers(rec.summary, "ExpectedFloor"), std::vector<double>{2});
    EXPECT_EQ(rec.missing_sow, 6u);
    EXPECT_EQ(rec.missing_boar, 0u);

    // A range without litters is no error: the result has no rows but still its 13 columns, so
    // code that looks up a column by name keeps working.
    const Recommendation none = compute_recommendations(due, map, QDate(2026, 2, 1), QDate(2026, 2, 8));
    EXPECT_EQ(none.results.row_count(), 0u);
    EXPECT_EQ(none.results.column_count(), 13u);
    EXPECT_EQ(none.summary.row_count(), 0u);
}
