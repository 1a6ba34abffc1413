/*
 * Checks the path from sheet rows to store records without a database. rows_with_dates keeps the
 * rows whose date can be read, plan_grade_save weighs their dates against those already stored and
 * the user's choice, and stored_carcasses builds the final records. The tests follow rows by their
 * table_row number, which shows which ones survived and in what order.
 */
#include "grade_store_fixture.h"
#include "tools/carcass_grade/grade_save.h"

#include <gtest/gtest.h>

using namespace quellin;
using grade_test::u;

namespace {

// The pig ID is derived from the row number, so row 7 becomes "P7" and can be recognised later.
// Weight and backfat are fixed; live weight is left for the test to set.
GradeRow sheet_row(int table_row, const char *date_text)
{
    GradeRow row;
    row.table_row = table_row;
    row.date_text = QString::fromUtf8(date_text);
    row.pig_id = QStringLiteral("P%1").arg(table_row);
    row.record.carcass_weight = 90.0;
    row.record.backfat = 20.0;
    return row;
}

// Sheet rows 0..4: three date forms, one unreadable date, two rows on one day.
std::vector<DatedGradeRow> dated_sheet()
{
    // Rows 1 and 3 write the same day in different ways, and both become 2024-03-02. Row 2 has no
    // readable date and drops out, leaving rows 0, 1, 3 and 4.
    return rows_with_dates({sheet_row(0, "2024-03-01"), sheet_row(1, "2024/3/2"), sheet_row(2, "soon"),
                            sheet_row(3, "24.03.02"), sheet_row(4, "20240303")});
}

std::vector<int> table_rows(const std::vector<DatedGradeRow> &rows)
{
    std::vector<int> out;
    for (const DatedGradeRow &r : rows)
        out.push_back(r.row.table_row);
    return out;
}

} // namespace

TEST(GradeSave, KeepsRowsWithARecognisedDateInSheetOrder)
{
    const std::vector<DatedGradeRow> rows = dated_sheet();
    EXPECT_EQ(table_rows(rows), (std::vector<int>{0, 1, 3, 4}));
    QStringList dates;
    for (const DatedGradeRow &r : rows)
        dates << r.date;
    EXPECT_EQ(dates, (QStringList{u("2024-03-01"), u("2024-03-02"), u("2024-03-02"), u("2024-03-03")}));
    // The day shared by rows 1 and 3 is listed once.
    EXPECT_EQ(distinct_dates(rows), (QStringList{u("2024-03-01"), u("2024-03-02"), u("2024-03-03")}));
}

TEST(GradeSave, ConflictRule)
{
    using Stored = std::map<QString, long long>;
    const Stored none;
    // Maps a date to its number of stored rows. This day matches sheet rows 1 and 3, so Skip
    // leaves 0 and 4, and Overwrite keeps all four but names the day for replacement.
    const Stored second{{u("2024-03-02"), 5}};
    const Stored every{{u("2024-03-01"), 1}, {u("2024-03-02"), 2}, {u("2024-03-03"), 3}};
    struct Case {
        const char *name;
        Stored stored;
        ConflictChoice choice;
        bool cancelled;
        std::vector<int> rows;
        QStringList replace;
    };
    const std::vector<Case> cases{
        {"no stored date: every row, whatever the answer", none, ConflictChoice::Cancel, false, {0, 1, 3, 4}, {}},
        {"skip leaves out the stored day", second, ConflictChoice::Skip, false, {0, 4}, {}},
        {"overwrite replaces the stored day whole", second, ConflictChoice::Overwrite, false, {0, 1, 3, 4},
         {u("2024-03-02")}},
        {"cancel stores nothing", second, ConflictChoice::Cancel, true, {}, {}},
        {"skip with every day stored leaves nothing", every, ConflictChoice::Skip, false, {}, {}},
        {"overwrite of every day", every, ConflictChoice::Overwrite, false, {0, 1, 3, 4},
         {u("2024-03-01"), u("2024-03-02"), u("2024-03-03")}},
    };
    for (const Case &c : cases) {
        const std::optional<GradeSavePlan> plan = plan_grade_save(dated_sheet(), c.stored, c.choice);
        // An empty optional means cancelled, which differs from a plan without rows: skipping when
        // every day is stored still yields a plan. The check must come before plan is
        // dereferenced.
        ASSERT_EQ(!plan, c.cancelled) << c.name;
        if (!plan)
            continue;
        EXPECT_EQ(table_rows(plan->rows), c.rows) << c.name;
        EXPECT_EQ(plan->replace_dates, c.replace) << c.name;
    }
}

TEST(GradeSave, DialogAnswers)
{
    EXPECT_EQ(conflict_choice(u("skip")), ConflictChoice::Skip);
    EXPECT_EQ(conflict_choice(u("overwrite")), ConflictChoice::Overwrite);
    // The match is exact, so a capital letter or a trailing space is enough to miss. Anything
    // unknown falls back to Cancel, the choice that stores nothing when dates conflict.
    for (const char *other : {"cancel", "", "Skip", "overwrite "})
        EXPECT_EQ(conflict_choice(u(other)), ConflictChoice::Cancel) << other;
}

TEST(GradeSave, RecordsCarryTheRowTheFarmAndTheEffectiveGrade)
{
    GradeRow typed = sheet_row(7, "2024-03-01");
    typed.slaughterhouse = u("도드람");
    typed.sex_class = u("암컷");
    typed.sex_text = u("암");
    typed.grade_text = u("d"); // a typed "d" is 등외
    typed.record.live_weight = 120.0;
    GradeRow boar = sheet_row(8, "2024-03-01");
    // This row has no live weight, so its dressing must stay empty rather than become a number.
    boar.sex_class = u("수컷");
    boar.sex_text = u("수"); // an intact male is 등외 whatever its figures
    const std::vector<StoredCarcass> stored =
        stored_carcasses(u("Farm A"), u("탕박"), {{typed, u("2024-03-01")}, {boar, u("2024-03-01")}});
    // The entries are indexed next, so a wrong count has to stop the test here.
    ASSERT_EQ(stored.size(), 2u);
    const StoredCarcass &s = stored[0];
    EXPECT_EQ(s.farm_name, u("Farm A"));
    EXPECT_EQ(s.slaughterhouse, u("도드람"));
    EXPECT_EQ(s.slaughter_date, u("2024-03-01"));
    EXPECT_EQ(s.carcass_type, u("탕박"));
    EXPECT_EQ(s.pig_id, u("P7"));
    EXPECT_EQ(s.sex, u("암컷"));
    EXPECT_DOUBLE_EQ(s.carcass_weight, 90.0);
    EXPECT_DOUBLE_EQ(s.backfat, 20.0);
    EXPECT_EQ(s.live_weight, std::optional<double>(120.0));
    EXPECT_EQ(s.grade, u("등외"));
    ASSERT_TRUE(s.dressing);
    EXPECT_DOUBLE_EQ(*s.dressing, 75.0); // 90 / 120 × 100
    EXPECT_EQ(stored[1].grade, u("등외"));
    EXPECT_FALSE(stored[1].dressing);
}
