/*
 * Runs simulate_herd into temporary folders and checks the exported CSV files against each other,
 * against the returned summary and against the list of deliberate faults in the JSON parameters.
 * Most tests read one herd, built once for the suite and kept in static members that they do not
 * change. The pedigree is indexed by animal and the fault list by file and line, so a test can
 * look up an animal's parents and excuse a line that is meant to be wrong. Repeatability, genetic
 * variances and option limits need other settings, so those tests simulate herds of their own.
 */
#include "herd_files.h"
#include "simulation/simulate_herd.h"
#include "tests/support/missing_tool.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <regex>
#include <set>
#include <stdexcept>

using namespace quellin;
using namespace simtest;

namespace {

const char *const FILES[] = {"pedi.csv", "growth.csv", "farrow.csv", "truth.csv", "simulation_parameters.json"};
// Ten characters in all: a breed letter, two capitals and seven digits. The patterns need no
// anchors because regex_match has to match the whole text.
const std::regex ID_RE("[DLY][A-Z]{2}[0-9]{7}");
// Checks the form only. Dates of this form sort by time when compared as text, which the tests
// below rely on.
const std::regex DATE_RE("[0-9]{4}-[0-9]{2}-[0-9]{2}");
// Refuses exponents, a plus sign and an empty cell, so optional cells are tested for emptiness
// first.
const std::regex NUMBER_RE("-?[0-9]+(\\.[0-9]+)?");

bool is_number(const std::string &s) { return std::regex_match(s, NUMBER_RE); }

struct PedEntry {
    std::string sex, breed, birth, sire, dam;
    // Index into pedi_, where the header is 0; it is one less than the line number in the file.
    std::size_t line = 0;
};

// One herd of 300 sows over 4 years shared by the tests of file content.
class SimulatedHerd : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, because simulating and reading the herd for
    // each test would repeat the same work.
    static void SetUpTestSuite()
    {
        dir_ = new QTemporaryDir;
        summary_ = new SimulationSummary(simulate_herd(dir_->path(), {300, 4, 7}));
        pedi_ = read_rows(path("pedi.csv"));
        growth_ = read_rows(path("growth.csv"));
        farrow_ = read_rows(path("farrow.csv"));
        params_ = nlohmann::json::parse(read_bytes(path("simulation_parameters.json")));
        for (std::size_t i = 1; i < pedi_.size(); ++i) {
            const Row &r = pedi_[i];
            // try_emplace keeps the first line of an animal that is listed twice. So ped_ counts
            // animals rather than lines, and the stored line is the earliest one.
            ped_.try_emplace(r[1], PedEntry{r[2], r[3], r[4], r[7], r[11], i});
        }
        // The key is file and line, such as "pedi.csv:12". It holds one fault for each line; a
        // second fault on the same line would replace the first.
        for (const auto &f : params_["faults"])
            faults_[f["file"].get<std::string>() + ":" + std::to_string(f["line"].get<long long>())] =
                f["kind"].get<std::string>();
    }
    static void TearDownTestSuite()
    {
        // Deleting the QTemporaryDir also removes the simulated files, so this must wait until the
        // last test of the suite is done.
        delete summary_;
        delete dir_;
    }
    static QString path(const char *name) { return dir_->path() + QLatin1Char('/') + QString::fromUtf8(name); }
    // The fault kind listed for a line (1-based, header = line 1), or "".
    static std::string fault_at(const std::string &file, std::size_t row_index)
    {
        const auto it = faults_.find(file + ":" + std::to_string(row_index + 1));
        return it == faults_.end() ? std::string() : it->second;
    }

    static inline QTemporaryDir *dir_ = nullptr;
    static inline SimulationSummary *summary_ = nullptr;
    static inline std::vector<Row> pedi_, growth_, farrow_;
    static inline std::map<std::string, PedEntry> ped_;
    static inline std::map<std::string, std::string> faults_;
    static inline nlohmann::json params_;
};

TEST(SimulationRepeatability, SameSeedGivesSameBytesAndAnotherSeedOthers)
{
    // Folders a and b get the same seed and c another, with the herd size unchanged.
    QTemporaryDir a, b, c;
    simulate_herd(a.path(), {60, 2, 11});
    simulate_herd(b.path(), {60, 2, 11});
    simulate_herd(c.path(), {60, 2, 12});
    for (const char *name : FILES) {
        const QString rel = QLatin1Char('/') + QString::fromUtf8(name);
        const std::string first = read_bytes(a.path() + rel);
        // read_bytes returns an empty text for a file it cannot open, so without this check two
        // missing files would count as equal.
        ASSERT_FALSE(first.empty()) << name;
        EXPECT_EQ(first, read_bytes(b.path() + rel)) << name;
        EXPECT_NE(first, read_bytes(c.path() + rel)) << name;
    }
}

TEST_F(SimulatedHerd, EveryFileHasItsColumnsOnEveryLine)
{
    const struct { const char *name; std::size_t columns; } layouts[] = {
        {"pedi.csv", 14}, {"growth.csv", 39}, {"farrow.csv", 25}, {"truth.csv", 14}};
    for (const auto &l : layouts) {
        const std::string bytes = read_bytes(path(l.name));
        ASSERT_FALSE(bytes.empty()) << l.name;
        // read_rows also accepts a last line without '\n', so the ending has to be checked on the
        // raw bytes.
        EXPECT_EQ(bytes.back(), '\n') << l.name;
        // split cuts at every comma and knows no quoting, so a quoted cell would be read wrongly.
        // A '\r' would end up in the last cell.
        EXPECT_EQ(bytes.find_first_of("\r\""), std::string::npos) << l.name;
        // Decoding replaces invalid UTF-8 with another character, so the bytes survive the round
        // trip only if they were valid.
        EXPECT_EQ(QString::fromUtf8(bytes.data(), int(bytes.size())).toUtf8().toStdString(), bytes) << l.name;
        const std::vector<Row> rows = read_rows(path(l.name));
        // Starts at the header, which must have as many cells as the data lines.
        for (std::size_t i = 0; i < rows.size(); ++i)
            ASSERT_EQ(rows[i].size(), l.columns) << l.name << " line " << i + 1;
    }
    EXPECT_EQ(static_cast<long long>(growth_.size()) - 1, summary_->growth_rows);
    EXPECT_EQ(static_cast<long long>(farrow_.size()) - 1, summary_->farrow_rows);
    EXPECT_EQ(static_cast<long long>(ped_.size()), summary_->animals);   // one duplicated line
    for (const char *run : {"wombat_p", "wombat_r_rep", "wombat_std_rep"})
        EXPECT_TRUE(QFileInfo(dir_->path() + QStringLiteral("/wombat/") + QString::fromUtf8(run)).isDir()) << run;
}

TEST_F(SimulatedHerd, GrowthPositionsHoldWhatTheLayoutSays)
{
    double bf_sum = 0, d90_sum = 0;
    int n = 0;
    for (std::size_t i = 1; i < growth_.size(); ++i) {
        const Row &r = growth_[i];
        const std::string fault = fault_at("growth.csv", i);
        ASSERT_TRUE(std::regex_match(r[1], ID_RE)) << r[1];
        ASSERT_LE(r[1].size(), 16u);
        // This animal has no pedigree entry, so at() below would throw.
        if (fault == "animal_not_in_pedigree")
            continue;
        const PedEntry &p = ped_.at(r[1]);
        // Growth lines repeat the parent cells as the pedigree has them, unlike the farrowing
        // lines, where "0" and "NA" become empty.
        EXPECT_EQ(r[4], p.sire) << "line " << i + 1;
        EXPECT_EQ(r[7], p.dam) << "line " << i + 1;
        EXPECT_EQ(r[11], p.birth);
        // LY is not a one-letter breed code, which is what the fault table below looks for. For
        // such an animal the cell is compared with itself, so any text passes.
        EXPECT_EQ(r[38], p.breed == "LY" ? r[38] : p.breed);
        if (fault != "invalid_sex_code") {
            EXPECT_EQ(r[9], p.sex);
        }
        EXPECT_TRUE(std::regex_match(r[13], DATE_RE) && r[13] > r[11]) << r[13];
        // Cells 14 and 24 may be empty; the loop after this one requires the other four to be
        // filled.
        for (const int pos : {14, 16, 17, 23, 24, 27})
            EXPECT_TRUE(r[pos].empty() || is_number(r[pos])) << "position " << pos << ": " << r[pos];
        for (const int pos : {16, 17, 23, 27})
            EXPECT_FALSE(r[pos].empty()) << "position " << pos;
        // An empty cell reads as NaN and would spoil the whole sum, and a planted backfat value
        // would shift the mean. Both means use the same rows, so one count serves them.
        if (!r[24].empty() && fault.empty()) {
            bf_sum += number(r[24]);
            d90_sum += number(r[27]);
            ++n;
        }
    }
    // Guards the divisions below and makes sure the means rest on enough animals to be steady.
    ASSERT_GT(n, 1000);
    EXPECT_NEAR(bf_sum / n, 10.5, 2.5);     // mm of backfat of young breeding pigs
    EXPECT_NEAR(d90_sum / n, 145.0, 10.0);  // days to 90 kg
}

TEST_F(SimulatedHerd, FarrowPositionsHoldWhatTheLayoutSays)
{
    for (std::size_t i = 1; i < farrow_.size(); ++i) {
        const Row &r = farrow_[i];
        // at() throws for a sow missing from the pedigree, so an unknown sow or boar fails the
        // test without a check of its own.
        const PedEntry &sow = ped_.at(r[1]);
        EXPECT_EQ(sow.sex, "F");
        // The pedigree may write an unknown sire as "0" and an unknown dam as "NA"; the farrowing
        // file leaves both cells empty.
        EXPECT_EQ(r[4], sow.sire == "0" ? "" : sow.sire) << "line " << i + 1;
        EXPECT_EQ(r[6], sow.dam == "NA" ? "" : sow.dam) << "line " << i + 1;
        EXPECT_EQ(r[20], sow.breed == "LY" ? r[20] : sow.breed);
        const PedEntry &boar = ped_.at(r[3]);
        EXPECT_EQ(boar.sex, "M");
        // Ties the breed cell to the boar on every line, including those of an LY sow, for which
        // the check above accepts any text.
        EXPECT_EQ(boar.breed, r[20]);
        const int parity = std::stoi(r[9]);
        EXPECT_TRUE(parity >= 1 && parity <= 8) << r[9];
        EXPECT_TRUE(std::regex_match(r[12], DATE_RE) && r[12] > sow.birth);
        EXPECT_TRUE(r[21].empty() || is_number(r[21])) << r[21];
        EXPECT_TRUE(std::regex_match(r[24], std::regex("[A-Z]{2}"))) << r[24];
    }
}

TEST_F(SimulatedHerd, LitterSizesStayInRange)
{
    double nba_sum = 0;
    for (std::size_t i = 1; i < farrow_.size(); ++i) {
        const Row &r = farrow_[i];
        const int tnb = std::stoi(r[14]), nba = std::stoi(r[15]);
        nba_sum += nba;
        // Holds on every line, the faulty ones included; only the checks on the total are skipped
        // for two kinds of fault.
        EXPECT_TRUE(nba >= 3 && nba <= 22) << nba;
        const std::string fault = fault_at("farrow.csv", i);
        if (fault == "born_alive_above_total" || fault == "total_born_out_of_range")
            continue;
        // The total is those born alive plus the counts in cells 16 and 17, so 12 alive with 1 and
        // 0 there must give 13.
        EXPECT_EQ(tnb, nba + std::stoi(r[16]) + std::stoi(r[17])) << "line " << i + 1;
        EXPECT_LE(tnb, 25);
    }
    // Accepts a mean from 10 to 14 born alive; the divisor leaves out the header.
    EXPECT_NEAR(nba_sum / double(farrow_.size() - 1), 12.0, 2.0);
}

TEST_F(SimulatedHerd, PedigreeIsSoundApartFromTheListedFaults)
{
    std::size_t female_sires = 0, unknown_parents = 0;
    for (std::size_t i = 1; i < pedi_.size(); ++i) {
        const Row &r = pedi_[i];
        const std::string fault = fault_at("pedi.csv", i);
        // Takes the sire in cell 7 first and then the dam in cell 11, so both go through the same
        // checks.
        for (const bool sire : {true, false}) {
            const std::string &parent = r[sire ? 7 : 11];
            if (parent.empty() || parent == "0" || parent == "NA")
                continue;
            const auto it = ped_.find(parent);
            // A parent without an entry has no line, birth or sex to compare, so it is counted and
            // the rest is skipped.
            if (it == ped_.end()) {
                EXPECT_EQ(fault, "dam_not_in_pedigree") << r[1];
                ++unknown_parents;
                continue;
            }
            // Parents stand on earlier lines, so no animal can be its own ancestor.
            EXPECT_LT(it->second.line, i) << r[1];
            EXPECT_LT(it->second.birth, r[4]) << r[1];
            // Only a sire is excused for the wrong sex. A male dam reaches the other branch and
            // fails there.
            if (sire && it->second.sex == "F") {
                EXPECT_EQ(fault, "female_sire") << r[1];
                ++female_sires;
            } else {
                EXPECT_EQ(it->second.sex, sire ? "M" : "F") << r[1];
            }
        }
    }
    // The loop accepts listed faults but would also pass if they were absent, so the counts
    // confirm that each one is really in the file.
    EXPECT_EQ(female_sires, 1u);
    EXPECT_EQ(unknown_parents, 1u);
}

// Each listed fault shows on its line, and no other line breaks the same rule.
TEST_F(SimulatedHerd, DeliberateFaultsAreExactlyTheListedOnes)
{
    using Check = bool (*)(const std::vector<Row> &, std::size_t, const std::map<std::string, PedEntry> &);
    // Each rule recognises one kind of fault from the row itself, without the fault list. The
    // lambdas capture nothing, so they convert to the plain function pointer. A duplicate is found
    // on the second of two neighbouring lines. In the numeric rules an empty cell reads as NaN,
    // which is not greater than any limit and so is no hit.
    const struct { const char *file, *kind; Check check; } rules[] = {
        {"pedi.csv", "duplicate_animal", [](auto &rows, auto i, auto &) { return rows[i] == rows[i - 1]; }},
        {"pedi.csv", "unknown_breed_code", [](auto &rows, auto i, auto &) { return rows[i][3].size() != 1; }},
        {"pedi.csv", "female_sire", [](auto &rows, auto i, auto &ped) {
             const auto it = ped.find(rows[i][7]);
             // An unknown sire has no entry and is no hit, so the check for end() must come before
             // the sex is read.
             return it != ped.end() && it->second.sex == "F"; }},
        {"pedi.csv", "dam_not_in_pedigree", [](auto &rows, auto i, auto &ped) {
             // Empty and "NA" mean that the dam is unknown, which is not a fault; any other text
             // must be an animal of the file.
             return !rows[i][11].empty() && rows[i][11] != "NA" && !ped.count(rows[i][11]); }},
        {"growth.csv", "duplicate_record", [](auto &rows, auto i, auto &) { return rows[i] == rows[i - 1]; }},
        {"growth.csv", "animal_not_in_pedigree", [](auto &rows, auto i, auto &ped) { return !ped.count(rows[i][1]); }},
        {"growth.csv", "backfat_out_of_range", [](auto &rows, auto i, auto &) { return number(rows[i][24]) > 25; }},
        {"growth.csv", "birth_weight_out_of_range", [](auto &rows, auto i, auto &) { return number(rows[i][14]) > 3; }},
        {"growth.csv", "invalid_sex_code", [](auto &rows, auto i, auto &) { return rows[i][9] != "M" && rows[i][9] != "F"; }},
        {"farrow.csv", "born_alive_above_total", [](auto &rows, auto i, auto &) {
             return std::stoi(rows[i][15]) > std::stoi(rows[i][14]); }},
        {"farrow.csv", "duplicate_parity", [](auto &rows, auto i, auto &) {
             // Compares sow and parity with the line before only, so the repeated parity has to
             // follow directly.
             return rows[i][1] == rows[i - 1][1] && rows[i][9] == rows[i - 1][9]; }},
        {"farrow.csv", "total_born_out_of_range", [](auto &rows, auto i, auto &) { return std::stoi(rows[i][14]) > 25; }},
        {"farrow.csv", "uniformity_out_of_range", [](auto &rows, auto i, auto &) { return number(rows[i][21]) > 2; }},
    };
    // Together with one listed hit for each rule below, equal counts leave no room for a listed
    // fault that no rule covers.
    EXPECT_EQ(params_["faults"].size(), std::size(rules));
    for (const auto &rule : rules) {
        const std::string file = rule.file;
        const auto &rows = file == "pedi.csv" ? pedi_ : file == "growth.csv" ? growth_ : farrow_;
        std::vector<std::size_t> hits;
        // Some rules read row i - 1. Row 0 is the header, so 2 is the first row with a data row
        // before it.
        for (std::size_t i = 2; i < rows.size(); ++i)
            if (rule.check(rows, i, ped_))
                hits.push_back(i);
        // Two hits would mean an unplanned fault and none a missing one. It also guards hits[0]
        // below.
        ASSERT_EQ(hits.size(), 1u) << rule.kind;
        EXPECT_EQ(fault_at(file, hits[0]), rule.kind);
    }
}

TEST(SimulationGenetics, FounderAndMendelianVariancesFollowTheStatedModel)
{
    QTemporaryDir dir;
    simulate_herd(dir.path(), {2000, 1, 3});
    const std::vector<Row> truth = read_rows(dir.path() + QStringLiteral("/truth.csv"));
    // Finds the row of a parent from its identifier, since offspring rows name their parents in
    // cells 4 and 5.
    std::map<std::string, std::size_t> index;
    for (std::size_t i = 1; i < truth.size(); ++i)
        index[truth[i][0]] = i;
    // Stated genetic variances: backfat, days to 90 kg, loin, NBA, uniformity.
    const double genetic[] = {2.25, 36.0, 6.76, 1.0, 0.0004};
    // The breeding values stand in cells 7 to 11, in the order of the variances above.
    for (int t = 0; t < 5; ++t) {
        double f_sum = 0, f_sq = 0, m_sum = 0, m_sq = 0;
        int founders = 0, offspring = 0;
        for (std::size_t i = 1; i < truth.size(); ++i) {
            const Row &r = truth[i];
            const double bv = number(r[7 + t]);
            // An empty sire cell marks a founder. All other rows must have both parents in the
            // file, or at() throws.
            if (r[4].empty()) {
                f_sum += bv;
                f_sq += bv * bv;
                ++founders;
            } else {
                // What is left after taking off the mean of the parents is the Mendelian part,
                // whose variance is half the genetic one when the parents are not inbred.
                const double pa = 0.5 * (number(truth[index.at(r[4])][7 + t]) + number(truth[index.at(r[5])][7 + t]));
                m_sum += bv - pa;
                m_sq += (bv - pa) * (bv - pa);
                ++offspring;
            }
        }
        // The tolerances below depend on these counts. The relative standard error of a variance
        // is about the root of 2/n, so 2,000 founders give 0.032 and 5,000 offspring give 0.02.
        ASSERT_GT(founders, 2000);
        ASSERT_GT(offspring, 5000);
        // Sample variance from the sum and the sum of squares: the values 1, 2 and 3 give (14 - 36
        // / 3) / 2 = 1.
        const double f_var = (f_sq - f_sum * f_sum / founders) / (founders - 1);
        const double m_var = (m_sq - m_sum * m_sum / offspring) / (offspring - 1);
        // About four standard errors of a variance estimated from these counts.
        EXPECT_NEAR(f_var / genetic[t], 1.0, 0.12) << "trait " << t;
        // For backfat half of 2.25 is 1.125, so a variance between 1.035 and 1.215 passes.
        EXPECT_NEAR(m_var / (0.5 * genetic[t]), 1.0, 0.08) << "trait " << t;
    }
}

TEST(SimulationOptions, OutOfRangeOptionsAreRefused)
{
    QTemporaryDir dir;
    // The last pair tries both numbers together: 100,000 sows and 21 generations are each smaller
    // than the value refused on its own.
    for (const SimulationOptions o : {SimulationOptions{9, 2, 1}, SimulationOptions{200001, 1, 1},
                                      SimulationOptions{60, 0, 1}, SimulationOptions{60, 41, 1},
                                      SimulationOptions{100000, 21, 1}})
        EXPECT_THROW(simulate_herd(dir.path(), o), std::invalid_argument) << o.sows << " " << o.generations;

    const QString cli = QStringLiteral(QUELLIN_BIN_DIR "/quellin-cli");
    QUELLIN_REQUIRE_TOOL(QFileInfo::exists(cli), "quellin-cli not built");
    // A bad command line must end with status 2, whether an option is missing, unknown, without a
    // value, not a number or out of range. The last case also shows that "--name=value" and
    // "--name value" can be mixed, and must succeed.
    const struct { QStringList args; int status; } cases[] = {
        {{}, 2},
        {{QStringLiteral("--sows"), QStringLiteral("60")}, 2},
        {{QStringLiteral("--out"), dir.path(), QStringLiteral("--sows"), QStringLiteral("many")}, 2},
        {{QStringLiteral("--out"), dir.path(), QStringLiteral("--generations")}, 2},
        {{QStringLiteral("--out"), dir.path(), QStringLiteral("--sows"), QStringLiteral("5")}, 2},
        {{QStringLiteral("--out"), dir.path(), QStringLiteral("--colour"), QStringLiteral("red")}, 2},
        {{QStringLiteral("--out=") + dir.path(), QStringLiteral("--sows"), QStringLiteral("30"),
          QStringLiteral("--generations=1")}, 0},
    };
    for (const auto &c : cases) {
        QProcess p;
        p.start(cli, QStringList{QStringLiteral("simulate")} + c.args);
        // False when the program did not start or ran longer than a minute; in both cases the exit
        // code below would mean nothing.
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), c.status) << c.args.join(QLatin1Char(' ')).toStdString();
    }
    // The cases share one folder, and only the last may succeed, so the file shows that this run
    // really wrote its output.
    EXPECT_TRUE(QFileInfo::exists(dir.path() + QStringLiteral("/growth.csv")));
}

} // namespace
