/*
 * Checks columns, tables and the operations on them, from text conversion and trimming to sorting,
 * joining, grouping, pivoting and concatenation. A typical test builds a small table in memory,
 * runs one operation and compares a text dump of the result, so that column order, row order and
 * missing cells are checked together. Missing cells and empty texts are kept apart, and several
 * expected results depend on that difference. Because the dump goes through cell_text, a change in
 * how numbers are printed also shows up here.
 */
#include "core/column_convert.h"
#include "core/table.h"
#include "core/table_ops.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quellin;

namespace {

// Stands for a missing cell: Column::from_numbers turns NaN into one, and the conversion test uses
// it to mark texts that are not numbers.
const double NA = std::nan("");

// A row-per-line text dump of a table: cells joined by '|', missing shown as "-".
std::vector<std::string> dump(const Table &t)
{
    std::vector<std::string> out;
    std::string header;
    for (const auto &n : t.column_names())
        header += (header.empty() ? "" : "|") + n;
    out.push_back(header);
    for (std::size_t r = 0; r < t.row_count(); ++r) {
        std::string line;
        for (std::size_t c = 0; c < t.column_count(); ++c) {
            // A text cell holding "-" would look the same as a missing one in the dump, so test
            // data should avoid that text.
            const CellView cell = t.cell(r, c);
            // The column index decides on the separator, not whether the line is still empty: an
            // empty first cell must still give a leading bar, as in "|5|l4|-|-" of the join test.
            line += (c ? "|" : "") + (cell.is_missing() ? std::string("-") : cell_text(cell));
        }
        out.push_back(line);
    }
    return out;
}

using Lines = std::vector<std::string>;

} // namespace

TEST(TableConvert, NumbersAsADataFrameReadsThem)
{
    // A hex escape takes in every hex digit that follows, so "\xA0" and "1e-05" must be separate
    // literals. The escaped bytes are UTF-8 for a no-break space and an ideographic space, both of
    // which are accepted around a number.
    struct {
        const char *text;
        // Infinities are values and not missing. Text that is a number only in part, such as
        // "12kg" or "1e", becomes missing as a whole.
        double expected; // NaN: missing
    } cases[] = {
        {"12", 12},          {" 3.5 ", 3.5},       {"\xC2\xA0" "1e-05\xE3\x80\x80", 1e-05},
        {"+2E3", 2000},      {".5", 0.5},          {"3.", 3},
        {"-7", -7},          {"inf", INFINITY},    {"-Infinity", -INFINITY},
        {"1,000", NA},       {"abc", NA},          {"", NA},
        {"   ", NA},         {"nan", NA},          {"1e", NA},
        {"0x10", NA},        {"--1", NA},          {"1 2", NA},
        {"+", NA},           {"12kg", NA},
    };
    std::vector<std::string> texts;
    for (const auto &c : cases)
        texts.emplace_back(c.text);
    const Column col = to_number(Column::from_texts("n", texts));
    ASSERT_EQ(col.kind(), ColumnKind::Number);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // NaN is not equal to itself, so these rows have to ask is_missing instead of comparing
        // numbers.
        if (std::isnan(cases[i].expected))
            EXPECT_TRUE(col.is_missing(i)) << texts[i];
        else
            EXPECT_EQ(col.number(i), cases[i].expected) << texts[i];
    }
}

TEST(TableConvert, TrimUsesUnicodeWhiteSpace)
{
    // Spaces inside the text stay; just the ends are trimmed. The ideographic and no-break spaces
    // around the second text go, though each takes several bytes.
    const Column col = trimmed(Column::from_texts(
        "t", {"  a b  ", "\t\xE3\x80\x80" "가\xC2\xA0", "\xE2\x80\x8B" "x", "", "\xEF\xBB\xBF" "y "}));
    EXPECT_EQ(col.text(0), "a b");
    EXPECT_EQ(col.text(1), "가");
    EXPECT_EQ(col.text(2), "\xE2\x80\x8B" "x"); // zero-width space is not white space
    EXPECT_EQ(col.text(3), "");
    // A leading byte order mark is kept like the zero-width space; the ordinary space at the end
    // is removed.
    EXPECT_EQ(col.text(4), "\xEF\xBB\xBF" "y");
}

TEST(TableColumns, CellsSurviveTakeAndEdit)
{
    Column c = Column::from_texts("t", {"alpha", "beta", "gamma"});
    // Rows may be repeated and come in any order, and NO_ROW yields a missing cell, which is what
    // a join needs for an unmatched row.
    const Column picked = c.take({2, NO_ROW, 0, 2});
    // The edit comes after take, so the checks on picked show that the taken column does not
    // follow changes in its source.
    c.set(2, Value::of_text("changed"));
    // The appended cell is a view into the column's own storage, which may have to grow during the
    // call. The text must survive that, so row 3 has to read "alpha" afterwards.
    c.append(c.cell(0)); // source text lives in the same arena
    EXPECT_EQ(picked.text(0), "gamma");
    EXPECT_TRUE(picked.is_missing(1));
    EXPECT_EQ(picked.text(3), "gamma");
    EXPECT_EQ(c.text(2), "changed");
    EXPECT_EQ(c.text(3), "alpha");
    EXPECT_THROW(c.append_number(1.0), std::invalid_argument);

    // Values of different types give a mixed column in which each cell keeps its own type; the
    // text column above refuses a number instead.
    Column mixed = Column::from_values(
        "m", {Value::of_number(1.5), Value::of_text("x"), Value(), Value::of_date(DateTime::from_ymd(2024, 1, 2))});
    EXPECT_EQ(mixed.type_at(0), CellType::Number);
    EXPECT_EQ(mixed.type_at(1), CellType::Text);
    EXPECT_EQ(mixed.type_at(2), CellType::Missing);
    EXPECT_EQ(mixed.date(3), DateTime::from_ymd(2024, 1, 2));
}

TEST(TableOps, StableMultiKeySortWithTiesAndMissing)
{
    // The "row" column holds each row's starting position, so after a sort it spells out the
    // permutation that was applied.
    const Table t({Column::from_texts("name", {"b", "a", "c", "a", "b", "d", "a"}),
                   Column::from_numbers("score", {2, NA, 3, 2, 2, NA, 3}),
                   Column::from_numbers("row", {0, 1, 2, 3, 4, 5, 6})});
    auto rows = [](const Table &s) {
        std::vector<double> out;
        for (std::size_t r = 0; r < s.row_count(); ++r)
            out.push_back(s.column("row").number(r));
        return out;
    };
    // The flag means ascending. Score 3 comes first with rows 2 and 6, ordered a before c by name,
    // so 6, 2; score 2 gives 3, 0, 4, where the two b rows keep their order; the missing scores of
    // rows 1 and 5 close the list.
    EXPECT_EQ(rows(sort_by(t, {{"score", false}, {"name", true}})), (std::vector<double>{6, 2, 3, 0, 4, 1, 5}));
    // Missing scores stay at the end in this direction too.
    EXPECT_EQ(rows(sort_by(t, {{"score", true}})), (std::vector<double>{0, 3, 4, 2, 6, 1, 5}));
    // Ties keep their input order when descending as well: the a rows come out as 1, 3, 6, which
    // reversing an ascending result would not give.
    EXPECT_EQ(rows(sort_by(t, {{"name", false}})), (std::vector<double>{5, 2, 0, 4, 1, 3, 6}));

    // Text order is code point order: capitals, then small letters, then Hangul.
    const Table k({Column::from_texts("s", {"가", "a", "Z", "b", "D90_bv"})});
    EXPECT_EQ(dump(sort_by(k, {{"s", true}})), (Lines{"s", "D90_bv", "Z", "a", "b", "가"}));
}

TEST(TableOps, LeftJoinRepeatsRowsAndKeepsLeftOrder)
{
    const Table left({Column::from_texts("animal", {"A", "B", "C", "A", ""}), Column::from_numbers("v", {1, 2, 3, 4, 5}),
                      Column::from_texts("note", {"l0", "l1", "l2", "l3", "l4"})});
    Column right_key = Column::from_texts("animal", {"A", "C", "A", "D"});
    // This key is truly missing, while the last left key is an empty text. If the two were treated
    // alike, the left row with 5 would pick up r4 and n4.
    right_key.append_missing();
    const Table right({right_key, Column::from_texts("r", {"r0", "r1", "r2", "r3", "r4"}),
                       Column::from_texts("note", {"n0", "n1", "n2", "n3", "n4"})});
    // Each left A meets two right rows and becomes two lines, in right-hand order; the unmatched
    // right key D leaves no trace. The column note is in both tables without being a key, so the
    // two copies are told apart by _x and _y.
    EXPECT_EQ(dump(left_join(left, right, {"animal"})), (Lines{
                                                            "animal|v|note_x|r|note_y",
                                                            "A|1|l0|r0|n0",
                                                            "A|1|l0|r2|n2",
                                                            "B|2|l1|-|-",
                                                            "C|3|l2|r1|n1",
                                                            "A|4|l3|r0|n0",
                                                            "A|4|l3|r2|n2",
                                                            "|5|l4|-|-", // empty text is not missing, and no match
                                                        }));

    // Two keys of different types; a missing key matches nothing, 2 never matches "2".
    const Table l2({Column::from_texts("id", {"x", "x", "y"}), Column::from_numbers("yr", {2023, 2024, NA})});
    const Table r2({Column::from_texts("id", {"x", "y", "x"}), Column::from_numbers("year", {2024, NA, 2023}),
                    Column::from_numbers("w", {10, 20, 30})});
    // Keys pair up by position, id with id and yr with year, and the result keeps the left name.
    // The pair x, 2023 finds the third right row and gets 30; y has a missing year on both sides
    // and still gets no 20.
    EXPECT_EQ(dump(left_join(l2, r2, {"id", "yr"}, {"id", "year"})),
              (Lines{"id|yr|w", "x|2023|30", "x|2024|10", "y|-|-"}));
}

TEST(TableOps, GroupByAggregates)
{
    Column breed = Column::from_texts("breed", {"Y", "L", "Y", "Y", "L", "D"});
    // A row whose key is missing; its value 100 is far from the others, so it would stand out in a
    // group it does not belong to.
    breed.append_missing();
    const Table t({breed, Column::from_numbers("v", {1, 2, 3, NA, 5, 7, 100})});
    // Size counts rows and Count counts present values, so Y, with three rows and one missing
    // value, gives 3 and 2. The other functions skip the missing value, which makes Last for Y 3.
    // D has a single value and therefore no sample deviation, but a population deviation of 0.
    const std::vector<Aggregation> aggs = {
        {"v", Aggregate::Size, "size"},     {"v", Aggregate::Count, "count"}, {"v", Aggregate::Sum, "sum"},
        {"v", Aggregate::Mean, "mean"},     {"v", Aggregate::Min, "min"},     {"v", Aggregate::Max, "max"},
        {"v", Aggregate::StdSample, "sd"},  {"v", Aggregate::StdPopulation, "sdp"},
        {"v", Aggregate::First, "first"},   {"v", Aggregate::Last, "last"},
    };
    // L: 2, 5 -> mean 3.5, sample sd sqrt(4.5), population sd 1.5; Y: 1, 3, missing.
    EXPECT_EQ(dump(group_by(t, {"breed"}, aggs)), (Lines{
                                                      "breed|size|count|sum|mean|min|max|sd|sdp|first|last",
                                                      "D|1|1|7|7|7|7|-|0|7|7",
                                                      "L|2|2|7|3.5|2|5|2.1213203435596424|1.5|2|5",
                                                      "Y|3|2|4|2|1|3|1.4142135623730951|1|1|3",
                                                  }));
    // The second option lists groups in order of first appearance, Y, L, D, where the default
    // sorts them by key.
    const Table by_appearance = group_by(t, {"breed"}, {{"v", Aggregate::Count, "n"}}, GroupOptions{false, true});
    EXPECT_EQ(dump(by_appearance), (Lines{"breed|n", "Y|2", "L|2", "D|1"}));
    // The first option keeps the group of rows with a missing key, and that group is placed last.
    const Table with_missing = group_by(t, {"breed"}, {{"v", Aggregate::Sum, "s"}}, GroupOptions{true, false});
    EXPECT_EQ(dump(with_missing).back(), "-|100");
}

TEST(TableOps, PivotTakesFirstValuePerCell)
{
    Column animal = Column::from_texts("animal", {"B", "A", "A", "B", "A"});
    animal.append_missing();
    // B has two bf_bv values, 0.5 and 0.9, and the first one wins. The only nba_bv value is
    // missing, so that trait gets no column, and the row with a missing animal is dropped. Row
    // keys and trait columns come out sorted.
    const Table t({animal, Column::from_numbers("renum", {2, 1, 1, 2, 1, 3}),
                   Column::from_texts("trait", {"bf_bv", "D90_bv", "bf_bv", "bf_bv", "nba_bv", "bf_bv"}),
                   Column::from_numbers("sol", {0.5, -1, 0.2, 0.9, NA, 1})});
    EXPECT_EQ(dump(pivot(t, {"animal", "renum"}, "trait", "sol")),
              (Lines{"animal|renum|D90_bv|bf_bv", "A|1|-1|0.2", "B|2|-|0.5"}));
}

TEST(TableOps, ConcatAndDistinct)
{
    const Table a({Column::from_texts("k", {"x", "y"}), Column::from_numbers("n", {1, 2})});
    const Table b({Column::from_numbers("n", {3}), Column::from_texts("extra", {"e"})});
    const Table c({Column::from_texts("n", {"text"})});
    // Columns are matched by name and not by position, and new ones are added in the order they
    // first appear. Cells a table does not have become missing, and n turns mixed because it
    // receives both numbers and a text.
    const Table all = concat_rows({a, b, c});
    EXPECT_EQ(dump(all), (Lines{"k|n|extra", "x|1|-", "y|2|-", "-|3|e", "-|text|-"}));
    EXPECT_EQ(all.column("n").kind(), ColumnKind::Mixed);

    const Table d({Column::from_texts("k", {"b", "a", "b", "a"}), Column::from_numbers("n", {1, 2, 3, 2})});
    // The first of equal rows is kept in its place. Just the second a, 2 is a repeat here; the two
    // b rows differ in n.
    EXPECT_EQ(dump(distinct_rows(d)), (Lines{"k|n", "b|1", "a|2", "b|3"}));
    // With a key list the other columns are not compared, so b, 3 now counts as a repeat of b, 1.
    EXPECT_EQ(dump(distinct_rows(d, {"k"})), (Lines{"k|n", "b|1", "a|2"}));
}

TEST(TableShape, FilterSelectAndErrors)
{
    Table t({Column::from_texts("a", {"1", "2", "3"}), Column::from_numbers("b", {1, 2, 3})});
    EXPECT_EQ(dump(t.filter({true, false, true}).select(std::vector<std::string>{"b"})), (Lines{"b", "1", "3"}));
    // A new column must have as many cells as the table has rows, here one against three.
    EXPECT_THROW(t.add_column(Column::from_numbers("c", {1})), std::invalid_argument);
    EXPECT_THROW(t.column("nope"), std::out_of_range);
    t.append_row({Value::of_text("4"), Value::of_number(4)});
    t.rename_column("b", "bb");
    // Asking for more rows than there are returns what exists, so the last line is the row just
    // appended.
    EXPECT_EQ(dump(t.head(10)).back(), "4|4");
    EXPECT_EQ(t.column_names(), (std::vector<std::string>{"a", "bb"}));
}
