// The `wombat` program end to end: switches, console lines, the solution file, input faults.
#include "solver/parameter_file.h"
#include "solver/solver_run.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

using namespace quellin::solver;

namespace {

const QString FIXTURE = QStringLiteral(QUELLIN_TEST_DATA "/solver/textbook");

// A scratch copy of the eight-animal example.
class RunFolder {
public:
    RunFolder()
    {
        for (const QString &name : QDir(FIXTURE).entryList(QDir::Files))
            QFile::copy(FIXTURE + QLatin1Char('/') + name, path(name));
    }
    QString path(const QString &name) const { return dir_.filePath(name); }
    std::string std_path(const char *name) const { return path(QString::fromUtf8(name)).toStdString(); }
    void write(const char *name, const std::string &text) const
    {
        std::ofstream(std_path(name), std::ios::binary | std::ios::trunc) << text;
    }
    std::string read(const char *name) const
    {
        std::ifstream in(std_path(name), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    QTemporaryDir dir_;
};

} // namespace

TEST(SolverProgram, WritesAnimalSolutionsAndProgressLines)
{
    RunFolder folder;
    QProcess wombat;
    wombat.setWorkingDirectory(folder.path(QString()));
    wombat.setProcessChannelMode(QProcess::MergedChannels);
    wombat.start(QStringLiteral(QUELLIN_BIN_DIR "/wombat"),
                 {QStringLiteral("-c"), QStringLiteral("-v"), QStringLiteral("--solvit")});
    ASSERT_TRUE(wombat.waitForFinished(60000));
    EXPECT_EQ(wombat.exitCode(), 0);
    const QString console = QString::fromUtf8(wombat.readAll());
    bool progress = false;
    for (const QString &line : console.split(QLatin1Char('\n'))) {
        const QString lower = line.toLower();
        // Nothing of a good run may look like a failure on the console.
        EXPECT_FALSE(lower.contains(QStringLiteral("error")) || line.contains(QStringLiteral("***")) ||
                     lower.contains(QStringLiteral("stop ")) || lower.contains(QStringLiteral("warn")))
            << line.toStdString();
        progress = progress || lower.contains(QStringLiteral("pcg"));
    }
    EXPECT_TRUE(progress);

    // Header, then run, animal, trait, solution, inbreeding for animals 1 to 8.
    std::istringstream in(folder.read("RnSoln_animal.dat"));
    std::string header;
    std::getline(in, header);
    EXPECT_FALSE(header.empty());
    const double expected[] = {0.0984445757, -0.0187700991, -0.0410842029, -0.0086631227,
                               -0.1857320995, 0.1768720877, -0.2494585548, 0.1826146879};
    std::string run, line;
    int animal = 0, count = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        int trait = 0;
        double solution = 0, f = -1;
        ASSERT_TRUE(fields >> run >> animal >> trait >> solution >> f) << line;
        EXPECT_EQ(run, "1");
        EXPECT_EQ(animal, count + 1);
        EXPECT_EQ(trait, 1);
        EXPECT_NEAR(solution, expected[count], 1e-8);
        EXPECT_EQ(f, 0.0);
        ++count;
    }
    EXPECT_EQ(count, 8);
}

TEST(SolverProgram, InputFaultsNameTheFileAndLine)
{
    struct Case {
        const char *file;     // replaced (nullptr: removed file given in `text`)
        std::string text;
        const char *message;  // expected in the ERROR line
    };
    const std::string par = RunFolder().read("wombat.par");
    const std::vector<Case> cases = {
        {nullptr, "wombat.par", "parameter file not found or not readable: "},
        {nullptr, "ped.final", "pedigree file not found or not readable: "},
        {nullptr, "data.dat", "data file not found or not readable: "},
        {"data.dat", "4 1 4.5\n5 2\n", "data.dat, line 2: expected 3 fields, found 2"},
        {"data.dat", "4 1 abc\n", "data.dat, line 1: value 'abc' of field 'wwg' is not a number"},
        {"data.dat", "4 1 4.5\n99 1 3\n", "data.dat, line 2: animal 99 is not in the pedigree"},
        {"ped.final", "1 0 0\n2 x 0\n", "ped.final, line 2: 'x' is not an animal number"},
        {"ped.final", "1 0 0\n1 0 0\n", "ped.final, line 2: animal 1 is listed twice"},
        {"wombat.par", par + "FOO 1\n", "wombat.par, line 22: unknown keyword 'FOO'"},
        {"wombat.par", "DATA data.dat\n  FIELDS animal sex wwg\n", "wombat.par, line 2: end of file inside the DATA block"},
        {"wombat.par", par.substr(0, par.find("  40")) + "  -40\nEND\n", "covariance matrix 'residual' is not positive definite"},
        {"wombat.par", par.substr(0, par.find("  FIXED sex")) + "  FIXED herd\n" + par.substr(par.find("  RANDOM")),
         "fixed effect 'herd' is not among the FIELDS"},
    };
    for (const Case &c : cases) {
        RunFolder folder;
        if (c.file)
            folder.write(c.file, c.text);
        else
            QFile::remove(folder.path(QString::fromStdString(c.text)));
        std::vector<std::string> lines;
        RunOptions options;
        options.parameter_file = folder.std_path("wombat.par");
        const int code = run_solver(options, [&](const std::string &l) { lines.push_back(l); });
        EXPECT_EQ(code, 1) << c.message;
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back().rfind("ERROR: ", 0), 0u) << lines.back();
        EXPECT_NE(lines.back().find(c.message), std::string::npos) << lines.back();
        if (!c.file) {
            EXPECT_NE(lines.back().find(c.text), std::string::npos) << lines.back();
        }
        EXPECT_FALSE(QFile::exists(folder.path(QStringLiteral("RnSoln_animal.dat"))));
    }
}

TEST(SolverTemplates, DescribeTheRunFolderDataFiles)
{
    struct Case {
        const char *file;
        const char *data;
        size_t fields;
        int traits;
    };
    const Case cases[] = {{"growth.par", "data_p.final", 6, 3},
                          {"nba_rep.par", "data_r_rep.final", 7, 1},
                          {"std_rep.par", "data_std_rep.final", 7, 1}};
    for (const Case &c : cases) {
        const ModelSpec spec =
            read_parameter_file(std::string(QUELLIN_SOURCE_DIR "/solver/templates/") + c.file);
        EXPECT_EQ(spec.data_file, c.data);
        EXPECT_EQ(spec.pedigree_file, "ped.final");
        EXPECT_EQ(spec.fields.size(), c.fields);
        EXPECT_EQ(spec.trait_count(), c.traits);
        EXPECT_EQ(spec.fields[1], "animal");
        EXPECT_EQ(spec.random.at(0).field, "animal");
        EXPECT_EQ(spec.tolerance, 1e-12);
    }
}

TEST(SolverTemplates, GrowthRunReadsTheStackedDataForm)
{
    // Lines as the growth preparation writes them: a missing value, an empty contemporary
    // group (two blanks in a row) and a second record of animal 3.
    RunFolder folder;
    QFile::remove(folder.path(QStringLiteral("wombat.par")));
    QFile::copy(QStringLiteral(QUELLIN_SOURCE_DIR "/solver/templates/growth.par"), folder.path(QStringLiteral("wombat.par")));
    folder.write("ped.final", "1 0 0\n2 0 0\n3 1 2\n4 1 2\n");
    folder.write("data_p.final",
                 "1 3 4 1 202310 12.5\n2 3 4 1 202310 151\n3 3 4 1 202310 -123456789\n"
                 "1 3 4 1 202311 11\n2 3 4 1 202311 149.5\n3 3 4 1 202311 44\n"
                 "1 4 4 2  13.1\n2 4 4 2  160\n3 4 4 2  47.25\n");
    std::vector<std::string> lines;
    RunOptions options;
    options.parameter_file = folder.std_path("wombat.par");
    ASSERT_EQ(run_solver(options, [&](const std::string &l) { lines.push_back(l); }), 0) << lines.back();
    std::istringstream in(folder.read("RnSoln_animal.dat"));
    std::string line;
    std::getline(in, line);
    int count = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        int run = 0, animal = 0, trait = 0;
        ASSERT_TRUE(fields >> run >> animal >> trait) << line;
        EXPECT_EQ(animal, count / 3 + 1);
        EXPECT_EQ(trait, count % 3 + 1);
        ++count;
    }
    EXPECT_EQ(count, 12);
}

TEST(SolverProgram, AncestryLoopLinksAreDroppedWithAWarning)
{
    // Animal 4 names 5 as its sire, numbered after it: the run goes on with that sire unknown.
    RunFolder folder;
    folder.write("ped.final", "1 0 0\n2 0 0\n3 0 0\n4 5 0\n5 3 2\n6 1 2\n7 4 5\n8 3 6\n");
    std::vector<std::string> lines;
    RunOptions options;
    options.parameter_file = folder.std_path("wombat.par");
    ASSERT_EQ(run_solver(options, [&](const std::string &l) { lines.push_back(l); }), 0);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string &l) {
        return l.find("WARNING: 1 parent link(s)") != std::string::npos;
    }));
    EXPECT_TRUE(QFile::exists(folder.path(QStringLiteral("RnSoln_animal.dat"))));
}
