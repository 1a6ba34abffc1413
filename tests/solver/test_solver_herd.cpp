// Whole runs on a generated herd large enough that every pass is split into many pieces:
// the solution files must not depend on the number of threads, and the default stopping
// rule must deliver solutions within 1e-6 genetic SD of the exact ones.
#include "solver/solver_run.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace quellin::solver;

namespace {

// Deterministic pseudo-random numbers, so the herd needs no stored files.
class Lcg {
public:
    // The state starts as the seed itself, so equal seeds give equal number streams.
    explicit Lcg(uint64_t seed) : state_(seed) {}
    double uniform()
    {
        // Unsigned arithmetic wraps modulo 2^64 by definition, so the overflow here is part of the
        // generator.
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        // The top 53 bits are divided by 2^53, which a double holds exactly. The result is at
        // least 0 and below 1.
        return static_cast<double>(state_ >> 11) / 9007199254740992.0;
    }
    // Gives 0 to n - 1, because uniform() stays below 1; below(3) yields 0, 1 or 2.
    int below(int n) { return static_cast<int>(uniform() * n); }
    // Box-Muller transform, using two draws per value. Taking 1 - uniform() moves the range to (0,
    // 1], so the logarithm never sees zero.
    double normal() { return std::sqrt(-2.0 * std::log(1.0 - uniform())) * std::cos(6.283185307179586 * uniform()); }

private:
    uint64_t state_;
};

std::string read_file(const std::string &path)
{
    // Binary mode keeps line ends untouched, which the byte comparison of solution files needs. A
    // file that cannot be opened comes back as an empty string.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each COVARIANCE block is a lower triangle. The diagonal of the animal block, 2.25, 36 and 6.76,
// gives the genetic SDs 1.5, 6 and 2.6 that the accuracy test divides by, so the two must change
// together.
const char *const GROWTH_PAR = "PEDIGREE ped.final\nDATA data.dat\nFIELDS tn animal brd sex yw pe value\n"
                               "TRAITNUMBER tn\nTRAITS bf d90 loin\nRESPONSE value\nFIXED brd sex yw\nANIMAL animal\n"
                               "COVARIANCE animal 2.25\n -1.8 36\n -1.17 -1.56 6.76\n"
                               "COVARIANCE residual 2.89\n -1.36 64\n -1.02 -1.2 9\n";
// Reads the same seven columns as the growth model but has no TRAITNUMBER line, so it has a single
// trait. Variances 1.0 and 0.64 give the SDs 1.0 and 0.8 of the accuracy test.
const char *const LITTER_PAR = "PEDIGREE ped.final\nDATA data.dat\nFIELDS tn animal brd sex yw pe value\n"
                               "RESPONSE value\nFIXED brd sex yw\nANIMAL animal\nRANDOM pe\n"
                               "COVARIANCE animal 1.0\nCOVARIANCE pe 0.64\nCOVARIANCE residual 6.76\n";

// About 30,000 animals in overlapping generations with inbreeding; three stacked growth
// traits (some values missing) or litter records with a permanent environment.
class GeneratedHerd : public ::testing::Test {
protected:
    // Runs once for the suite, so the tests share one herd and one temporary folder.
    static void SetUpTestSuite()
    {
        dir_ = new QTemporaryDir;
        Lcg rng(20241217);
        std::ostringstream ped, growth, litters;
        const int founders = 300, per_generation = 3000;
        int n = 0;
        // n counts the animals already written, so the next one is n + 1. Founders have both
        // parents unknown, written as 0.
        for (; n < founders; ++n)
            ped << n + 1 << " 0 0\n";
        for (int gen = 1; gen <= 10; ++gen)
            for (int k = 0; k < per_generation; ++k, ++n) {
                // Parents come from the last four generations' worth of animals and always have a
                // smaller number than their offspring. With n = 20000, lo is 8000: sires are 8000
                // to 8059 and dams 8000 to 19999. The narrow range of sires is what builds up
                // inbreeding.
                const int lo = std::max(1, n - 4 * per_generation);
                const int sire = lo + rng.below(std::min(60, n - lo)), dam = lo + rng.below(n - lo);
                ped << n + 1 << ' ' << sire << ' ' << dam << '\n';
                // The brd, sex and yw columns, shared by all lines of this animal. Classes of yw
                // are separate for each generation: generation 3 uses 300 to 319.
                const std::string cls = std::to_string(rng.below(3)) + ' ' + std::to_string(1 + rng.below(2)) + ' ' +
                                        std::to_string(gen * 100 + rng.below(20));
                for (int t = 1; t <= 3; ++t) {
                    // Trait 3 lacks about 30 % of its values, the others about 5 %, so animals
                    // differ in which traits they have.
                    const bool missing = rng.uniform() < (t == 3 ? 0.3 : 0.05);
                    // The 0 fills the pe column, which the growth model does not fit.
                    growth << t << ' ' << n + 1 << ' ' << cls << " 0 "
                           << (missing ? std::string("-123456789") : std::to_string(10.0 * t + 3 * rng.normal())) << '\n';
                }
                // Every fifth animal of a generation gets litters. The limit is drawn anew at each
                // step: parity 1 is always written, parity 2 follows in three cases of four, and
                // parity 5 cannot occur. The animal number is repeated as pe level, tying its
                // litters together.
                if (k % 5 == 0)
                    for (int parity = 1; parity <= 1 + rng.below(4); ++parity)
                        litters << parity << ' ' << n + 1 << ' ' << cls << ' ' << n + 1 << ' '
                                << (rng.uniform() < 0.05 ? std::string("-123456789") : std::to_string(11 + 3 * rng.normal()))
                                << '\n';
            }
        write("ped.final", ped.str());
        write("growth.dat", growth.str());
        write("litters.dat", litters.str());
    }
    static void TearDownTestSuite()
    {
        // Destroying the QTemporaryDir also removes the folder with the inputs and results of all
        // runs.
        delete dir_;
        dir_ = nullptr;
    }

    static std::string path(const std::string &name) { return dir_->filePath(QString::fromStdString(name)).toStdString(); }
    static void write(const std::string &name, const std::string &text)
    {
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before a solver run opens it.
        std::ofstream(path(name), std::ios::binary | std::ios::trunc) << text;
    }

    struct Run {
        // Stays non-zero until run_solver has returned, so an unfilled Run cannot pass as a
        // success.
        int code = -1;
        std::vector<std::string> lines;
    };

    // Solves `model` ("growth" or "litters") in its own folder.
    static Run solve(const std::string &model, int threads, double tolerance = 0)
    {
        // The last part is 1 for an explicit tolerance and 0 for the default: growth_2_1 against
        // growth_2_0. Two different positive tolerances with the same model and thread count would
        // share a folder. output() has to build the same name.
        const std::string folder = model + "_" + std::to_string(threads) + "_" + std::to_string(tolerance > 0);
        QDir(dir_->path()).mkpath(QString::fromStdString(folder));
        write(folder + "/wombat.par", model == "growth" ? GROWTH_PAR : LITTER_PAR);
        // The parameter texts name ped.final and data.dat without a folder, so each run gets its
        // own copies beside its parameter file.
        write(folder + "/ped.final", read_file(path("ped.final")));
        write(folder + "/data.dat", read_file(path(model + ".dat")));
        RunOptions options;
        options.parameter_file = path(folder + "/wombat.par");
        options.threads = threads;
        // Zero leaves the default stopping rule in force.
        options.tolerance = tolerance;
        Run run;
        run.code = run_solver(options, [&](const std::string &l) { run.lines.push_back(l); });
        return run;
    }
    // Reads a result of an earlier solve() call with the same model, threads and tolerance; it
    // does not start a run.
    static std::string output(const std::string &model, int threads, const std::string &file, double tolerance = 0)
    {
        return read_file(path(model + "_" + std::to_string(threads) + "_" + std::to_string(tolerance > 0) + "/" + file));
    }

    static QTemporaryDir *dir_;
};

QTemporaryDir *GeneratedHerd::dir_ = nullptr;

// (level, trait) -> solution of a solution file.
std::map<std::pair<std::string, int>, double> solutions(const std::string &text)
{
    std::map<std::pair<std::string, int>, double> out;
    std::istringstream in(text);
    std::string line;
    // The first line holds column titles and is skipped.
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string run, level;
        int trait = 0;
        double value = 0;
        fields >> run >> level >> trait >> value;
        // The level stays text, so it is matched exactly as printed. A repeated pair would
        // overwrite the earlier value.
        out[{level, trait}] = value;
    }
    return out;
}

} // namespace

TEST_F(GeneratedHerd, SolutionFilesAreTheSameBytesForAnyThreadCount)
{
    const std::vector<std::pair<std::string, std::vector<std::string>>> models = {
        {"growth", {"RnSoln_animal.dat", "FixSolutions.dat"}},
        {"litters", {"RnSoln_animal.dat", "RnSoln_pe.dat", "FixSolutions.dat"}},
    };
    for (const auto &[model, files] : models) {
        for (int threads : {1, 3, 8})
            ASSERT_EQ(solve(model, threads).code, 0) << model << " on " << threads << " threads";
        for (const std::string &file : files) {
            const std::string one = output(model, 1, file);
            // Two missing files would both read as empty and compare equal; the size check rules
            // that out.
            EXPECT_GT(one.size(), 1000u) << model << " " << file;
            // Comparing inside EXPECT_TRUE keeps a failure from printing both files in full.
            EXPECT_TRUE(one == output(model, 3, file)) << model << " " << file << ": 1 and 3 threads differ";
            EXPECT_TRUE(one == output(model, 8, file)) << model << " " << file << ": 1 and 8 threads differ";
        }
    }
}

TEST_F(GeneratedHerd, DefaultStopDeliversSolutionsWithinAMillionthOfTheGeneticSd)
{
    struct Case {
        std::string model;
        std::string file;
        std::vector<double> sd; // per trait: of the effect the file holds
    };
    // Square roots of the diagonals in the parameter texts, in trait order.
    const std::vector<Case> cases = {
        {"growth", "RnSoln_animal.dat", {1.5, 6.0, 2.6}},
        {"litters", "RnSoln_animal.dat", {1.0}},
        {"litters", "RnSoln_pe.dat", {0.8}},
    };
    for (const std::string model : {"growth", "litters"}) {
        // Both runs use two threads, so only the stopping rule differs between them.
        const Run by_default = solve(model, 2);
        ASSERT_EQ(by_default.code, 0) << model;
        EXPECT_NE(by_default.lines.back().find("stopped by the change of the solutions"), std::string::npos)
            << by_default.lines.back();
        // The same equations solved to the limits of double precision.
        const Run exact = solve(model, 2, 1e-28);
        ASSERT_EQ(exact.code, 0) << model;
        EXPECT_NE(exact.lines.back().find("stopped by the residual"), std::string::npos) << exact.lines.back();
    }
    for (const Case &c : cases) {
        const auto got = solutions(output(c.model, 2, c.file));
        const auto want = solutions(output(c.model, 2, c.file, 1e-28));
        ASSERT_EQ(got.size(), want.size()) << c.model << " " << c.file;
        double worst = 0;
        // Traits count from 1, the SDs from 0. A difference of 3e-6 is 5e-7 SD for trait 2 (SD 6)
        // and passes, but 2e-6 SD for trait 1 (SD 1.5) and fails. at() throws if the default run
        // lacks a level.
        for (const auto &[key, value] : want)
            worst = std::max(worst, std::abs(got.at(key) - value) / c.sd[static_cast<size_t>(key.second - 1)]);
        EXPECT_LT(worst, 1e-6) << c.model << " " << c.file;
    }
}
