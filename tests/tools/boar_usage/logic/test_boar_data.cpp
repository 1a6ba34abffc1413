#include "mating_records_fixture.h"
#include "tools/boar_usage/boar_data.h"

#include <gtest/gtest.h>

using namespace quellin;
using boar_test::records;

namespace {

struct SummaryRow {
    std::string last;
    std::string boar;
    double count;
    std::string breed; // "<missing>" for a missing breed
};

std::vector<SummaryRow> summary_rows(const Table &summary)
{
    std::vector<SummaryRow> rows;
    for (std::size_t r = 0; r < summary.row_count(); ++r) {
        const auto last = summary.column("Last Mating").date(r);
        const Column &breed = summary.column("Breed");
        rows.push_back({last ? format_date(*last) : "", std::string(summary.column("Boar ID").text(r)),
                        summary.column("Usage Count").number(r),
                        breed.is_missing(r) ? "<missing>" : std::string(breed.text(r))});
    }
    return rows;
}

void expect_summary(const Table &summary, const std::vector<SummaryRow> &expected)
{
    const auto rows = summary_rows(summary);
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].last, expected[i].last) << i;
        EXPECT_EQ(rows[i].boar, expected[i].boar) << i;
        EXPECT_EQ(rows[i].count, expected[i].count) << i;
        EXPECT_EQ(rows[i].breed, expected[i].breed) << i;
    }
}

} // namespace

TEST(BoarData, RunCountsDistinctRecordsAndOrdersTheSummary)
{
    BoarData data;
    data.set_base(records({
        {"2024-03-01", "A", "S1", "YY"},
        {"2024-03-01 00:00:00", "A", "S1", "YY"}, // the same record written another way
        {"2024-03-05", "A", "S1", "LL"},          // same sow, another day: counts again
        {"45352", "A", "S2", nullptr},            // serial 45352 is 2024-03-01
        {"garbage", "C", "S3", "DD"},
        {"not a date", "C", "S4", nullptr},
        {"2024-02-01", "B", "S5", "YY"},
        {"2024-02-02", "B", "S6", "YY"},
        {"2024-02-01", "D", "S7", "YY"},
        {"2024-02-02", "D", "S8", "YY"},
        {"2024-03-02", nullptr, "S9", "YY"},
    }));
    data.run_clean_and_summarize();
    // A: 03-05 (LL), 03-01 (YY), 03-01 S2 (no breed) -> 3, breed of the oldest dated with one: YY.
    // B and D tie on count and last date: ascending boar ID. C: all dates unreadable, after
    // the boars with a date and the same count.
    expect_summary(data.summary, {{"2024-03-05", "A", 3, "YY"},
                                  {"2024-02-02", "B", 2, "YY"},
                                  {"2024-02-02", "D", 2, "YY"},
                                  {"", "C", 2, "DD"}});
    // Working rows: newest first, duplicates gone, the row without boar kept, undated last.
    ASSERT_EQ(data.working_rows.row_count(), 10u);
    EXPECT_EQ(data.working_rows.column("Mating Date").kind(), ColumnKind::Date);
    EXPECT_EQ(format_date(*data.working_rows.column("Mating Date").date(0)), "2024-03-05");
    EXPECT_EQ(format_date(*data.working_rows.column("Mating Date").date(1)), "2024-03-02");
    EXPECT_TRUE(data.working_rows.column("Boar ID").is_missing(1));
    EXPECT_EQ(data.working_rows.column("Sow ID").text(8), "S3");
    EXPECT_EQ(data.working_rows.column("Sow ID").text(9), "S4");
    EXPECT_EQ(data.base.row_count(), 11u); // runs never change the base
}

TEST(BoarData, BreedRuleTakesTheLastValueInNewestFirstOrder)
{
    BoarData data;
    data.set_base(records({
        {"2024-01-03", "A", "S1", "YY"},
        {"2024-01-02", "A", "S2", "LL"},
        {"2024-01-01", "A", "S3", nullptr},
        {"bad", "A", "S4", ""}, // undated rows come last; the empty text counts as a value
        {"2024-01-01", "B", "S5", nullptr},
    }));
    data.run_clean_and_summarize();
    expect_summary(data.summary, {{"2024-01-03", "A", 4, ""}, {"2024-01-01", "B", 1, "<missing>"}});
}

TEST(BoarData, CullListLeavesTheBaseAndComesBack)
{
    BoarData data;
    data.set_base(records({{"2024-01-01", "A1", "S1", "YY"}, {"2024-01-02", "A2", "S2", "YY"},
                           {"2024-01-03", "KEEP", "S3", "YY"}}));
    data.cull_set = {"A1", "A2", "ZZ"};
    EXPECT_EQ(data._filtered_from_base().row_count(), 1u);
    data.run_clean_and_summarize();
    expect_summary(data.summary, {{"2024-01-03", "KEEP", 1, "YY"}});
    EXPECT_EQ(data.working_rows.row_count(), 1u);

    data.cull_set = {"KEEP", "A1", "A2"};
    data.run_clean_and_summarize();
    EXPECT_TRUE(data.summary.empty());
    EXPECT_EQ(data.summary.column_count(), 4u);
    EXPECT_EQ(data.base.row_count(), 3u);

    data.set_base(data.base);
    EXPECT_TRUE(data.cull_set.empty());
}

TEST(BoarData, CullTextSplitsOnLinesCommasAndSemicolons)
{
    EXPECT_EQ(parse_cull_ids(QStringLiteral("A1; A2,A3\nA4")), (std::vector<std::string>{"A1", "A2", "A3", "A4"}));
    EXPECT_EQ(parse_cull_ids(QStringLiteral("  A1,,A1 ;\r\n\n\tB2  ")), (std::vector<std::string>{"A1", "A1", "B2"}));
    EXPECT_TRUE(parse_cull_ids(QStringLiteral(" , ;")).empty());
}
