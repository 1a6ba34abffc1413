// Stacking order and the stack / recode files for the shapes the stacking must handle.
#include "ped_test_util.h"
#include "pedigree/ped_recode.h"
#include "pedigree/ped_stack.h"
#include "pedigree/ped_writers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace quellin::test {
namespace {

// Records are identifier, sire and dam, with an empty text for an unknown parent. unplaced is the
// number of animals that could not be put after their parents.
struct OrderCase {
    const char *name;
    std::vector<std::tuple<std::string, std::string, std::string>> records;
    std::vector<std::string> order;
    int unplaced;
};

TEST(Stacking, OrderTable)
{
    // In byte order capitals come before "_", then small letters, then bytes above 0x7F. In the
    // fifth-letter case P and Q are founders, P releases L and M, and M releases N. Where C has
    // two records only the second counts, so C waits for B alone and stands before A. In the loop
    // case A, B, C and S stay unplaced and follow in identifier order, giving 4.
    const OrderCase cases[] = {
        {"founders by byte order", {{"b", "", ""}, {"\xEA\xB0\x80", "", ""}, {"B", "", ""}, {"a", "", ""}, {"A1", "", ""}, {"_", "", ""}},
         {"A1", "B", "_", "a", "b", "\xEA\xB0\x80"}, 0},
        {"phantom parents come first as founders", {{"K", "S", "D"}}, {"D", "S", "K"}, 0},
        {"same last parent: identifier order", {{"k2", "S", "D"}, {"k1", "S", "D"}, {"S", "", ""}, {"D", "", ""}},
         {"D", "S", "k1", "k2"}, 0},
        {"placed when the last parent is placed",
         {{"N", "Q", "M"}, {"M", "P", ""}, {"L", "P", ""}, {"P", "", ""}, {"Q", "", ""}}, {"P", "Q", "L", "M", "N"}, 0},
        {"sire and dam the same identifier", {{"Y", "X", "X"}, {"X", "", ""}}, {"X", "Y"}, 0},
        {"last record of an animal gives its parents", {{"C", "A", ""}, {"C", "", "B"}, {"A", "Z", ""}},
         {"B", "Z", "C", "A"}, 0},
        {"a loop and what descends from it go last",
         {{"A", "B", ""}, {"B", "A", ""}, {"C", "A", ""}, {"E", "D", ""}, {"S", "S", ""}},
         {"D", "E", "A", "B", "C", "S"}, 4},
    };
    for (const OrderCase &c : cases) {
        const PedRecords recs = make_records(c.records);
        const StackResult st = stack_pedigree(recs);
        EXPECT_EQ(order_texts(st, recs.ids), c.order) << c.name;
        EXPECT_EQ(st.unplaced, c.unplaced) << c.name;
    }
}

// A herd-sized table is sorted in pieces side by side and merged: the result must be byte
// order of the texts, also where texts share their first sixteen bytes or are prefixes of
// each other.
TEST(Stacking, IdsInTextOrderForAHerdSizedTable)
{
    // IdTable gives each text a number; the function under test returns those numbers sorted by
    // text.
    IdTable ids;
    std::vector<std::string> texts;
    std::uint64_t state = 99;
    for (int k = 0; k < 600000; ++k) {
        // A fixed start and wrapping 64-bit arithmetic give the same texts on every run and
        // platform.
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // Keeps the upper 24 bits, since the low bits of such a generator repeat after short
        // periods.
        const unsigned r = static_cast<unsigned>(state >> 40);
        // The shared prefix is exactly 16 characters long, so those texts differ only after it.
        // Texts such as X12 and X123 supply the prefixes.
        std::string text = k % 3 == 0 ? "SHAREDPREFIX0123" + std::to_string(r % 100000) : "X" + std::to_string(r);
        if (k % 7 == 0)
            text += "\xC3\xA9";
        // Numbers repeat, above all after the remainder by 100000. Skipping known texts keeps one
        // entry in texts for each identifier.
        if (ids.find(text) == IdTable::NONE) {
            ids.intern(text);
            texts.push_back(text);
        }
    }
    std::vector<std::string> expected = texts;
    std::sort(expected.begin(), expected.end()); // std::string compares bytes as unsigned chars
    const std::vector<int> order = ids_in_text_order(ids);
    // Must hold before the loop, which indexes expected by positions of order.
    ASSERT_EQ(order.size(), expected.size());
    for (std::size_t k = 0; k < order.size(); ++k)
        ASSERT_EQ(ids.text(order[k]), expected[k]) << k;
}

TEST(Stacking, SireEqualsDamGivesOneRowWithBothNumbers)
{
    const PedRecords recs = make_records({{"X", "", ""}, {"Y", "X", "X"}});
    const Recoded rc = recode_pedigree(stack_pedigree(recs));
    // X gets number 1 and Y number 2. The arrays are read by these numbers, so they count from 1.
    ASSERT_EQ(rc.n(), 2);
    EXPECT_EQ(rc.sire[2], 1);
    EXPECT_EQ(rc.dam[2], 1);
    // Code 1 goes with both parents known, even though they are one animal; founders carry 3 in
    // the ped.rcd test below.
    EXPECT_EQ(rc.code(2), 1);
    EXPECT_EQ(rc.stats.both, 1);
    EXPECT_EQ(rc.stats.none, 1);
}

TEST(Stacking, FounderOnlyPedigreeFiles)
{
    // No parents anywhere: bare identifiers padded to 51 in ped.stk; ped.rcd lines of 27
    // characters and the identifier, padded to the longest line.
    const std::string long_id = "LONGIDENTIFIER_0123456"; // 22 characters
    // The last identifier is one character of three bytes. It gets as many spaces as "B" in each
    // file, so widths count characters and not bytes.
    const PedRecords recs = make_records({{"B", "", ""}, {long_id, "", ""}, {"\xEB\x8F\xBC", "", ""}});
    const StackResult st = stack_pedigree(recs);
    const StackedLines lines = build_stk_lines(recs);
    const Recoded rc = recode_pedigree(st);
    QTemporaryDir dir;
    write_stk(dir.path() + QStringLiteral("/ped.stk"), st, lines, recs.ids);
    write_stack22(dir.path() + QStringLiteral("/stack22.cod"), st, recs.ids);
    write_rcd(dir.path() + QStringLiteral("/ped.rcd"), rc, st, lines, recs.ids);

    // One character and 50 spaces make 51, as do the 22 characters of the long identifier and 29
    // spaces.
    const std::string b50(50, ' ');
    EXPECT_EQ(read_bytes(dir.path() + QStringLiteral("/ped.stk")).toStdString(),
              "B" + b50 + "\r\n" + long_id + std::string(29, ' ') + "\r\n\xEB\x8F\xBC" + b50 + "\r\n");
    EXPECT_EQ(read_bytes(dir.path() + QStringLiteral("/stack22.cod")).toStdString(),
              "B                       1  0\r\n" + long_id + "    2  0\r\n\xEB\x8F\xBC                       3  0\r\n");
    // Three numbers 8 wide and " 3 " make 27 characters. With the long identifier that is 49, so
    // one-character identifiers get 21 spaces.
    EXPECT_EQ(read_bytes(dir.path() + QStringLiteral("/ped.rcd")).toStdString(),
              "       1       0       0 3 B" + std::string(21, ' ') + "\r\n" +
                  "       2       0       0 3 " + long_id + "\r\n" +
                  "       3       0       0 3 \xEB\x8F\xBC" + std::string(21, ' ') + "\r\n");
}

} // namespace
} // namespace quellin::test
