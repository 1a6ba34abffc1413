#include "core/result_table_writer.h"
#include "core/table_ops.h"
#include "evaluation/sol_merge_join.h"
#include "evaluation/sol_merge_pivot.h"
#include "evaluation/sol_merge_readers.h"

#include <gtest/gtest.h>

using namespace quellin;

// The merge's own join and pivot, built for millions of rows, must give what the general
// table operations give.

TEST(SolMergePivot, AgreesWithTheGeneralPivot)
{
    // 7 appears under two IDs, 8 twice under one ID, 9 not at all; animal 3 has two
    // inbreeding coefficients; trait 4 has no name; 2's first D90 value comes from a
    // later line than its first bf value.
    const Table pairs = read_icoef_bytes("1 0 0 1 0 B\n2 0 0 1 0 A\n3 0 0 1 0 C\n7 0 0 1 0 X\n7 0 0 1 0 W\n"
                                         "8 0 0 1 0 Z\n8 0 0 1 0 Z\n",
                                         QStringLiteral("ped.icoef"));
    const Table growth = read_solution_bytes("h\n1 2 1 0.5 0\n1 2 4 9 0\n1 1 2 -1 0.25\n1 3 1 1 0\n1 3 1 2 0.5\n"
                                             "1 9 1 3 0\n1 7 3 4 0\n1 8 1 5 0\n1 2 2 6 0\n1 2 2 7 0\n",
                                             solution_runs()[0], QStringLiteral("p"));
    const Table nba = read_solution_bytes("h\n1 8 1 1.5 0\n1 1 1 -2 0.25\n1 2 1 8 0\n", solution_runs()[1],
                                          QStringLiteral("r"));
    const std::vector<AttachedSolutions> runs{attach_pedigree_ids(growth, pairs), attach_pedigree_ids(nba, pairs)};

    const Table fast = pivot_solutions(runs, pairs);
    const Table general =
        pivot(concat_rows({runs[0].table, runs[1].table}), {"animal", "animal_renum", "icoef"}, "Tr", "Solution");
    EXPECT_EQ(fast.column_names(), general.column_names());
    EXPECT_EQ(result_table_bytes(fast).toStdString(), result_table_bytes(general).toStdString());
    EXPECT_EQ(fast.row_count(), 7u); // A, B, C twice, W, X, Z
}

TEST(SolMergePivot, LargePivotSortedInPiecesAgreesWithTheGeneralPivot)
{
    // Enough animals for the IDs to be sorted in pieces and merged; IDs in scrambled
    // order, every 1000th ID on two ped.icoef lines (merged into one row).
    const int animals = 150000;
    std::string icoef, solutions = "h\n";
    for (int i = 1; i <= animals; ++i) {
        const int id = (i * 7919) % 1000003;
        const std::string line = std::to_string(i) + " 0 0 1 0 ID" + std::to_string(id) + "\n";
        icoef += i % 1000 == 0 ? line + line : line;
        solutions += "1 " + std::to_string(i) + " 1 " + std::to_string(i % 97) + ".25 0\n";
    }
    const Table pairs = read_icoef_bytes(icoef, QStringLiteral("ped.icoef"));
    const std::vector<AttachedSolutions> runs{
        attach_pedigree_ids(read_solution_bytes(solutions, solution_runs()[1], QStringLiteral("r")), pairs)};
    const Table fast = pivot_solutions(runs, pairs);
    const Table general = pivot(runs[0].table, {"animal", "animal_renum", "icoef"}, "Tr", "Solution");
    EXPECT_EQ(fast.row_count(), general.row_count());
    EXPECT_EQ(result_table_bytes(fast).toStdString(), result_table_bytes(general).toStdString());
}

TEST(SolMergePivot, AttachingSeveralRunsAgreesWithTheGeneralLeftJoin)
{
    // One run long enough to be matched in several pieces; numbers on two ped.icoef
    // lines (two IDs), numbers missing from ped.icoef, and a second, short run.
    std::string icoef, long_run = "h\n", short_run = "h\n";
    for (int i = 1; i <= 60000; ++i) {
        if (i % 500 == 0)
            continue; // no ID for this number
        icoef += std::to_string(i) + " 0 0 1 0 ID" + std::to_string(i) + "\n";
        if (i % 700 == 0)
            icoef += std::to_string(i) + " 0 0 1 0 TWIN" + std::to_string(i) + "\n";
    }
    for (int i = 1; i <= 60000; ++i)
        for (int t = 1; t <= 3; ++t)
            long_run += "1 " + std::to_string(61000 - i) + " " + std::to_string(t) + " " + std::to_string(i % 89)
                        + ".5 0.125\n";
    for (int i = 1; i <= 40; ++i)
        short_run += "1 " + std::to_string(i * 1499 % 60100) + " 1 " + std::to_string(i) + " 0\n";
    const Table pairs = read_icoef_bytes(icoef, QStringLiteral("ped.icoef"));
    // A third run where every number has exactly one ID: its rows stay as they are.
    const Table runs[] = {read_solution_bytes(long_run, solution_runs()[0], QStringLiteral("p")),
                          read_solution_bytes(short_run, solution_runs()[1], QStringLiteral("r")),
                          read_solution_bytes("h\n1 3 1 0.5 0\n1 1 1 -2 0.25\n1 9 1 7 0\n", solution_runs()[2],
                                              QStringLiteral("std"))};
    const std::vector<AttachedSolutions> attached =
        attach_pedigree_ids(std::vector<Table>{runs[0], runs[1], runs[2]}, pairs);
    ASSERT_EQ(attached.size(), 3u);
    for (std::size_t r = 0; r < 3; ++r) {
        const Table general = left_join(runs[r], pairs, {"animal_renum"});
        ASSERT_EQ(attached[r].table.row_count(), general.row_count());
        for (const char *name : {"animal", "animal_renum", "icoef", "Tr", "Solution"}) {
            Table fast_column, general_column;
            fast_column.add_column(attached[r].table.column(std::string_view(name)));
            general_column.add_column(general.column(std::string_view(name)));
            EXPECT_EQ(result_table_bytes(fast_column).toStdString(), result_table_bytes(general_column).toStdString())
                << "run " << r << ", column " << name;
        }
    }
}

TEST(SolMergePivot, TextJoinAgreesWithTheGeneralLeftJoin)
{
    Table left;
    left.add_column(Column::from_values("animal", {Value::of_text("a"), Value::of_text("b"), Value::missing(),
                                                    Value::of_text("c"), Value::of_text("a"), Value::of_text("")}));
    left.add_column(Column::from_numbers("x", {1, 2, 3, 4, 5, 6}));
    Table right;
    right.add_column(Column::from_values("y", {Value::of_text("r0"), Value::of_text("r1"), Value::of_text("r2"),
                                               Value::of_text("r3"), Value::of_text("r4")}));
    right.add_column(Column::from_values("animal", {Value::of_text("a"), Value::missing(), Value::of_text("c"),
                                                    Value::of_text("a"), Value::of_text("")}));
    Table third;
    third.add_column(Column::from_values("animal", {Value::of_text("a"), Value::of_text("b"), Value::of_text("a"),
                                                    Value::of_text("a")}));
    third.add_column(Column::from_numbers("z", {10, 11, 12, 13}));
    // from_values gives mixed columns; the merge joins text columns.
    for (Table *t : {&left, &right, &third}) {
        Column text(std::string("animal"), ColumnKind::Text);
        const Column &mixed = t->column(std::string_view("animal"));
        for (std::size_t r = 0; r < mixed.size(); ++r)
            text.append(mixed.cell(r));
        t->set_column(std::move(text));
    }
    const Table fast = left_join_text(left, {&right, &third}, "animal");
    const Table general = left_join(left_join(left, right, {"animal"}), third, {"animal"});
    EXPECT_EQ(fast.column_names(), general.column_names());
    EXPECT_EQ(result_table_bytes(fast).toStdString(), result_table_bytes(general).toStdString());
    EXPECT_EQ(fast.row_count(), 16u); // "a" twice with 2 x 3 matches; "b", missing, "c", ""
}
