/*
 * Feeds texts to the readers of solutions, pedigree IDs and recoded numbers, and checks what they
 * keep, skip or refuse. Solution lines become rows whose trait names depend on the run passed in,
 * and attach_pedigree_ids() then joins these rows to the IDs by recoded number. Lines with too few
 * fields are dropped, whereas text in place of a number raises a FileError that names the line.
 * The last test covers picking CSV columns by position.
 */
#include "evaluation/ped_rcd_index.h"
#include "evaluation/sol_merge_join.h"
#include "evaluation/sol_merge_readers.h"

#include "core/atomic_file.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cmath>

using namespace quellin;

namespace {
// The run whose traits 1, 2 and 3 are named bf_bv, D90_bv and loin_bv, which the expected trait
// names below rely on.
const SolutionRun &growth_run() { return solution_runs()[0]; }
} // namespace

TEST(SolMergeReaders, SolutionLinesAndTraitNames)
{
    // Header with a stray byte, CR LF ends, a short line, extra fields, truncated and
    // unknown trait numbers, a diverged solution.
    const std::string bytes = "Run Animal Trait Sol \xff F\r\n"
                              "  1  12  1  -0.25  0.125  extra fields\r\n"
                              "  1  12\r\n"
                              "\r\n"
                              "  1  13  2.9  1e-05  0\r\n"
                              "  1  14  4  3  0\r\n"
                              "  1  15  0  3  0\r\n"
                              "  1  16  3  nan  0\n";
    // Of eight lines, the header, the short one and the blank one give no row, so row 1 is animal
    // 13. Trait 2.9 is cut to 2; traits 4 and 0 keep their rows without a name, and the nan
    // solution keeps its row with a missing value.
    const Table t = read_solution_bytes(bytes, growth_run(), QStringLiteral("RnSoln_animal.dat"));
    ASSERT_EQ(t.row_count(), 5u);
    EXPECT_EQ(t.column_names(), (std::vector<std::string>{"animal_renum", "Tr", "Solution", "icoef"}));
    const Column &tr = t.column(std::string_view("Tr"));
    EXPECT_EQ(tr.text(0), "bf_bv");
    EXPECT_EQ(tr.text(1), "D90_bv");
    EXPECT_TRUE(tr.is_missing(2));
    EXPECT_TRUE(tr.is_missing(3));
    EXPECT_EQ(tr.text(4), "loin_bv");
    EXPECT_EQ(t.column(std::string_view("animal_renum")).number(1), 13.0);
    EXPECT_EQ(t.column(std::string_view("Solution")).number(0), -0.25);
    EXPECT_EQ(t.column(std::string_view("Solution")).number(1), 1e-05);
    EXPECT_TRUE(t.column(std::string_view("Solution")).is_missing(4));
    EXPECT_EQ(t.column(std::string_view("icoef")).number(0), 0.125);
}

TEST(SolMergeReaders, CrLfAndCrLineEndsReadLikeLf)
{
    auto with_eol = [](const std::string &lf_text, const std::string &eol) {
        std::string out;
        for (const char ch : lf_text)
            out += ch == '\n' ? eol : std::string(1, ch);
        return out;
    };
    // The last line has no line end and must still give a row.
    const std::string solution = "Run Animal Trait Sol F\n  1  12  1  -0.25  0.125\n\n  1  13  2  1e-05  0";
    const std::string bad_solution = "h\n1 1 1 0.5 0\n\n1 2 one 0.5 0\n";
    const std::string icoef = "       1       0       0 1.0 0.0 A1 0P00G\n       2       1       0 1.3 0.0 B2 2P01G\n";
    const std::string rcd = "       1       0       0 3 P1\n\n       2       1       0 3 P2\n";
    for (const char *eol : {"\n", "\r\n", "\r"}) {
        // For a lone CR, eol[1] is the string's closing zero, which tells it from CR LF.
        const std::string form = eol[0] == '\n' ? "LF" : eol[1] ? "CR LF" : "CR";
        const Table t = read_solution_bytes(with_eol(solution, eol), growth_run(), QStringLiteral("sol"));
        ASSERT_EQ(t.row_count(), 2u) << form;
        EXPECT_EQ(t.column(std::string_view("animal_renum")).number(1), 13.0) << form;
        EXPECT_EQ(t.column(std::string_view("Tr")).text(1), "D90_bv") << form;
        EXPECT_EQ(t.column(std::string_view("Solution")).number(0), -0.25) << form;
        EXPECT_EQ(t.column(std::string_view("icoef")).number(0), 0.125) << form;
        try {
            read_solution_bytes(with_eol(bad_solution, eol), growth_run(), QStringLiteral("sol"));
            // Reached only when nothing was thrown. ADD_FAILURE does not leave the test, so the
            // other line ends are still tried.
            ADD_FAILURE() << form << ": no error";
        } catch (const FileError &e) {
            EXPECT_NE(std::string(e.what()).find("line 4: 'one' is not a number"), std::string::npos) << form << ": " << e.what();
        }

        const Table pairs = read_icoef_bytes(with_eol(icoef, eol), QStringLiteral("ped.icoef"));
        ASSERT_EQ(pairs.row_count(), 2u) << form;
        EXPECT_EQ(pairs.column(std::string_view("animal")).text(1), "B2") << form;
        EXPECT_EQ(pairs.column(std::string_view("animal_renum")).number(1), 2.0) << form;

        // PedRcdIndex reads from a path, so this text goes through a real file, in a new folder
        // for each kind of line end.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("ped.rcd"));
        save_file_atomic(path, QByteArray::fromStdString(with_eol(rcd, eol)));
        const PedRcdIndex index = PedRcdIndex::read(path);
        EXPECT_EQ(index.size(), 2u) << form;
        EXPECT_EQ(index.renum("P1"), 1) << form;
        EXPECT_EQ(index.renum("P2"), 2) << form;
    }
}

TEST(SolMergeReaders, UnreadableSolutionFilesFail)
{
    // The first line is taken as the header whatever it holds, so a file with nothing after it but
    // blanks has no data. Line numbers in the messages include that header.
    const std::pair<const char *, const char *> cases[] = {
        {"", "the file is empty"},
        {"Run Animal Trait Solution F\n", "no data line"},
        {"Run Animal Trait Solution F\n  \n", "no data line"},
        {"h\n1 1 1 0.5 0\n1 2 one 0.5 0\n", "line 3: 'one' is not a number"},
        {"h\n1 A7 1 0.5 0\n", "line 2: 'A7' is not a number"},
    };
    for (const auto &[bytes, message] : cases) {
        SCOPED_TRACE(bytes);
        try {
            read_solution_bytes(bytes, growth_run(), QStringLiteral("sol"));
            ADD_FAILURE() << "no error";
        } catch (const FileError &e) {
            // Only part of the message is looked for, because the full text also starts with the
            // name passed to the reader.
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
        }
    }
}

TEST(SolMergeReaders, PedigreeIdsAttachedByRecodedNumber)
{
    const Table pairs = read_icoef_bytes("       1       0       0 1.0000000000 0.0000000 A1               0P00G  [--]\r\n"
                                         "short line\r\n"
                                         "       2       1       0 1.3333333333 0.0000000 B2 2P01G\r\n"
                                         "       2       1       0 1.3333333333 0.0000000 B2bis 2P01G\r\n",
                                         QStringLiteral("ped.icoef"));
    // The short line takes no row number: A1 is row 0, B2 row 1 and B2bis row 2, the numbers that
    // pair_rows refers to below.
    ASSERT_EQ(pairs.row_count(), 3u);
    const Table sol = read_solution_bytes("h\n1 2 1 0.5 0\n1 3 1 0.7 0\n1 1 1 0.9 0\n", solution_runs()[1],
                                          QStringLiteral("sol"));
    const AttachedSolutions attached = attach_pedigree_ids(sol, pairs);
    const Table &t = attached.table;
    EXPECT_EQ(t.column_names(), (std::vector<std::string>{"animal", "animal_renum", "icoef", "Tr", "Solution"}));
    ASSERT_EQ(t.row_count(), 4u);
    const Column &animal = t.column(std::string_view("animal"));
    EXPECT_EQ(animal.text(0), "B2");
    EXPECT_EQ(animal.text(1), "B2bis");
    EXPECT_TRUE(animal.is_missing(2));
    EXPECT_EQ(animal.text(3), "A1");
    // Trait 1 is nba_bv because the second run was passed in; with the first run it would be
    // bf_bv.
    EXPECT_EQ(t.column(std::string_view("Tr")).text(0), "nba_bv");
    // Holds, for each result row, the row of pairs it was matched with. Number 2 has two IDs and
    // becomes two rows, 3 has none and keeps its row with NO_ROW, and 1 matches row 0. The order
    // is that of the solutions, not of pairs.
    EXPECT_EQ(attached.pair_rows, (std::vector<std::size_t>{1, 2, NO_ROW, 0}));
}

// Large files are parsed in blocks; a bad line far into the file is still named by its
// own line number, and the rows keep file order.
TEST(SolMergeReaders, LargeFileKeepsOrderAndLineNumbers)
{
    std::string bytes = "Run Animal Trait Solution F\n";
    const int rows = 400000; // about 12 MB
    for (int i = 1; i <= rows; ++i)
        bytes += "   1 " + std::to_string(i) + "  1  0." + std::to_string(i % 10) + "     0.0000000\n";
    const Table t = read_solution_bytes(bytes, solution_runs()[1], QStringLiteral("big"));
    ASSERT_EQ(t.row_count(), static_cast<std::size_t>(rows));
    const auto renum = t.column(std::string_view("animal_renum")).number_data();
    // An assertion ends the test at the first wrong row instead of reporting up to 400000 of them.
    // Row i holds number i + 1, as the numbers start at 1.
    for (int i = 0; i < rows; ++i)
        ASSERT_EQ(renum[static_cast<std::size_t>(i)], i + 1.0);

    // Row 350000 is line 350001: its solution becomes unreadable.
    const std::size_t at = bytes.find("\n   1 350000  1  0.0") + 1;
    // The search starts at the first character of the line, and the first "0.0" from there is the
    // solution, not the coefficient after it. The new text has the same length and no line end, so
    // the line numbers stay as they were.
    bytes.replace(bytes.find("0.0", at), 3, "0,0");
    try {
        read_solution_bytes(bytes, solution_runs()[1], QStringLiteral("big"));
        ADD_FAILURE() << "no error";
    } catch (const FileError &e) {
        // The whole message is compared, so the number must count from the start of the file and
        // not from the start of a block.
        EXPECT_EQ(std::string(e.what()), "big: line 350001: '0,0' is not a number");
    }
}

TEST(SolMergeReaders, PickedColumnsMovedOutOfTheFileAsCopied)
{
    // A position asked for twice keeps its cells in both places; a position the file
    // lacks is refused.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("in.csv"));
    save_file_atomic(path, QByteArray("a,b,c\n1,x,p\n2,,q\n"));
    // Positions count the file's columns, not the ones read: 2 means c, although only two columns
    // are read. As c is wanted twice, moving its cells out at the first use must not leave the
    // second one empty.
    const std::vector<std::size_t> positions{2, 0, 2};
    const std::vector<std::string> names{"c1", "a", "c2"};
    const Table moved = pick_columns(read_csv_columns(path, {0, 2}), positions, names);
    ASSERT_EQ(moved.column_count(), 3u);
    const char *expected[3][2] = {{"p", "q"}, {"1", "2"}, {"p", "q"}};
    for (std::size_t c = 0; c < 3; ++c) {
        EXPECT_EQ(moved.column(c).name(), names[c]);
        for (std::size_t r = 0; r < 2; ++r)
            EXPECT_EQ(moved.column(c).text(r), expected[c][r]) << c << "," << r;
    }
    // Column b is in the file but was not among those read, so picking it throws instead of giving
    // an empty column.
    EXPECT_THROW(pick_columns(read_csv_columns(path, {0}), {1}, {"b"}), std::out_of_range);
}
