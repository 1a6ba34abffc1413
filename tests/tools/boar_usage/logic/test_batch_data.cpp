/*
 * Checks how mating records become counts of different boars per breed and ISO week, and what is
 * derived from them: filter choices, chart bars and the history of one boar. BatchData needs
 * set_base and then run before its aggregation holds rows. The filter and chart functions work on
 * that table, while boar_history and boar_choices read the raw records. Results are flattened to
 * strings, so one comparison covers both content and order.
 */
#include "mating_records_fixture.h"
#include "tools/boar_usage/batch_data.h"

#include <gtest/gtest.h>

using namespace quellin;
using boar_test::records;

namespace {

// The numbers are cast to int because to_string on a double would give 2024.000000.
std::vector<std::string> agg_rows(const Table &agg)
{
    std::vector<std::string> rows;
    for (std::size_t r = 0; r < agg.row_count(); ++r) {
        rows.push_back(std::string(agg.column("Breed").text(r)) + "|" + std::to_string(int(agg.column("Year").number(r)))
                       + "|" + std::string(agg.column("Batch").text(r)) + "|"
                       + std::to_string(int(agg.column("Used Boars").number(r))));
    }
    return rows;
}

// Writes a bar as label=value and adds ! when it is marked as reaching the threshold, as in
// 24-10=5!.
std::vector<std::string> bar_texts(const BatchChart &chart)
{
    std::vector<std::string> out;
    for (const BatchChartBar &bar : chart.bars)
        out.push_back(bar.label.toStdString() + "=" + std::to_string(int(bar.value)) + (bar.at_threshold ? "!" : ""));
    return out;
}

// 2024-03-04 to 2024-03-10 is ISO week 10 of 2024; 2024-12-30 starts week 1 of 2025.
Table sample()
{
    std::vector<std::vector<const char *>> rows = {
        {"2024-03-04", "L1", "S", "LL"}, {"2024-03-05", "L2", "S", "LL"}, {"2024-03-06", "L3", "S", "LL"},
        {"2024-03-07", "L4", "S", "LL"}, {"2024-03-10", "L5", "S", "LL"},  // 5 boars in 24-10
        {"2024-03-11", "L1", "S", "LL"}, {"2024-03-12", "L2", "S", "LL"}, {"2024-03-13", "L3", "S", "LL"},
        {"2024-03-17", "L4", "S", "LL"},                                   // 4 boars in 24-11
        {"2024-12-30", "Y1", "S", "YY"}, {"2025-01-02", nullptr, "S", "YY"}, // 25-01: one boar
        {"2024-03-05", "U1", "S", nullptr}, {"2024-03-05", "U2", "S", ""},  // no breed: Unknown
        {"2024-03-05", "B1", "S", " "},                                    // blanks stay
        {"bad", "L9", "S", "LL"},
    };
    for (int i = 0; i < 20; ++i)
        rows.push_back({"2024-03-06", "Y2", "S", "YY"}); // one boar twenty times: counts 1
    return records(rows);
}

} // namespace

TEST(BatchData, CountsDifferentBoarsPerBreedAndIsoBatch)
{
    BatchData data;
    data.set_base(sample());
    data.run();
    // Rows are ordered by breed, then batch, and a blank sorts before letters. L1 to L4 mate in
    // both weeks and count once in each. L9 is absent because its date cannot be read, and the
    // record without a boar leaves 25-01 at 1.
    EXPECT_EQ(agg_rows(data.aggregation), (std::vector<std::string>{
                                              " |2024|24-10|1",
                                              "LL|2024|24-10|5",
                                              "LL|2024|24-11|4",
                                              "Unknown|2024|24-10|2",
                                              "YY|2024|24-10|1",
                                              "YY|2025|25-01|1",
                                          }));
    // Without a base, run leaves no rows but still sets up the four columns.
    BatchData empty;
    empty.run();
    EXPECT_TRUE(empty.aggregation.empty());
    EXPECT_EQ(empty.aggregation.column_count(), 4u);
}

TEST(BatchData, FiltersChoicesAndChart)
{
    BatchData data;
    data.set_base(sample());
    data.run();
    EXPECT_EQ(breed_choices(data.aggregation),
              (QStringList{"All", " ", "LL", "Unknown", "YY"}));
    EXPECT_EQ(year_choices(data.aggregation), (QStringList{"All", "2024", "2025"}));

    const Table ll = filter_aggregation(data.aggregation, QStringLiteral("LL"), QStringLiteral("All"));
    // With a single breed the label is the batch alone. The threshold is inclusive: 5 boars at
    // threshold 5 are marked, 4 are not. The last argument drops the unmarked bars.
    EXPECT_EQ(bar_texts(batch_chart(ll, 5, false)), (std::vector<std::string>{"24-10=5!", "24-11=4"}));
    EXPECT_EQ(bar_texts(batch_chart(ll, 5, true)), (std::vector<std::string>{"24-10=5!"}));
    EXPECT_EQ(batch_chart(ll, 5, false).title, QStringLiteral("Used Boars per Batch"));
    EXPECT_EQ(batch_chart(ll, 6, true).title, QStringLiteral("No batch meets threshold"));
    EXPECT_TRUE(batch_chart(ll, 6, true).bars.empty());
    EXPECT_EQ(rows_at_threshold(ll, 6).row_count(), 0u);
    EXPECT_EQ(batch_chart(Table(), 5, false).title, QStringLiteral("No data"));

    const Table y2024 = filter_aggregation(data.aggregation, QStringLiteral("All"), QStringLiteral("2024"));
    // With several breeds the label names the breed too, otherwise the four 24-10 bars could not
    // be told apart.
    EXPECT_EQ(bar_texts(batch_chart(y2024, 2, false)),
              (std::vector<std::string>{"24-10 ( )=1", "24-10 (LL)=5!", "24-11 (LL)=4!", "24-10 (Unknown)=2!",
                                        "24-10 (YY)=1"}));
    // An empty breed filters nothing, just like All; 2025 has the single YY row.
    EXPECT_EQ(filter_aggregation(data.aggregation, QString(), QStringLiteral("2025")).row_count(), 1u);
}

TEST(BatchData, BoarHistoryNewestFirstWithTheRecordedBreed)
{
    const Table base = records({{"2024-03-05", "U1", "S1", nullptr},
                                {"2024-12-30", "U1", "S2", ""},
                                {"junk", "U1", "S3", "LL"},
                                {"2024-03-01", "u1", "S4", "LL"}});
    // The junk date is left out and u1 is another boar, which leaves two of the four records. The
    // breed stays as recorded, empty or missing, where the aggregation would say Unknown.
    const Table history = boar_history(base, QStringLiteral("U1"));
    const std::vector<std::string> columns{"Mating Date", "Sow ID", "Breed", "Year", "Batch"};
    EXPECT_EQ(history.column_names(), columns);
    ASSERT_EQ(history.row_count(), 2u);
    EXPECT_EQ(history.column("Mating Date").text(0), "2024-12-30");
    EXPECT_EQ(history.column("Year").number(0), 2025);
    EXPECT_EQ(history.column("Batch").text(0), "25-01");
    EXPECT_EQ(history.column("Breed").text(0), "");
    EXPECT_TRUE(history.column("Breed").is_missing(1));
    EXPECT_EQ(boar_history(base, QStringLiteral("u1")).row_count(), 1u); // exact match only
    EXPECT_EQ(boar_choices(base), (QStringList{"U1", "u1"}));
}
