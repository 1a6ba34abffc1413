#include "evaluation/evaluation_tasks.h"
#include "evaluation/growth_prep.h"
#include "evaluation/ped_rcd_index.h"
#include "evaluation/prep_common.h"
#include "prep_test_util.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <vector>
#include <string>
#include <utility>
#include <stdexcept>

using namespace quellin;
using namespace prep_test;

namespace {

const QString DATA_FILE = QStringLiteral("wombat/wombat_p/data_p.final");

// A record that passes every rule; tests override single cells.
Cells growth_record(const Cells &overrides = {})
{
    Cells cells{{1, "A1"},    {4, "S1"},   {7, "D1"},   {9, "F"},   {11, "2023-11-20"}, {13, "2024-03-05"},
                {14, "1.5"},  {16, "100"}, {17, "600"}, {23, "45"}, {24, "12"},         {27, "150"},
                {38, "Y"}};
    for (const auto &[pos, text] : overrides)
        cells[pos] = text;
    return cells;
}

// Runs the preparation on one record of animal A1 (recoded number 1); the data file's text.
std::string prepare_one(const Cells &overrides)
{
    WorkFolder work;
    work.write(QStringLiteral("growth.csv"), csv_file(39, {growth_record(overrides)}));
    work.write(QStringLiteral("ped_maker/results/recode/ped.rcd"), "       1       0       0 3 A1\r\n");
    LogLines log;
    try {
        run_growth_r(work.base(), log.fn());
    } catch (const std::exception &e) {
        // A record left out leaves nothing to analyse: refused, nothing written.
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(QStringLiteral("nothing to analyse: "))) << e.what();
        EXPECT_FALSE(QFileInfo::exists(work.path(DATA_FILE)));
        return "";
    }
    return read_bytes(work.path(DATA_FILE));
}

} // namespace

TEST(GrowthPrep, FixtureGivesTheHandWrittenDataFileAndLog)
{
    WorkFolder work;
    work.copy_fixture(QStringLiteral("growth/growth.csv"), QStringLiteral("growth.csv"));
    work.copy_fixture(QStringLiteral("growth/ped.rcd"), QStringLiteral("ped_maker/results/recode/ped.rcd"));
    LogLines log;
    run_growth_r(work.base(), log.fn());
    EXPECT_EQ(read_bytes(work.path(DATA_FILE)), read_bytes(fixture(QStringLiteral("growth/data_p.final"))));
    EXPECT_EQ(log.lines, read_lines(fixture(QStringLiteral("growth/log.txt"))));
}

TEST(GrowthPrep, ContemporaryGroupIsBirthYearAndSimpleWeekOfTestEnd)
{
    struct Case {
        const char *birth;
        const char *end;
        const char *group;
    } cases[] = {
        {"20.11.2023", "05.03.2024", "202310"},                   // day 65 of a leap year
        {"2023/11/20 08:30", "2024/03/05 17:00:00", "202310"},    // times of day are ignored
        {"2024-12-31", "2023-12-30", "202452"},                   // day 364
        {"2024-12-31", "2023-12-31", "202453"},                   // last day of a common year
        {"2022-05-05", "2024-12-30", "202253"},                   // day 365 of a leap year
        {"2022-05-05", "2024-12-29", "202252"},                   // day 364 of a leap year
        {"20230101", "20230108", "202302"},                       // day 8
        {"2023-02-30", "2023-01-07", "01"},                       // no such birth date: week alone
        {"2023-11-20", "not a date", "2023"},                     // end date missing: year alone
    };
    for (const Case &c : cases) {
        const std::string g = c.group;
        EXPECT_EQ(prepare_one({{11, c.birth}, {13, c.end}}),
                  "1 1 4 1 " + g + " 12\n2 1 4 1 " + g + " 150\n3 1 4 1 " + g + " 45\n")
            << c.birth << " / " << c.end;
    }
}

TEST(GrowthPrep, SexAndBreedCodesAndRecordsThatWouldShiftFields)
{
    struct Case {
        const char *sex;
        const char *breed;
        const char *fields; // sex and breed as written; nullptr: the record is left out
    } cases[] = {
        {"F", "Y", "4 1"},   {"M", "L", "3 2"},     {"1", "D", "5 1"},   {"2", "Y", "4 2"},
        {"f", "y", "y f"},   {"M ", "Y ", "Y  M "}, {"X", "DL", "DL X"},
        {"", "Y", nullptr},  {"F", "", nullptr},    {"F", "  ", nullptr}, {"F", "Y Z", nullptr},
    };
    for (const Case &c : cases) {
        const std::string out = prepare_one({{9, c.sex}, {38, c.breed}});
        if (!c.fields) {
            EXPECT_EQ(out, "") << '"' << c.sex << "\" \"" << c.breed << '"';
            continue;
        }
        const std::string f = c.fields;
        EXPECT_EQ(out, "1 1 " + f + " 202310 12\n2 1 " + f + " 202310 150\n3 1 " + f + " 202310 45\n")
            << '"' << c.sex << "\" \"" << c.breed << '"';
    }
}

TEST(GrowthPrep, TraitValueForms)
{
    // Trait 1 backfat, 2 days to 90 kg, 3 loin area.
    EXPECT_EQ(prepare_one({{24, "12.0"}, {27, "1.5e2"}, {23, "0"}}),
              "1 1 4 1 202310 12\n2 1 4 1 202310 150\n3 1 4 1 202310 -123456789\n");
    EXPECT_EQ(prepare_one({{24, "3.1415926"}, {27, "123.45678"}, {23, "99.99999999"}}),
              "1 1 4 1 202310 3.14159\n2 1 4 1 202310 123.457\n3 1 4 1 202310 100\n");
    EXPECT_EQ(prepare_one({{24, ""}, {27, "n/a"}, {23, " 61.25 "}}),
              "1 1 4 1 202310 -123456789\n2 1 4 1 202310 -123456789\n3 1 4 1 202310 61.25\n");
}

// The data files' number forms, as printf's "%g" and "%.0f" give them, at the edges
// where a shortcut could part from them: rounding ties, exponents, signed zero, magnitudes
// beyond a 64-bit integer.
TEST(PrepFieldForms, TraitValuesAndRecodedNumbers)
{
    const std::pair<double, const char *> traits[] = {
        {12.3456789, "12.3457"},   {123456.5, "123456"},    {123457.5, "123458"},  {1234567.5, "1.23457e+06"},
        {0.00001234, "1.234e-05"}, {0.0001234, "0.0001234"}, {-0.5, "-0.5"},       {0.1 + 0.2, "0.3"},
        {150.0, "150"},            {-3.0, "-3"},            {0.0, "0"},            {-0.0, "0"},
        {1e20, "100000000000000000000"}, {-1e15, "-1000000000000000"},
        {std::nan(""), "-123456789"}, {-INFINITY, "-123456789"},
    };
    for (const auto &[value, text] : traits) {
        std::string out = "x";
        append_trait_value(out, value);
        EXPECT_EQ(out, std::string("x") + text) << value;
    }
    const std::pair<double, const char *> renums[] = {
        {7.0, "7"}, {1006935.0, "1006935"}, {-0.0, "-0"}, {2.5, "2.5"}, {1e16, "10000000000000000"}, {-12.0, "-12"},
    };
    for (const auto &[value, text] : renums) {
        std::string out;
        append_renum(out, value);
        EXPECT_EQ(out, text) << value;
    }
}

// Large inputs are sorted in pieces and merged: the order must be the stable sort's, with
// ties (many, and across piece boundaries) in position order; small inputs take one piece.
TEST(PrepStableOrder, MatchesAStableSortWhateverThePieces)
{
    for (const std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{200003}}) {
        SCOPED_TRACE(n);
        std::vector<double> keys(n);
        std::vector<std::pair<double, double>> pairs(n);
        std::uint64_t state = 12345;
        for (std::size_t i = 0; i < n; ++i) {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            keys[i] = static_cast<double>((state >> 33) % 5000) - 2500.0; // about 40 ties per key
            pairs[i] = {static_cast<double>((state >> 20) % 300), static_cast<double>((state >> 45) % 6)};
        }
        std::vector<std::uint32_t> expected(n);
        std::iota(expected.begin(), expected.end(), std::uint32_t{0});
        std::vector<std::uint32_t> expected_pairs = expected;
        std::stable_sort(expected.begin(), expected.end(), [&](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
        std::stable_sort(expected_pairs.begin(), expected_pairs.end(), [&](std::uint32_t a, std::uint32_t b) {
            return pairs[a].first < pairs[b].first || (pairs[a].first == pairs[b].first && pairs[a].second < pairs[b].second);
        });
        EXPECT_TRUE(stable_order(keys) == expected);
        EXPECT_TRUE(stable_order(pairs) == expected_pairs);
    }
}

TEST(GrowthPrep, FailuresNameTheProblemAndWriteNothing)
{
    struct Case {
        const char *name;
        std::string csv;      // empty: no growth.csv
        std::string rcd;      // empty: no ped.rcd
        bool run_folder;
        const char *message;  // exact message, "{}" standing for the full path; nullptr: any
        int log_lines;        // lines logged before the failure
    };
    const std::string good_csv = csv_file(39, {growth_record()});
    const std::string good_rcd = "       1       0       0 3 A1\r\n";
    const std::vector<Case> cases = {
        {"no growth.csv", "", good_rcd, true, "growth.csv not found: {}/growth.csv", 0},
        {"38 columns", csv_file(38, {growth_record({{5, "########"}}), {}}), good_rcd, true,
         "growth.csv has only 38 columns (need >= 39)", 3},
        {"no ped.rcd", good_csv, "", true, "ped.rcd not found: {}/ped_maker/results/recode/ped.rcd", 3},
        {"ped.rcd without five fields", good_csv, "1 0 0 3\r\n\r\n", true, nullptr, 4},
        {"growth.csv not UTF-8", "h1\n\xff\xfe\n", good_rcd, true, nullptr, 1},
        {"no run folder", good_csv, good_rcd, false, nullptr, 8},
        // Nothing to analyse: refused before the data file is written.
        {"header only", csv_file(39, {}), good_rcd, true,
         "nothing to analyse: growth.csv holds no record; wombat/wombat_p/data_p.final is not written — add the "
         "performance-test records and run task 2 again",
         7},
        {"no animal in ped.rcd", good_csv, "       1       0       0 3 B7\r\n", true,
         "nothing to analyse: none of the 1 records of growth.csv belongs to an animal of ped.rcd; "
         "wombat/wombat_p/data_p.final is not written — run task 1 on the pedi.csv that lists these animals, then "
         "task 2 again",
         9},
        {"every record an outlier", csv_file(39, {growth_record({{17, "100"}})}), good_rcd, true,
         "nothing to analyse: all 1 records of growth.csv in the pedigree were removed as outliers or for an empty "
         "breed, sex or contemporary group; wombat/wombat_p/data_p.final is not written — task 0 (Data Integrity "
         "Validation) shows the faulty records; correct them and run task 2 again",
         7},
        {"no trait observed", csv_file(39, {growth_record({{23, ""}, {24, "x"}, {27, "400"}})}), good_rcd, true,
         "nothing to analyse: no record has a backfat, days-to-90-kg or loin value; wombat/wombat_p/data_p.final is "
         "not written — task 0 (Data Integrity Validation) shows the faulty records; correct them and run task 2 again",
         7},
    };
    for (const Case &c : cases) {
        WorkFolder work;
        if (!c.csv.empty())
            work.write(QStringLiteral("growth.csv"), c.csv);
        if (!c.rcd.empty())
            work.write(QStringLiteral("ped_maker/results/recode/ped.rcd"), c.rcd);
        if (!c.run_folder) {
            ASSERT_TRUE(QDir(work.path(QStringLiteral("wombat/wombat_p"))).removeRecursively());
        }
        LogLines log;
        try {
            run_growth_r(work.base(), log.fn());
            ADD_FAILURE() << c.name << ": no failure";
        } catch (const std::exception &e) {
            if (c.message) {
                const QString expected = QString::fromUtf8(c.message).replace(
                    QStringLiteral("{}"), QDir::toNativeSeparators(work.base()));
                EXPECT_EQ(QString::fromUtf8(e.what()), expected) << c.name;
            } else {
                EXPECT_STRNE(e.what(), "") << c.name;
            }
        }
        EXPECT_EQ(log.lines.size(), c.log_lines) << c.name << ": " << log.lines.join(QLatin1Char('|')).toStdString();
        EXPECT_FALSE(QFileInfo::exists(work.path(DATA_FILE))) << c.name;
    }
}

TEST(GrowthPrep, TaskTwoWorkerReportsFailureAsErrorLinesAndFinishes)
{
    WorkFolder work;
    std::unique_ptr<WorkerThread> worker(stage_worker_factory(2)(work.base()));
    ASSERT_TRUE(qobject_cast<GrowthPrepWorker *>(worker.get()));
    QStringList lines;
    QObject::connect(worker.get(), &WorkerThread::log_signal, [&lines](const QString &l) { lines << l; });
    QSignalSpy finished(worker.get(), &QThread::finished);
    worker->start();
    ASSERT_TRUE(finished.wait(10000));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], QStringLiteral("ERROR: growth.csv not found: ")
                            + QDir::toNativeSeparators(work.path(QStringLiteral("growth.csv"))));
    EXPECT_TRUE(lines[1].contains(QStringLiteral("growth.csv not found")));
}

TEST(GrowthPrep, LargeFileKeepsOrderAcrossParallelBlocks)
{
    // Enough rows for the parallel paths; recoded numbers run against the file order.
    // Every 5000th row's animal is not in the pedigree (its ID falls as the rows go on, so
    // the ten examples, smallest first, come from the later parts); every 7000th row from
    // row 3 has an implausible birth weight.
    constexpr int N = 60000;
    const auto unmatched = [](int i) { return i % 5000 == 0; };
    const auto outlier = [](int i) { return i % 7000 == 3; };
    std::string csv = csv_file(39, {});
    std::string rcd;
    for (int i = 1; i <= N; ++i) {
        const std::string id = "A" + std::to_string(i);
        Cells cells = growth_record({{1, unmatched(i) ? "U" + std::to_string(99999 - i) : id}});
        if (i == N - 1)
            cells[30] = "x########x";
        if (outlier(i))
            cells[14] = "9";
        csv += csv_row(39, cells);
        rcd += std::to_string(N + 1 - i) + " 0 0 3 " + id + "\n";
    }
    WorkFolder work;
    work.write(QStringLiteral("growth.csv"), csv);
    work.write(QStringLiteral("ped_maker/results/recode/ped.rcd"), rcd);
    LogLines log;
    run_growth_r(work.base(), log.fn());
    std::string expected;
    for (int r = 1; r <= N; ++r) {
        const int i = N + 1 - r;
        if (i == N - 1 || unmatched(i) || outlier(i)) // the row with the marker, the left-out ones
            continue;
        const std::string n = std::to_string(r);
        expected += "1 " + n + " 4 1 202310 12\n2 " + n + " 4 1 202310 150\n3 " + n + " 4 1 202310 45\n";
    }
    EXPECT_TRUE(read_bytes(work.path(DATA_FILE)) == expected);
    EXPECT_TRUE(log.lines.contains(QStringLiteral("[growth] After filter: 59999 rows")));
    EXPECT_TRUE(log.lines.contains(
        QStringLiteral("[growth] WARNING: 12 records have animals NOT in pedigree — they will be excluded.")));
    EXPECT_TRUE(log.lines.contains(QStringLiteral("[growth]   Examples: ['U39999', 'U44999', 'U49999', 'U54999', "
                                                  "'U59999', 'U64999', 'U69999', 'U74999', 'U79999', 'U84999']")))
        << log.lines.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(log.lines.contains(QStringLiteral("[growth] Row removal (bw/ew/adg outlier): 9 rows removed")));
}

TEST(PedRcdIndex, ReadsNumberAndFifthFieldOfEachLine)
{
    WorkFolder work;
    // BOM, CR LF and LF, tabs, a short line, a number that does not read, a repeated ID
    // (the first counts) and a line whose ID holds a byte that is not UTF-8.
    const std::string rcd = "\xEF\xBB\xBF       1       0       0 3 P1\r\n"
                            "2\t0\t0\t3\tP2   extra fields\n"
                            "       3       1 P3\r\n"
                            "       x       0       0 3 P4\r\n"
                            "       5       0       0 3 P1\r\n"
                            "       6       0       0 3 P\xFF" "6\r\n"
                            "       7       0       0 3 P7";
    work.write(QStringLiteral("ped.rcd"), rcd);
    const PedRcdIndex index = PedRcdIndex::read(work.path(QStringLiteral("ped.rcd")));
    EXPECT_EQ(index.renum("P1"), 1);
    EXPECT_EQ(index.renum("P2"), 2);
    EXPECT_TRUE(std::isnan(index.renum("P3")));
    EXPECT_TRUE(std::isnan(index.renum("P4")));
    EXPECT_EQ(index.renum("P\xEF\xBF\xBD" "6"), 6); // replaced by U+FFFD
    EXPECT_EQ(index.renum("P7"), 7);
    EXPECT_TRUE(std::isnan(index.renum("P")));
    EXPECT_EQ(index.size(), 5u);
}

// A herd-sized file is indexed in pieces side by side: an ID repeated far apart keeps the
// number of its first line, wherever the pieces are cut, with and without a line that
// needs repairing (a lone CR and a byte that is not UTF-8 near the end).
TEST(PedRcdIndex, LargeFileKeepsTheFirstLineOfEachId)
{
    constexpr int N = 120000;
    for (const bool repaired : {false, true}) {
        SCOPED_TRACE(repaired ? "repaired copy" : "mapped file");
        std::string rcd;
        for (int i = 1; i <= N; ++i) {
            char line[96];
            // Every 7th line repeats the ID of a line N/2 earlier under another number;
            // every 11th line has four fields only.
            const int id = i % 7 == 0 && i > N / 2 ? i - N / 2 : i;
            if (i % 11 == 0)
                std::snprintf(line, sizeof line, "%8d%8d%8d ANIMAL%09d\r\n", i, 0, 0, id);
            else
                std::snprintf(line, sizeof line, "%8d%8d%8d 3 ANIMAL%09d        padding\r\n", i, 0, 0, id);
            rcd += line;
            if (repaired && i == N - 5)
                rcd += "       0       0       0 LONE\r7 0 0 3 CR\xFF\r\n";
        }
        WorkFolder work;
        work.write(QStringLiteral("ped.rcd"), rcd);
        const PedRcdIndex index = PedRcdIndex::read(work.path(QStringLiteral("ped.rcd")));
        std::size_t distinct = 0;
        for (int i = 1; i <= N; ++i) {
            char id[32];
            std::snprintf(id, sizeof id, "ANIMAL%09d", i);
            const bool own_line = i % 11 != 0 && !(i % 7 == 0 && i > N / 2);
            // The earlier line of a repeated ID counts, unless that one had four fields.
            const bool repeated_later = i <= N / 2 && (i + N / 2) % 7 == 0 && (i + N / 2) % 11 != 0;
            const double expected = own_line ? i : repeated_later ? i + N / 2 : std::nan("");
            if (std::isnan(expected)) {
                EXPECT_TRUE(std::isnan(index.renum(id))) << id;
            } else {
                ++distinct;
                ASSERT_EQ(index.renum(id), expected) << id;
            }
        }
        if (repaired) {
            EXPECT_TRUE(std::isnan(index.renum("LONE"))); // the CR ends a line of four fields
            EXPECT_EQ(index.renum("CR\xEF\xBF\xBD"), 7);
            ++distinct;
        }
        EXPECT_EQ(index.size(), distinct);
    }
}
