/*
 * Checks the AI center logic from file names and CSV input up to the ranking table and the JSON
 * summary. The small functions get hand-made values; most table and JSON tests start from the
 * merged fixture, so its numbers recur: five of its six rows carry an Index, two for A & <B> and
 * three for North. A change to the fixture files therefore moves expected values in several tests
 * at once.
 */
#include "../aic_test_support.h"

#include "core/atomic_file.h"
#include "core/text_codec.h"
#include "tools/ai_center/aic_summary_json.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cmath>

using namespace quellin;
using namespace quellin::testing_aic;

// The order of the steps shows in the results: the tab turns into an underscore before runs of
// blanks shrink to one space, otherwise it would end up as a space. A name with nothing left after
// blanks and dots are cut from its ends takes the fallback.
TEST(AicSanitize, Cases)
{
    // 196 + 4 is 200 characters; the default limit cuts the stem to 146, so that stem and .pdf
    // together make 150.
    const QString long_name = QString(196, QLatin1Char('x')) + QStringLiteral(".pdf");
    struct Case {
        std::optional<QString> in;
        QString out;
    } cases[] = {
        {QStringLiteral("a/b:c?.pdf"), QStringLiteral("a_b_c_.pdf")},
        {QStringLiteral(" . . "), QStringLiteral("report.pdf")},
        {std::nullopt, QStringLiteral("report.pdf")},
        {QStringLiteral("a   b\t.pdf"), QStringLiteral("a b_.pdf")},
        {QStringLiteral("name. "), QStringLiteral("name")},
        {long_name, QString(146, QLatin1Char('x')) + QStringLiteral(".pdf")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(aic_sanitize_filename(c.in), c.out) << (c.in ? c.in->toStdString() : "none");
    // A name that is only an extension keeps at least one character of its stem.
    EXPECT_EQ(aic_sanitize_filename(QStringLiteral("ab.") + QString(20, QLatin1Char('e')), QStringLiteral("d"), 10),
              QStringLiteral("a.") + QString(20, QLatin1Char('e')));
}

TEST(AicScore, AtMeanAndOneSd)
{
    // With higher as better the score is 12 * Phi(z), otherwise 10 minus that, both held to 0..10.
    // A value at the mean thus scores 6 or 4, not 5, and at z = -1 the 12 * 0.15866 = 1.904 turns
    // into 8.096. A zero sd or a missing value gives no score.
    struct Case {
        std::optional<double> x, mean, sd;
        bool higher;
        std::optional<double> expect;
    } cases[] = {
        {1.0, 0.0, 1.0, true, 10.0},                // 12 * Phi(1) = 10.096 -> clamped
        {1.0, 0.0, 1.0, false, 0.0},                // 10 - 10.096 -> clamped
        {0.0, 0.0, 1.0, true, 6.0},
        {0.0, 0.0, 1.0, false, 4.0},
        {-1.0, 0.0, 1.0, true, 1.903863047177485},
        {-1.0, 0.0, 1.0, false, 8.096136952822516},
        {1.0, 0.0, 0.0, true, std::nullopt},
        {std::nullopt, 0.0, 1.0, true, std::nullopt},
    };
    for (const Case &c : cases) {
        const auto got = aic_score_0_10(c.x, c.mean, c.sd, c.higher);
        // ASSERT rather than EXPECT, because expect is dereferenced below whenever got holds a
        // value.
        ASSERT_EQ(got.has_value(), c.expect.has_value());
        if (got) {
            EXPECT_NEAR(*got, *c.expect, 1e-12);
        }
    }
}

TEST(AicDirection, Names)
{
    // True means higher is better. BF100 comes out like bf_bv, so upper case matches too, and
    // my_std_x is caught by the std in its middle. The names without such a mark, loin_bv,
    // weight_bv and Index, come out true.
    const std::pair<const char *, bool> cases[] = {{"bf_bv", false}, {"D90_bv", false}, {"std_bv", false},
                                                   {"loin_bv", true}, {"Index", true},  {"BF100", false},
                                                   {"my_std_x", false}, {"weight_bv", true}};
    for (const auto &[name, higher] : cases)
        EXPECT_EQ(aic_guess_direction(name), higher) << name;
}

TEST(AicRead, Cp949AndUnsupported)
{
    QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("korean.csv"));
    // These CP949 bytes are not valid UTF-8, so the reader has to decode them with the Korean code
    // page; the name and cell must still equal the UTF-8 literals below.
    save_file_atomic(csv, encode_cp949(QStringLiteral("센터,귀표\n수원,E1\n")));
    const Table t = aic_read_any_table(csv);
    ASSERT_EQ(t.column_count(), 2u);
    EXPECT_EQ(t.column(0).name(), "센터");
    EXPECT_EQ(t.column(0).text(0), "수원");

    const QString txt = dir.filePath(QStringLiteral("x.txt"));
    // The content would do as a CSV, so the extension alone must cause the error.
    save_file_atomic(txt, "a\n1\n");
    try {
        aic_read_any_table(txt);
        FAIL() << "a .txt file was read";
    } catch (const std::exception &e) {
        EXPECT_STREQ(e.what(), "Unsupported file type. Use .xlsx/.xls or .csv");
    }
}

TEST(AicFormatDates, DatesMidnightAndMissingTexts)
{
    // One column per case: real dates, mixed values, texts and numbers. The 13:05 of the first
    // cell is dropped, while the number column keeps its kind instead of becoming text.
    const Table t({Column::from_dates("d", {DateTime::from_ymd(2024, 7, 15, 13, 5), std::nullopt}),
                   Column::from_values("m", {Value::of_date(DateTime::from_ymd(2024, 1, 2)), Value::of_number(2.5)}),
                   Column::from_texts("s", {"2024-01-02 00:00:00", "nan"}),
                   Column::from_numbers("n", {1.0, std::nan("")})});
    const Table f = aic_format_dates(t);
    EXPECT_EQ(text(f, "d", 0), "2024-07-15");
    EXPECT_EQ(text(f, "d", 1), "");
    EXPECT_EQ(text(f, "m", 0), "2024-01-02");
    EXPECT_EQ(text(f, "m", 1), "2.5");
    // A date written as text loses its midnight time, and the word nan counts as a missing cell.
    EXPECT_EQ(text(f, "s", 0), "2024-01-02");
    EXPECT_EQ(text(f, "s", 1), "");
    EXPECT_EQ(f.column("n").kind(), ColumnKind::Number);
}

TEST(AicLoad, PrepareAndMerge)
{
    std::vector<std::string> numeric;
    const Table m = fixture_merged(&numeric);
    // The trimmed repeat of (A & <B>, E1) and the row without center are dropped; E3
    // occurs twice in File 2 and doubles; E5 has no File 2 row.
    ASSERT_EQ(m.row_count(), 6u);
    const char *ears[] = {"E1", "E2", "E3", "E3", "E4", "E5"};
    for (std::size_t r = 0; r < 6; ++r)
        EXPECT_EQ(text(m, "Ear_Notch", r), ears[r]);
    EXPECT_EQ(numeric, (std::vector<std::string>{"bf_bv", "Index", "loin_bv"}));
    EXPECT_EQ(aic_centers_of(m), (std::vector<std::string>{"A & <B>", "North"}));
    // 2024-01-01 to 2024-07-01: 182 days; the midnight time of E2 still parses; E4 has none.
    EXPECT_DOUBLE_EQ(m.column("AgeMonths").number(0), 182 / 30.5);
    // Born 2024-02-01, 31 days after E1: 182 - 31 = 151.
    EXPECT_DOUBLE_EQ(m.column("AgeMonths").number(1), 151 / 30.5);
    EXPECT_TRUE(m.column("AgeMonths").is_missing(4));
    EXPECT_EQ(aic_trait_items(m, numeric), (std::vector<std::string>{"bf_bv", "Index", "loin_bv"}));
}

// Ear_Notch is the join key and appears once. AI_Center exists on both sides, so the File 2 column
// is renamed and the File 1 column keeps its name. AgeMonths is added even though neither table
// has a birth date.
TEST(AicLoad, ClashingFile2ColumnGetsSuffix)
{
    const Table df1({Column::from_texts("AI_Center", {"C"}), Column::from_texts("Ear_Notch", {"E"})});
    const Table df2({Column::from_texts("Ear_Notch", {"E"}), Column::from_texts("AI_Center", {"other"})});
    const Table m = aic_merge(df1, df2, QDate(2024, 1, 1));
    EXPECT_EQ(m.column_names(), (std::vector<std::string>{"AI_Center", "Ear_Notch", "AI_Center_f2", "AgeMonths"}));
}

TEST(AicTables, ResultTableMeansAndScores)
{
    const Table m = fixture_merged();
    const auto summary = aic_compute_center_summary(m, {"bf_bv", "Index"});
    const Table r = aic_make_result_table(m, summary, AIC_ALL);
    EXPECT_EQ(r.column_names(), (std::vector<std::string>{"Group", "bf_bv", "Index", "bf_bv_score", "Index_score"}));
    EXPECT_EQ(text(r, "Group", 0), "Overall Mean");
    EXPECT_EQ(text(r, "Group", 1), "A & <B>");
    // Rows are overall, A & <B> and North; columns are the two means, then the two scores. The
    // overall mean weighs animals, not centers: (2 * 155 + 3 * 160) / 5 = 158, with E5 left out
    // for lack of an Index. Scored against itself it gets 4 for bf_bv, where lower is better, and
    // 6 for Index. The table stores rounded numbers, such as -0.033 and 4.13.
    const double expect[3][4] = {{-0.04, 158.0, 4.0, 6.0}, {-0.05, 155.0, 4.2, 4.13}, {-0.033, 160.0, 3.87, 7.26}};
    for (std::size_t row = 0; row < 3; ++row)
        for (std::size_t c = 0; c < 4; ++c)
            EXPECT_DOUBLE_EQ(r.column(c + 1).number(row), expect[row][c]) << row << "," << c;
    // A name without a summary row gives a row with only the name.
    const Table none = aic_make_result_table(m, summary, "Nowhere");
    EXPECT_EQ(text(none, "Group", 1), "Nowhere");
    EXPECT_TRUE(none.column("bf_bv").is_missing(1));
}

TEST(AicTables, RankingAllCentersDenseRanksAndColumns)
{
    const Table m = fixture_merged();
    // The traits are given out of order and bf_bv is named twice: the table uses its own order,
    // lists bf_bv once and adds Index without being asked for it.
    const Table r = aic_make_ranking_table(m, AIC_ALL, {"loin_bv", "bf_bv"}, {"type_A", "bf_bv"});
    EXPECT_EQ(r.column_names(), (std::vector<std::string>{"Rank", "AI_Center", "Ear_Notch", "Pedigree_Number", "Birth_Date",
                                                           "AgeMonths", "bf_bv", "loin_bv", "Index", "type_A"}));
    // Ranks restart in each center: E2 and E1 belong to A & <B>, the rest to North. The two E3
    // rows differ in Index, so they get ranks 1 and 3 with E4 between them; E5 has no Index and
    // comes last without a rank.
    const char *ranks[] = {"1", "2", "1", "2", "3", ""};
    const char *ears[] = {"E2", "E1", "E3", "E4", "E3", "E5"};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(text(r, "Rank", i), ranks[i]) << i;
        EXPECT_EQ(text(r, "Ear_Notch", i), ears[i]) << i;
    }
    EXPECT_EQ(text(r, "Birth_Date", 0), "2024-02-01");
    EXPECT_EQ(text(r, "Birth_Date", 3), "");
    EXPECT_DOUBLE_EQ(r.column("AgeMonths").number(0), 4.95); // 151 / 30.5 = 4.9508
}

TEST(AicTables, RankingTiesAndNoIndex)
{
    // Index holds texts that must be compared as numbers: as text, 5 would rank above 10. The two
    // 10s share rank 1 in their row order, 5 then gets 2 rather than 3, and the blank goes last
    // without a rank.
    const Table m({Column::from_texts("AI_Center", {"C", "C", "C", "C"}), Column::from_texts("Ear_Notch", {"a", "b", "c", "d"}),
                   Column::from_texts("Index", {"5", "10", "", "10"})});
    const Table r = aic_make_ranking_table(m, "C", {}, {});
    const char *ranks[] = {"1", "1", "2", ""};
    const char *ears[] = {"b", "d", "a", "c"};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(text(r, "Rank", i), ranks[i]);
        EXPECT_EQ(text(r, "Ear_Notch", i), ears[i]);
    }
    // With no Index column there is nothing to rank by: the rank cells stay blank and row a stays
    // first.
    const Table no_index = aic_make_ranking_table(m.select(std::vector<std::string>{"AI_Center", "Ear_Notch"}), "C", {}, {});
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(text(no_index, "Rank", i), "");
    EXPECT_EQ(text(no_index, "Ear_Notch", 0), "a");
}

TEST(AicSummaryJson, MembersOrderAndCleanNames)
{
    const Table m = fixture_merged();
    const auto doc = aic_build_summary_json(m, QDateTime(QDate(2024, 7, 1), QTime(9, 5)));
    // Collected in document order. An ordered_json keeps insertion order, so a reordering in the
    // builder shows up here.
    std::vector<std::string> keys;
    for (auto it = doc.begin(); it != doc.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"updated", "total_boars", "n_centers", "centers_list", "traits",
                                              "trait_directions", "overall", "centers", "rankings"}));
    EXPECT_EQ(doc["updated"], "2024-07-01 09:05");
    // Merged rows are counted, so the doubled E3 counts twice, here and in North's 4 (E3, E3, E4,
    // E5).
    EXPECT_EQ(doc["total_boars"], 6);
    EXPECT_EQ(doc["traits"], nlohmann::ordered_json::array({"bf_bv", "loin_bv", "Index"}));
    EXPECT_EQ(doc["trait_directions"]["bf_bv"], "lower_better");
    EXPECT_EQ(doc["overall"]["scores"]["Index"], 6.0);
    EXPECT_EQ(doc["centers"]["North"]["n_boars"], 4);
    // Scores have one decimal here, where the result table has 7.26.
    EXPECT_DOUBLE_EQ(doc["centers"]["North"]["scores"]["Index"].get<double>(), 7.3);
    const auto &first = doc["rankings"]["A & <B>"][0];
    EXPECT_EQ(first["Rank"], "1");
    EXPECT_EQ(first["Ear_Notch"], "E2");
    EXPECT_EQ(first["Index"], 160.0);
    EXPECT_EQ(first["type_A"], "B");
    EXPECT_EQ(doc["rankings"]["North"][3]["Index"], ""); // E5: missing cell
    EXPECT_EQ(doc["rankings"]["North"][3]["Rank"], "");

    // Two names differing in inner white space share one clean name.
    const Table twin({Column::from_texts("AI_Center", {"X Y", "X  Y", "X  Y"}), Column::from_texts("Ear_Notch", {"a", "b", "c"}),
                      Column::from_numbers("Index", {1, 2, 3})});
    // The name with two blanks sorts first, as a blank is below Y, so its entry with two boars is
    // written first and then replaced by the entry with one. The centers_list still holds both
    // names.
    const auto d2 = aic_build_summary_json(twin);
    EXPECT_EQ(d2["centers_list"], nlohmann::ordered_json::array({"X Y", "X Y"}));
    EXPECT_EQ(d2["centers"].size(), 1u);
    EXPECT_EQ(d2["centers"]["X Y"]["n_boars"], 1); // the later name in sorted order wins
    EXPECT_EQ(d2["rankings"]["X Y"][0]["AI_Center"], "X Y");
}
