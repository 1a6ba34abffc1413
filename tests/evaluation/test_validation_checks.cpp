// Task 0, check by check: edge cases of each file and folder, as a table.
#include "evaluation/validation_sections.h"
#include "test_validation_support.h"

#include <algorithm>
#include <functional>
#include <set>
#include <gtest/gtest.h>

using namespace quellin;
using namespace quellin::testing;

namespace {
// One row of a table: setup fills a fresh folder, then the report is compared. Entries of present
// must match a report entry in full, while entries of absent are searched for as parts of the
// whole text. A case lists just the findings it is about; others may appear beside them.
struct Case {
    const char *name;
    std::function<void(const ValidationFolder &)> setup;
    QStringList present; // report lines that must appear
    QStringList absent;  // texts no line may contain
};

// A row is animal, breed, sire and dam, in this order. The file gets 12 columns, the least that
// the pedigree check accepts.
void pedi(const ValidationFolder &f, const std::vector<std::vector<std::string>> &rows)
{
    f.csv(QStringLiteral("pedi.csv"), 12, pedigree_rows(rows));
}

// growth.csv lines with an ID and the cells given; the other traits in range.
Cells growth_row(const std::string &id, Cells cells)
{
    // The keys are column positions: 17 is adg, 24 is a_bf and 27 is d90, as the expected lines
    // show. The defaults raise no outlier, so a finding comes from the cells a case passes in.
    Cells row{{1, id}, {9, "F"}, {14, "1.5"}, {16, "100"}, {17, "600"}, {23, "50"}, {24, "10"}, {27, "150"}};
    // A given cell replaces the default at the same position or adds a new one, such as the dates
    // in 11 and 13. An empty string empties the cell.
    for (auto &[pos, value] : cells)
        row[pos] = value;
    return row;
}

Cells litter_row(const std::string &id, Cells cells)
{
    // Position 9 is the parity, 14 is TNB, 15 is NBA and 21 is piglet_std. The parity is 1 unless
    // given, so two rows of one sow count as a duplicate unless one of them gets another parity.
    Cells row{{1, id}, {9, "1"}, {14, "12"}, {15, "11"}, {21, "1.0"}};
    for (auto &[pos, value] : cells)
        row[pos] = value;
    return row;
}

// Joins a finding to its examples. Both belong to one report entry, so the expected text holds the
// line break too.
const QString NBSP_ARROW = QStringLiteral("\n     ↳ ");

// A loop is looked for from each animal in turn, so two animals that are each other's sire give
// two findings, A↔B and B↔A. An animal that is its own sire gives one, A↔A, besides the finding
// about its parent. A missing parent is an empty cell; "0" is taken as an ID, and so it can be
// both sire and dam. Rows with an empty ID are not reported as missing from the pedigree but still
// count in the percentage: one missing animal in two litter lines gives 50.0%.
std::vector<Case> pedigree_cases()
{
    return {
        {"sire loop gives both directions",
         [](const ValidationFolder &f) { pedi(f, {{"A", "D", "B", ""}, {"B", "D", "A", ""}}); },
         {QStringLiteral("  🔴 pedi.csv: 2 2-generation pedigree loops detected") + NBSP_ARROW + QStringLiteral("A↔B, B↔A")},
         {}},
        {"dam loop is marked",
         [](const ValidationFolder &f) { pedi(f, {{"A", "D", "", "B"}, {"B", "D", "", "A"}}); },
         {QStringLiteral("  🔴 pedi.csv: 2 2-generation pedigree loops detected") + NBSP_ARROW
          + QStringLiteral("A↔B(dam), B↔A(dam)")},
         {}},
        {"only the first 5000 distinct named animals are examined for loops",
         [](const ValidationFolder &f) {
             std::vector<std::vector<std::string>> rows;
             // These 4999 animals and A make 5000. If the row without an ID or the repeated F0
             // below counted too, A would fall beyond the limit and no loop would be found.
             for (int i = 0; i < 4999; ++i)
                 rows.push_back({"F" + std::to_string(i), "D", "", ""});
             rows.push_back({"", "D", "", ""});   // no ID: not counted
             rows.push_back({"F0", "D", "", ""}); // repeat: not counted
             rows.push_back({"A", "D", "B", ""}); // the 5000th
             // B is not examined itself, so B↔A is not reported and the count is 1 and not 2. Its
             // sire must still be known, or the loop could not be seen from A.
             rows.push_back({"B", "D", "A", ""}); // the 5001st
             pedi(f, rows);
         },
         {QStringLiteral("  🔴 pedi.csv: 1 2-generation pedigree loops detected") + NBSP_ARROW + QStringLiteral("A↔B")},
         {}},
        {"a parent written 0 is an ID and can be a sex conflict",
         [](const ValidationFolder &f) { pedi(f, {{"X", "D", "0", ""}, {"Y", "D", "", "0"}}); },
         {QStringLiteral("  🟡 pedi.csv: 1 animals used as both sire & dam (sex conflict?)") + NBSP_ARROW + QStringLiteral("0")},
         {}},
        {"own parent is critical and also a loop with itself",
         [](const ValidationFolder &f) { pedi(f, {{"A", "D", "A", "M"}, {"M", "D", "", ""}}); },
         {QStringLiteral("  🔴 pedi.csv: 1 animals are their own parent (pedigree loop → WOMBAT crash)") + NBSP_ARROW
              + QStringLiteral("A(sire=A,dam=M)"),
          QStringLiteral("  🔴 pedi.csv: 1 2-generation pedigree loops detected") + NBSP_ARROW + QStringLiteral("A↔A")},
         {}},
        {"more than half the sires missing is unusual",
         [](const ValidationFolder &f) { pedi(f, {{"A", "D", "", ""}, {"B", "D", "", ""}, {"C", "D", "A", ""}}); },
         {QStringLiteral("  🟡 pedi.csv: sire missing 2/3, dam missing 3/3 — unusually high (>50%)")},
         {}},
        {"exactly half missing is normal",
         [](const ValidationFolder &f) {
             // C and E have both parents, A and B have none: 2 of 4 is exactly 50%, and the
             // warning needs more than that.
             pedi(f, {{"A", "D", "", ""}, {"B", "D", "", ""}, {"C", "D", "A", "B"}, {"E", "D", "A", "B"}});
         },
         {QStringLiteral("  🟢 pedi.csv: sire missing 2, dam missing 2 (founders normal)")},
         {}},
        {"unknown breeds count lines and show distinct codes; lower case passes",
         [](const ValidationFolder &f) {
             // d, l and y in lower case are valid breeds, so these three lines add nothing to the
             // count.
             std::vector<std::vector<std::string>> rows{{"a", "d", "", ""}, {"b", "l", "", ""}, {"c", "y", "", ""}};
             for (int i = 1; i <= 9; ++i)
                 rows.push_back({"x" + std::to_string(i), "X" + std::to_string(i), "", ""});
             // The tenth line with an unknown breed repeats X1. The count is therefore 10 lines,
             // while there are nine distinct codes; eight are shown and X9 is left out.
             rows.push_back({"x10", "X1", "", ""});
             pedi(f, rows);
         },
         {QStringLiteral("  🟡 pedi.csv: 10 unknown breed codes (valid: D/Y/L)") + NBSP_ARROW
          + QStringLiteral("X1, X2, X3, X4, X5, X6, X7, X8")},
         {}},
        {"a short pedigree stops its section and every growth animal counts as missing",
         [](const ValidationFolder &f) {
             // The file does hold A, but with 11 columns its section stops before the IDs are
             // taken. Both growth animals then count as missing, 2 of 2 or 100.0%, although A is
             // written in both files.
             f.csv(QStringLiteral("pedi.csv"), 11, {{{1, "A"}}});
             f.csv(QStringLiteral("growth.csv"), 39, {growth_row("A", {}), growth_row("B", {})});
         },
         {QStringLiteral("  🔴 pedi.csv: only 11 columns (need ≥12) — file may be corrupt"),
          QStringLiteral("  🔴 growth.csv: 2 animals (100.0%) missing from pedi.csv → WOMBAT will drop them (may cause "
                         "empty trait data)")
              + NBSP_ARROW + QStringLiteral("A, B")},
         {QStringLiteral("× 11 cols"), QStringLiteral("duplicate animal IDs")}},
        {"IDs the fixed columns cannot hold, each counted once, in file order",
         [](const ValidationFolder &f) {
             // "S 1" is the sire in two rows but counts once, so three IDs are reported: the
             // 17-character animal, "S 1" and the dam with the control character. The order is
             // that of the rows and, within the second row, animal before sire. The control
             // character is shown by its code, so the report line stays readable.
             pedi(f, {{"ABCDEFGHIJKLMNOP", "D", "", ""},       // 16 characters fit
                      {"ABCDEFGHIJKLMNOPQ", "D", "S 1", ""},  // 17 characters; a blank inside
                      {"C", "D", "S 1", "D\x07"},             // a control character
                      {"\xEB\x8F\xBC\xEC\xA7\x80", "D", "", ""}}); // 2 characters in 6 bytes
         },
         {QStringLiteral("  🔴 pedi.csv: 3 IDs longer than 16 characters or holding blanks or control characters — "
                         "Button 1 will refuse them")
          + NBSP_ARROW + QStringLiteral("ABCDEFGHIJKLMNOPQ, S 1, D<U+0007>")},
         {}},
        {"IDs of 16 characters raise nothing",
         [](const ValidationFolder &f) { pedi(f, {{"ABCDEFGHIJKLMNOP", "D", "ZYXWVUTSRQPONMLK", ""}}); },
         {},
         {QStringLiteral("IDs longer than 16")}},
        {"no pedigree makes every litter missing too",
         [](const ValidationFolder &f) { f.csv(QStringLiteral("farrow.csv"), 25, {litter_row("S", {}), litter_row("", {})}); },
         {QStringLiteral("  🔴 pedi.csv not found — Button 1 cannot run"),
          QStringLiteral("  🔴 farrow.csv: 1 animals (50.0%) missing from pedi.csv → WOMBAT will drop them") + NBSP_ARROW
              + QStringLiteral("S")},
         {}},
    };
}

// The file needs 39 columns; with 38 the section stops after the line that says what was loaded,
// and no later check runs. A missing file is just a warning, since one button depends on it, while
// a file that is too narrow is critical.
std::vector<Case> growth_cases()
{
    return {
        {"values on the bounds stay",
         [](const ValidationFolder &f) {
             // One animal with two records is enough: the first has each trait on its lower bound
             // and the second on its upper bound. Both ends belong to the range, so no outlier
             // line may appear.
             pedi(f, {{"A", "D", "", ""}});
             f.csv(QStringLiteral("growth.csv"), 39,
                   {growth_row("A", {{14, "0.3"}, {16, "50"}, {17, "200"}, {23, "10"}, {24, "3"}, {27, "100"}}),
                    growth_row("A", {{14, "3"}, {16, "130"}, {17, "900"}, {23, "100"}, {24, "25"}, {27, "300"}})});
         },
         {},
         {QStringLiteral("outliers in")}},
        {"outlier items: first six in file order, two decimals rounded to even",
         [](const ValidationFolder &f) {
             pedi(f, {{"a", "D", "", ""}});
             std::vector<Cells> rows;
             // All seven are outside 100 to 300. 50.125 can be stored exactly in binary, so it is
             // a true tie at two decimals and rounds to the even digit, 50.12 and not 50.13.
             const char *d90[] = {"99", "301", "50.125", "400", "10", "20", "30"};
             // The rows get the IDs a to g. The seventh, g with 30, is counted but not listed.
             for (int i = 0; i < 7; ++i)
                 rows.push_back(growth_row(std::string(1, static_cast<char>('a' + i)), {{27, d90[i]}}));
             f.csv(QStringLiteral("growth.csv"), 39, rows);
         },
         {QStringLiteral("  🟡 growth.csv: 7 outliers in d90 (d90<100 or >300days) → will be removed") + NBSP_ARROW
          + QStringLiteral("a(d90=99.00), b(d90=301.00), c(d90=50.12), d(d90=400.00), e(d90=10.00), f(d90=20.00)")},
         {}},
        {"non-numeric cells: count all, show six distinct",
         [](const ValidationFolder &f) {
             pedi(f, {{"A", "D", "", ""}});
             std::vector<Cells> rows;
             // Eight cells with seven distinct texts, as x1 comes twice. The count is 8, and x7 is
             // the one left out of the six shown.
             for (const char *v : {"x1", "x2", "x1", "x3", "x4", "x5", "x6", "x7"})
                 rows.push_back(growth_row("A", {{17, v}}));
             rows.push_back(growth_row("A", {{17, ""}})); // empty is not non-numeric
             f.csv(QStringLiteral("growth.csv"), 39, rows);
         },
         {QStringLiteral("  🔴 growth.csv: 8 non-numeric values in 'adg' — WOMBAT data parse will fail") + NBSP_ARROW
          + QStringLiteral("x1, x2, x3, x4, x5, x6")},
         {}},
        {"negative gain is critical besides being an outlier",
         [](const ValidationFolder &f) {
             pedi(f, {{"A", "D", "", ""}});
             // Zero counts as well as a negative value, since the check is for gains that are not
             // above zero.
             f.csv(QStringLiteral("growth.csv"), 39, {growth_row("A", {{17, "-5"}}), growth_row("B", {{17, "0"}})});
         },
         {QStringLiteral("  🔴 growth.csv: 2 records with ADG ≤ 0 — causes WOMBAT singular matrix") + NBSP_ARROW
          + QStringLiteral("A, B")},
         {}},
        {"contemporary group: birth year and test-end week, missing dates contribute nothing",
         [](const ValidationFolder &f) {
             pedi(f, {{"A", "D", "", ""}});
             // The key is the birth year from column 11 followed by the week of the date in column
             // 13. The first row gives 2023 and week 10, so 202310. The last day of 2024 gives
             // week 53, where ISO weeks would give week 1 of the next year. An unreadable date
             // leaves just the year, 2022; an empty birth date leaves just the week, 01. The row
             // without either date forms no group, so four groups with one record remain.
             f.csv(QStringLiteral("growth.csv"), 39,
                   {growth_row("A", {{11, "2023-11-20"}, {13, "2024-03-05"}}),
                    growth_row("A", {{11, "2024-01-01"}, {13, "2024-12-31"}}),
                    growth_row("A", {{11, "2022-05-05"}, {13, "bad"}}),
                    growth_row("A", {{11, ""}, {13, "2024-01-07"}}), growth_row("A", {{11, ""}, {13, ""}})});
         },
         {QStringLiteral("  🟡 growth.csv: 4 CG (birth_year×test_week) with only 1 record → CG fixed effect not "
                         "estimable (remove or merge seasons)")
          + NBSP_ARROW + QStringLiteral("202310, 202453, 2022, 01")},
         {}},
        {"no dates at all: zero groups",
         [](const ValidationFolder &f) {
             pedi(f, {{"A", "D", "", ""}});
             // The row has no cells in the date columns, so no group is formed. That is reported
             // as normal, with nan as the smallest size because there is nothing to take a minimum
             // of.
             f.csv(QStringLiteral("growth.csv"), 39, {growth_row("A", {})});
         },
         {QStringLiteral("  🟢 growth.csv: CG distribution OK (0 groups, min=nan)")},
         {}},
        {"near-zero variance among the clean lines",
         [](const ValidationFolder &f) {
             pedi(f, {{"A", "D", "", ""}});
             std::vector<Cells> rows;
             // adg, d90 and the trait in column 23 change from row to row, and a_bf stays at
             // 10.00. So just a_bf may be reported, and the thirty rows are enough to keep the
             // "has only" finding away.
             for (int i = 0; i < 30; ++i)
                 rows.push_back(growth_row("A", {{17, std::to_string(600 + i)}, {23, std::to_string(40 + i)},
                                                 {24, "10.00"}, {27, std::to_string(150 + i)}}));
             // The 11 alone would lift the variance of a_bf to about 0.03. The row is dropped for
             // all traits because its value in column 16 is below 50, so the variance stays at
             // 0.0000.
             rows.push_back(growth_row("A", {{24, "11"}, {16, "20"}})); // out of range: not a clean line
             f.csv(QStringLiteral("growth.csv"), 39, rows);
         },
         {QStringLiteral("  🔴 growth.csv: a_bf near-zero variance (0.0000) → WOMBAT singular matrix")},
         {QStringLiteral("has only"), QStringLiteral("adg near-zero"), QStringLiteral("loin near-zero")}},
        {"growth.csv missing is a warning",
         [](const ValidationFolder &f) { pedi(f, {{"A", "D", "", ""}}); },
         {QStringLiteral("  🟡 growth.csv not found — Button 2 (Growth Evaluation) cannot run")},
         {QStringLiteral("growth.csv: only")}},
        {"growth.csv too narrow stops after the loaded line",
         [](const ValidationFolder &f) { f.csv(QStringLiteral("growth.csv"), 38, {{{1, "A"}}}); },
         {QStringLiteral("  Loaded 1 rows × 38 cols"),
          QStringLiteral("  🔴 growth.csv: only 38 columns (need ≥39) — Button 2 will crash")},
         {QStringLiteral("growth.csv: sex codes")}},
    };
}

// The file needs 25 columns. As with growth.csv, a missing file is a warning and a narrow one is
// critical.
std::vector<Case> farrow_cases()
{
    return {
        {"NBA above TNB: distinct sows counted, lines listed with integer parts",
         [](const ValidationFolder &f) {
             pedi(f, {{"A", "D", "", ""}, {"B", "D", "", ""}});
             // Three lines have NBA above TNB but belong to two sows, so the count is 2 while
             // three lines are listed. The values are cut and not rounded: 7.9 shows as 7. The
             // line of B with an empty TNB cannot be compared and is left out.
             f.csv(QStringLiteral("farrow.csv"), 25,
                   {litter_row("A", {{14, "5"}, {15, "6"}}), litter_row("A", {{9, "2"}, {14, "7.9"}, {15, "9.2"}}),
                    litter_row("B", {{14, ""}, {15, "9"}}), litter_row("B", {{9, "2"}, {14, "3"}, {15, "4"}})});
         },
         {QStringLiteral("  🔴 farrow.csv: 2 records where NBA > TNB (biologically impossible — data entry error)")
          + NBSP_ARROW + QStringLiteral("A(TNB=5,NBA=6), A(TNB=7,NBA=9), B(TNB=3,NBA=4)")},
         {}},
        {"ranges of parity, litter sizes and uniformity",
         [](const ValidationFolder &f) {
             pedi(f, {{"A", "D", "", ""}});
             // The first row is outside each of the four ranges. The other two put parity, TNB,
             // NBA and piglet_std on bounds that still belong to the range, such as parity 0 and 9
             // or TNB 25 and 3. The -150 in the second row is reported as below zero and is not
             // counted among the piglet_std outliers, which hold just the 2.01.
             f.csv(QStringLiteral("farrow.csv"), 25,
                   {litter_row("A", {{9, "10"}, {14, "2"}, {15, "26"}, {21, "2.01"}}),
                    litter_row("A", {{9, "0"}, {14, "25"}, {15, "3"}, {21, "-150"}}),
                    litter_row("A", {{9, "9"}, {14, "3"}, {15, "3"}, {21, "2"}})});
         },
         {QStringLiteral("  🟡 farrow.csv: 1 outliers in parity (range 0~9) → will be removed") + NBSP_ARROW
              + QStringLiteral("A(parity=10.00)"),
          QStringLiteral("  🟡 farrow.csv: 1 outliers in TNB (range 3~25) → will be removed") + NBSP_ARROW
              + QStringLiteral("A(TNB=2.00)"),
          QStringLiteral("  🟡 farrow.csv: 1 outliers in NBA (range 3~25) → will be removed") + NBSP_ARROW
              + QStringLiteral("A(NBA=26.00)"),
          QStringLiteral("  🟡 farrow.csv: 1 outliers in piglet_std (range -99~2) → will be removed") + NBSP_ARROW
              + QStringLiteral("A(piglet_std=2.01)"),
          QStringLiteral("  🔴 farrow.csv: 1 records with piglet_std < 0 (impossible)") + NBSP_ARROW + QStringLiteral("A")},
         {}},
        {"duplicate parity compares the parity text",
         [](const ValidationFolder &f) {
             pedi(f, {{"A", "D", "", ""}, {"B", "D", "", ""}});
             // "1" and "1.0" are the same number but different texts, so A has no duplicate. B has
             // "2" twice and is the one reported.
             f.csv(QStringLiteral("farrow.csv"), 25,
                   {litter_row("A", {{9, "1"}}), litter_row("A", {{9, "1.0"}}), litter_row("B", {{9, "2"}}),
                    litter_row("B", {{9, "2"}})});
         },
         {QStringLiteral("  🟡 farrow.csv: 1 animals have duplicate parity records — repeatability model may double-count")
          + NBSP_ARROW + QStringLiteral("B")},
         {}},
        {"four single-litter IDs of five is not above 80%; the empty ID counts as one",
         [](const ValidationFolder &f) {
             pedi(f, {{"a", "D", "", ""}});
             // a to d have one litter each and the empty ID has two, which makes five IDs. Four of
             // five is exactly 80%, and the warning needs more, so the line is the normal one with
             // 1/5. Without the empty ID it would be four of four and a warning.
             f.csv(QStringLiteral("farrow.csv"), 25,
                   {litter_row("a", {}), litter_row("b", {}), litter_row("c", {}), litter_row("d", {}),
                    litter_row("", {}), litter_row("", {{9, "2"}})});
         },
         {QStringLiteral("  🟢 farrow.csv: 1/5 sows have ≥2 parity records (repeatability OK)")},
         {}},
        {"five single-litter sows of five",
         [](const ValidationFolder &f) {
             pedi(f, {{"a", "D", "", ""}});
             // Five of five is 100%, above the limit of 80%. The defaults give each sow its single
             // record.
             f.csv(QStringLiteral("farrow.csv"), 25,
                   {litter_row("a", {}), litter_row("b", {}), litter_row("c", {}), litter_row("d", {}),
                    litter_row("e", {})});
         },
         {QStringLiteral("  🟡 farrow.csv: 5/5 sows have only 1 parity record — repeatability model loses power "
                         "(need ≥2 parities per sow)")},
         {}},
        {"farrow.csv missing is a warning",
         [](const ValidationFolder &f) { pedi(f, {{"a", "D", "", ""}}); },
         {QStringLiteral("  🟡 farrow.csv not found — Buttons 3/4 (Reproductive / Piglet Uniformity) cannot run")},
         {}},
        {"farrow.csv too narrow",
         [](const ValidationFolder &f) { f.csv(QStringLiteral("farrow.csv"), 24, {{{1, "A"}}}); },
         {QStringLiteral("  Loaded 1 rows × 24 cols"),
          QStringLiteral("  🔴 farrow.csv: only 24 columns (need ≥25) — Buttons 3/4 will crash")},
         {}},
    };
}

// These cases cover the search for the solver, the parameter files and the output of task 1. In an
// expected line, {dir} stands for the temporary folder, whose name is known only once the case
// runs.
std::vector<Case> folder_cases()
{
    return {
        {"no wombat folder ends the section",
         [](const ValidationFolder &) {},
         {QStringLiteral("  🔴 wombat/ folder not found — all genetic evaluation buttons will fail")},
         {QStringLiteral("WOMBAT binary"), QStringLiteral("folder missing")}},
        {"wombat64.exe in wombat satisfies the program check",
         [](const ValidationFolder &f) {
             // A program in wombat/ itself is found before the one in wombat_p, so the second file
             // does not show in the report. The other two run folders are not made, and each gives
             // its own finding.
             f.write(QStringLiteral("wombat/wombat64.exe"), "x");
             f.write(QStringLiteral("wombat/wombat_p/wombat.exe"), "x");
         },
         {QStringLiteral("  🟢 WOMBAT binary found: wombat/wombat64.exe"),
          QStringLiteral("  🔴 wombat/wombat_p/: no .par parameter file — Button 2 cannot run"),
          QStringLiteral("  🔴 wombat/wombat_r_rep/ folder missing — Button 3 will crash"),
          QStringLiteral("  🔴 wombat/wombat_std_rep/ folder missing — Button 4 will crash")},
         {}},
        {"folders are searched in order, names in order within each",
         [](const ValidationFolder &f) {
             // The first run folder is there but holds no program, so the search must go on to the
             // next one.
             f.mkdir(QStringLiteral("wombat/wombat_p"));
             f.write(QStringLiteral("wombat/wombat_r_rep/wombat.exe"), "x");
             // Within one folder the name wombat64 comes before wombat.exe, so this file wins.
             // wombat64.exe in the last folder is not reached, since the folder order goes before
             // the name order.
             f.write(QStringLiteral("wombat/wombat_r_rep/wombat64"), "x");
             f.write(QStringLiteral("wombat/wombat_std_rep/wombat64.exe"), "x");
         },
         {QStringLiteral("  🟢 WOMBAT binary found: wombat/wombat_r_rep/wombat64")},
         {}},
        {"no program anywhere; a folder named like it does not count",
         [](const ValidationFolder &f) {
             // The name fits but it is a folder, so the check must look for a file and not just
             // for an existing path.
             f.mkdir(QStringLiteral("wombat/wombat.exe"));
             f.write(QStringLiteral("wombat/wombat_p/z.par"), "p");
         },
         {QStringLiteral("  🟢 wombat/wombat_p/: .par found (z.par)"),
          QStringLiteral("  🔴 wombat.exe not found in wombat/ or its subfolders — cannot run WOMBAT")},
         {}},
        {"task 1 output from a finished run is one set",
         [](const ValidationFolder &f) { make_clean_folder(f); },
         {QStringLiteral("  🟢 ped.rcd exists (30 bytes) — Button 1 was completed")},
         {QStringLiteral("not one set")}},
        {"a ped.rcd of a later, unfinished run and an old copy in a run folder are critical",
         [](const ValidationFolder &f) {
             // Starts from a folder in which the output is one set, so both differences reported
             // below come from the next two writes.
             make_clean_folder(f);
             // This text has 30 bytes, the same size as the ped.rcd of the clean folder, so
             // comparing sizes would not show the change.
             f.write(QStringLiteral("ped_maker/results/recode/ped.rcd"), "       1       0       0 3 T\r\n");
             // A run folder keeps its own copy of ped.final. One that differs from the task 1
             // result would let the solver work on another pedigree.
             f.write(QStringLiteral("wombat/wombat_r_rep/ped.final"), "1 0 0\r\n2 0 0\r\n");
         },
         {QStringLiteral("  🔴 Button 1 output is not one set from one finished run — re-run Button 1 (Pedigree "
                         "Processing)")
          + NBSP_ARROW
          + QStringLiteral("ped_maker/results/recode/ped.rcd is not the file task 1 wrote with the others, "
                           "wombat/wombat_r_rep/ped.final differs from ped_maker/results/pedigree/ped.final")},
         {}},
        {"the copy installed with the program is the one the runner uses",
         [](const ValidationFolder &f) {
             f.write(QStringLiteral("wombat/wombat_p/z.par"), "p");
             // This copy lies outside wombat/, so the report gives its full path and not one
             // relative to the herd folder.
             f.write(QStringLiteral("installed/wombat"), "#!/bin/sh\n");
             QFile(f.file(QStringLiteral("installed/wombat")))
                 .setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
         },
         {QStringLiteral("  🟢 WOMBAT binary found: {dir}/installed/wombat")},
         {QStringLiteral("wombat.exe not found")}},
        {"a solver in the herd wins over the installed one",
         [](const ValidationFolder &f) {
             // Both programs exist; the one in the herd folder must be named, and the installed
             // one must not appear in the report.
             f.write(QStringLiteral("wombat/wombat_p/wombat"), "x");
             f.write(QStringLiteral("installed/wombat"), "#!/bin/sh\n");
             QFile(f.file(QStringLiteral("installed/wombat")))
                 .setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
         },
         {QStringLiteral("  🟢 WOMBAT binary found: wombat/wombat_p/wombat")},
         {QStringLiteral("installed/wombat")}},
        {"an empty ped.rcd is critical",
         [](const ValidationFolder &f) {
             // The file exists with zero bytes. Existence alone is therefore not enough for the
             // check, unlike for ped.first, which is just reported as present.
             f.write(QStringLiteral("ped_maker/results/recode/ped.rcd"), QByteArray());
             f.write(QStringLiteral("ped_maker/ped.first"), "x\n");
         },
         {QStringLiteral("  🔴 ped.rcd is empty — Button 1 output is corrupt, re-run Button 1"),
          QStringLiteral("  🟢 ped.first exists")},
         {}},
    };
}

// The section depends on the genotype files: a run folder that names GENOTYPES does not bring it
// into the report by itself.
std::vector<Case> genotype_cases()
{
    // The setups run after this function has returned, so they capture herd and file by value;
    // references to these locals would be left dangling.
    const auto herd = [](const ValidationFolder &f) {
        pedi(f, {{"A", "D", "", ""}, {"B", "D", "", ""}, {"C", "D", "A", "B"}});
    };
    const QString file = QStringLiteral("genotypes/genotypes.txt");
    return {
        {"ragged lines, unknown codes and IDs, repeated animals are critical",
         [=](const ValidationFolder &f) {
             herd(f);
             f.write(file, "\xEF\xBB\xBF" "A 012\r\nB 01\n\nZ 0x2\nA 111\n");
         },
         {QStringLiteral("  🔴 genotypes/genotypes.txt: 1 line(s) without the 3 codes of the first line") + NBSP_ARROW +
              QStringLiteral("line 2 (2 codes)"),
          QStringLiteral("  🔴 genotypes/genotypes.txt: 1 line(s) with codes other than 0, 1, 2 and 5") + NBSP_ARROW +
              QStringLiteral("line 4 (SNP 2: 'x')"),
          QStringLiteral("  🔴 genotypes/genotypes.txt: 1 genotyped animal(s) not in pedi.csv") + NBSP_ARROW +
              QStringLiteral("Z"),
          QStringLiteral("  🔴 genotypes/genotypes.txt: 1 animal(s) genotyped twice") + NBSP_ARROW + QStringLiteral("A"),
          QStringLiteral("  🟢 no run folder's wombat.par names GENOTYPES — tasks 2-4 evaluate on the pedigree only")},
         {QStringLiteral("animals, 3 SNPs")}},
        {"a clean file, a map of another length and a run folder that uses them",
         [=](const ValidationFolder &f) {
             herd(f);
             // 5 is a valid code besides 0, 1 and 2, so the file passes as clean.
             f.write(file, "A 012\nC 215\n");
             // Two map lines against three codes per animal. The finding is about the map, so the
             // genotype file still gets its normal line.
             f.write(QStringLiteral("genotypes/snp_map.txt"), "s1 1 10\ns2 1 20\n");
             // The line in wombat.par is what makes the run folder count as single-step.
             f.write(QStringLiteral("wombat/wombat_r_rep/wombat.par"), "PEDIGREE ped.final\nGENOTYPES g.txt\n");
         },
         {QStringLiteral("  🟢 genotypes/genotypes.txt: 2 animals, 3 SNPs"),
          QStringLiteral("  🔴 genotypes/snp_map.txt: 2 SNPs, but genotypes/genotypes.txt has 3 codes per animal"),
          QStringLiteral("  🟢 single-step evaluation in: wombat_r_rep")},
         {}},
        {"without genotype files the section is not there",
         [=](const ValidationFolder &f) {
             herd(f);
             // The parameter file names GENOTYPES, yet without the genotype files neither the
             // section nor the single-step line may appear.
             f.write(QStringLiteral("wombat/wombat_p/wombat.par"), "GENOTYPES g.txt\n");
         },
         {},
         {QStringLiteral("Genotypes"), QStringLiteral("single-step")}},
    };
}

// Each case gets a new folder, so files of one case cannot reach the next. The checks are EXPECTs,
// so a failing case does not hide the ones after it, and the trace gives its name.
void run_cases(const std::vector<Case> &cases)
{
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ValidationFolder folder;
        c.setup(folder);
        const auto run = folder.run();
        // Taken by value, since the placeholder is replaced in the text and the table is constant.
        for (QString line : c.present) {
            line.replace(QStringLiteral("{dir}"), folder.path());
            EXPECT_TRUE(run.lines.contains(line)) << "missing line:\n" << line.toStdString() << "\nreport:\n"
                                                  << run.text().toStdString();
        }
        for (const QString &text : c.absent)
            EXPECT_FALSE(run.text().contains(text)) << "unexpected: " << text.toStdString();
    }
}
} // namespace

TEST(ValidationChecks, Pedigree) { run_cases(pedigree_cases()); }
TEST(ValidationChecks, Growth) { run_cases(growth_cases()); }
TEST(ValidationChecks, Farrow) { run_cases(farrow_cases()); }
TEST(ValidationChecks, FoldersAndTask1Output) { run_cases(folder_cases()); }
TEST(ValidationChecks, GenotypeFiles) { run_cases(genotype_cases()); }

// The passes over columns run in blocks on a pool; whatever the blocks, shards and threads,
// they must give what one pass in row order gives. Small blocks put every merge to work.
namespace {
// Fifteen rows with nine distinct texts, the empty one among them. The repeats lie apart, such as
// B7 in rows 0, 3 and 9, so with small blocks the same text turns up in several blocks and has to
// be merged.
const std::vector<std::string> IDS = {"B7", "a1", "", "B7", "c3", "a1", "x", "", "d4", "B7", "e5", "c3", "f6", "x", "g"};

struct Split {
    int threads;
    std::size_t block_rows;
    int shard_bits;
};
// The first split holds all fifteen rows in one block, the second has a block for each row. Blocks
// of 2, 3 and 4 rows give 8, 5 and 4 blocks, each with a shorter last one.
const Split SPLITS[] = {{1, 1 << 16, 6}, {1, 1, 0}, {3, 2, 1}, {4, 3, 2}, {8, 4, 6}};

// First-appearance order, first rows and counts, the plain way.
struct Plain {
    // The position of a text in order is the number that TextIndex must give it.
    std::vector<std::string> order;
    std::map<std::string, std::size_t> first;
    std::map<std::string, std::uint32_t> count;
};
Plain plain_count(const std::vector<std::string> &texts)
{
    Plain p;
    for (std::size_t r = 0; r < texts.size(); ++r) {
        // emplace() does nothing when the text is there already, so first keeps the earliest row
        // and order gets each text once. For IDS, B7 is number 0 with first row 0 and count 3, and
        // the empty text is number 2 with first row 2 and count 2.
        if (p.first.emplace(texts[r], r).second)
            p.order.push_back(texts[r]);
        ++p.count[texts[r]];
    }
    return p;
}
} // namespace

TEST(ValidationPasses, IdIndexNumbersInFirstAppearanceForAnySplit)
{
    const Column column = Column::from_texts("id", IDS);
    const Plain expected = plain_count(IDS);
    for (const Split split : SPLITS) {
        // Packs the split into one number for the failure message: 3 threads, blocks of 2 rows and
        // 1 shard bit give 3021.
        SCOPED_TRACE(split.threads * 1000 + split.block_rows * 10 + split.shard_bits);
        parallel::ThreadPool pool(split.threads);
        const TextIndex index(pool, column, split.block_rows, split.shard_bits);
        ASSERT_EQ(index.size(), expected.order.size());
        // The numbers must run from 0 without gaps, and find() must lead back from the text to the
        // same number. The size is asserted before, because expected.order is indexed with k.
        for (std::uint32_t k = 0; k < index.size(); ++k) {
            const std::string &text = expected.order[k];
            EXPECT_EQ(index.text(k), text);
            EXPECT_EQ(index.first_row(k), expected.first.at(text));
            EXPECT_EQ(index.count(k), expected.count.at(text));
            EXPECT_EQ(index.find(text), k);
        }
        // Near misses of stored texts: another case, a shorter text, a trailing blank. A lookup
        // must compare the whole text byte by byte.
        for (const char *absent : {"b7", "B", "a1 ", "zz"})
            EXPECT_EQ(index.find(absent), TextIndex::NONE) << absent;
    }
}

TEST(ValidationPasses, BlockMergesMatchOnePass)
{
    const Column column = Column::from_texts("id", IDS);
    const auto text_of = [&](std::size_t r) { return column.text(r); };
    // Rows whose text is not "B7": counted, the first 4 rows, and the first 4 distinct texts.
    const auto test = [&](std::size_t r) { return column.text(r) != "B7"; };
    std::vector<std::size_t> rows_expected;
    std::vector<std::size_t> distinct_expected;
    std::set<std::string> seen;
    std::size_t count_expected = 0;
    for (std::size_t r = 0; r < IDS.size(); ++r) {
        if (IDS[r] == "B7")
            continue;
        // Counted before the limit is looked at: the total covers all matching rows, while the
        // lists stop at four. Here 12 of the 15 rows match.
        ++count_expected;
        if (rows_expected.size() < 4)
            rows_expected.push_back(r);
        // The limit is tested first, so nothing more is inserted once four are found. The result
        // is rows 1, 2, 4 and 6, for a1, the empty text, c3 and x; the plain list above has row 5,
        // the second a1, in place of row 6.
        if (distinct_expected.size() < 4 && seen.insert(IDS[r]).second)
            distinct_expected.push_back(r);
    }
    // Group codes: first letter of the text, none for the empty text.
    GroupCounts groups_expected;
    for (const std::string &id : IDS) {
        if (id.empty())
            continue;
        const std::string code = id.substr(0, 1);
        // A linear search in a list and not a map, because the groups are compared in order of
        // first appearance: B with 3 comes first, then a with 2.
        auto at = std::find_if(groups_expected.begin(), groups_expected.end(), [&](const auto &g) { return g.first == code; });
        if (at == groups_expected.end())
            groups_expected.emplace_back(code, 1);
        else
            ++at->second;
    }
    // distinct_texts() leaves out the empty text, unlike TextIndex, so eight texts remain of the
    // nine.
    const std::vector<std::string> distinct_nonempty = [] {
        std::vector<std::string> out;
        for (const std::string &id : plain_count(IDS).order)
            if (!id.empty())
                out.push_back(id);
        return out;
    }();

    for (const Split split : SPLITS) {
        SCOPED_TRACE(split.threads * 1000 + split.block_rows);
        parallel::ThreadPool pool(split.threads);
        // The same vector goes through both calls. matching_distinct() gets it with the four rows
        // of the first call still in it and must replace them, not add to them.
        std::vector<std::size_t> rows;
        EXPECT_EQ(matching_rows(pool, IDS.size(), 4, rows, test, split.block_rows), count_expected);
        EXPECT_EQ(rows, rows_expected);
        // The return value is again the number of matching rows, 12, and not the number of
        // distinct texts.
        EXPECT_EQ(matching_distinct(pool, IDS.size(), 4, rows, test, text_of, split.block_rows), count_expected);
        EXPECT_EQ(rows, distinct_expected);
        // The callback writes the group code of a row into the buffer and returns its length. A
        // length of 0 means that the row has no group, so the two empty texts are not counted.
        const GroupCounts groups = count_groups(
            pool, IDS.size(),
            [&](std::size_t r, char *out) {
                const std::string_view text = column.text(r);
                if (!text.empty())
                    out[0] = text[0];
                return text.empty() ? std::size_t{0} : std::size_t{1};
            },
            split.block_rows);
        EXPECT_EQ(groups, groups_expected);
    }
    parallel::ThreadPool pool(4);
    const std::vector<std::string_view> distinct = distinct_texts(pool, column);
    EXPECT_EQ(std::vector<std::string>(distinct.begin(), distinct.end()), distinct_nonempty);
}

TEST(ValidationPasses, RowIdsGiveEqualTextsEqualNumbers)
{
    parallel::ThreadPool pool(3);
    // The index numbers these a1 = 0, B7 = 1 and c3 = 2.
    const Column known_ids = Column::from_texts("id", {"a1", "B7", "c3"});
    const TextIndex known(pool, known_ids);
    const Column rows = Column::from_texts("id", {"x", "B7", "", "x", "a1", "q", "", "B7"});
    const RowIds ids = row_ids_in(pool, known, rows);
    EXPECT_EQ(ids.known, 3u);
    // Known texts keep the index's numbers; the others follow in order of first appearance.
    const std::vector<std::uint32_t> expected = {3, 1, 4, 3, 0, 5, 4, 1};
    EXPECT_EQ(ids.ids, expected);
    // Three known texts and three new ones. c3 occurs in no row but keeps its number, so the total
    // can be larger than the number of distinct texts in the rows.
    EXPECT_EQ(ids.total, 6u);
}
