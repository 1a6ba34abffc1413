// The `wombat` program end to end: switches, console lines, the solution file, input faults.
#include "solver/data_set.h"
#include "solver/parameter_file.h"
#include "solver/pedigree.h"
#include "solver/run_record.h"
#include "solver/solver_error.h"
#include "solver/text_fields.h"
#include "solver/solver_run.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <vector>

using namespace quellin::solver;

namespace {

// The macro has to be a string literal, because it is joined to the rest of the path at compile
// time.
const QString FIXTURE = QStringLiteral(QUELLIN_TEST_DATA "/solver/textbook");

// A scratch copy of the eight-animal example.
class RunFolder {
public:
    // Each object has its own temporary directory, so a test can overwrite or delete inputs
    // without touching the fixture or another test. Only plain files are copied, not
    // subdirectories.
    RunFolder()
    {
        for (const QString &name : QDir(FIXTURE).entryList(QDir::Files))
            QFile::copy(FIXTURE + QLatin1Char('/') + name, path(name));
    }
    // An empty name gives the folder itself, which the tests use as the working directory of the
    // program.
    QString path(const QString &name) const { return dir_.filePath(name); }
    std::string std_path(const char *name) const { return path(QString::fromUtf8(name)).toStdString(); }
    // Replaces the whole file. Binary mode and the string's own length let NUL bytes and CR line
    // ends reach the file unchanged, and the temporary stream is closed by the end of the
    // statement, before a run reads the file.
    void write(const char *name, const std::string &text) const
    {
        std::ofstream(std_path(name), std::ios::binary | std::ios::trunc) << text;
    }
    // A file that does not exist reads as an empty string. Tests that compare outputs therefore
    // check for emptiness as well, or two absent files would count as equal.
    std::string read(const char *name) const
    {
        std::ifstream in(std_path(name), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    // Deletes the directory with the object and cannot be copied, so a RunFolder cannot be copied
    // either.
    QTemporaryDir dir_;
};

} // namespace

TEST(SolverProgram, WritesAnimalSolutionsAndProgressLines)
{
    RunFolder folder;
    QProcess wombat;
    wombat.setWorkingDirectory(folder.path(QString()));
    // Error output is merged into the same text, so the search for failure words covers both
    // channels.
    wombat.setProcessChannelMode(QProcess::MergedChannels);
    wombat.start(QStringLiteral(QUELLIN_BIN_DIR "/wombat"),
                 {QStringLiteral("-c"), QStringLiteral("-v"), QStringLiteral("--solvit")});
    ASSERT_TRUE(wombat.waitForFinished(60000));
    EXPECT_EQ(wombat.exitCode(), 0);
    const QString console = QString::fromUtf8(wombat.readAll());
    bool progress = false;
    // The words are looked for in lower case, in each line. "stop " has a trailing blank, so that
    // a word such as "stopped" does not count as a failure.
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
        // The chained extraction fails if any of the five fields is absent or of the wrong type,
        // so a short line ends the test here.
        ASSERT_TRUE(fields >> run >> animal >> trait >> solution >> f) << line;
        EXPECT_EQ(run, "1");
        // Animals must appear in ascending order without gaps, because the expected values are
        // looked up by position.
        EXPECT_EQ(animal, count + 1);
        EXPECT_EQ(trait, 1);
        EXPECT_NEAR(solution, expected[count], 1e-8);
        // Exact zero: none of the eight animals is inbred.
        EXPECT_EQ(f, 0.0);
        ++count;
    }
    EXPECT_EQ(count, 8);

    // Without --solvit the components are estimated first, then the equations solved with them.
    QFile::remove(folder.path(QStringLiteral("RnSoln_animal.dat")));
    // The file must not be there yet, or its presence after the second run would prove nothing.
    // The solution file was removed above for the same reason.
    EXPECT_FALSE(QFile::exists(folder.path(QStringLiteral("estimates.par"))));
    // The same QProcess is started again and keeps its working directory and merged channels;
    // leaving out --solvit is what brings in the estimation.
    wombat.start(QStringLiteral(QUELLIN_BIN_DIR "/wombat"), {QStringLiteral("-v")});
    ASSERT_TRUE(wombat.waitForFinished(60000));
    EXPECT_EQ(wombat.exitCode(), 0);
    EXPECT_TRUE(QString::fromUtf8(wombat.readAll()).contains(QStringLiteral("REML iterations converged")));
    EXPECT_TRUE(QFile::exists(folder.path(QStringLiteral("estimates.par"))));
    EXPECT_TRUE(QFile::exists(folder.path(QStringLiteral("RnSoln_animal.dat"))));
}

TEST(SolverProgram, InputFaultsNameTheFileAndLine)
{
    struct Case {
        std::vector<std::pair<const char *, std::string>> files; // replaced contents
        const char *removed;  // file removed, or nullptr
        const char *message;  // expected in the ERROR line
    };
    // The temporary folder lives only for this statement; par is a copy of the text and outlives
    // it.
    const std::string par = RunFolder().read("wombat.par");
    // Changes the first occurrence in a copy of par. The searched text must occur in the fixture:
    // find would otherwise return npos and replace would throw std::out_of_range.
    auto replace = [&par](const std::string &from, const std::string &to) {
        std::string text = par;
        return text.replace(text.find(from), from.size(), to);
    };
    // Two traits in the stacked form, for the trait-number check.
    const std::string two_traits = "PEDIGREE ped.final\nDATA data.dat\nFIELDS tn animal wwg\nTRAITNUMBER tn\n"
                                   "TRAITS a b\nRESPONSE wwg\nANIMAL animal\nCOVARIANCE animal 20 5\n  20\n"
                                   "COVARIANCE residual 40\n 10 40\n";
    const std::vector<Case> cases = {
        {{}, "wombat.par", "parameter file not found or not readable: "},
        {{}, "ped.final", "pedigree file not found or not readable: "},
        {{}, "data.dat", "data file not found or not readable: "},
        {{{"wombat.par", par + "FOO 1\n"}}, nullptr, "wombat.par, line 12: unknown keyword 'FOO'"},
        // Bytes a message cannot show (NUL among them) are escaped, never cut it short.
        {{{"wombat.par", par + std::string("FO\0O\x01\xff\xc3\xa9 1\n", 11)}}, nullptr,
         "wombat.par, line 12: unknown keyword 'FO\\x00O\\x01\\xFF\xc3\xa9'"},
        {{{"data.dat", std::string("4 1 a\0b\n", 8)}}, nullptr,
         "data.dat, line 1: value 'a\\x00b' of field 'wwg' is not a number"},
        {{{"wombat.par", replace("FIXED sex", "fixed herd")}}, nullptr, "wombat.par, line 6: unknown field 'herd'"},
        {{{"wombat.par", replace("  40", "  4O")}}, nullptr, "wombat.par, line 10: bad number '4O'"},
        {{{"wombat.par", replace("  40", "  -40")}}, nullptr,
         "wombat.par, line 9: covariance matrix 'residual' is not positive definite"},
        {{{"wombat.par", replace("animal 20", "animal 20 1")}}, nullptr,
         "wombat.par, line 8: covariance matrix 'animal' needs 1 number (lower triangle of 1 trait), found 2"},
        {{{"wombat.par", replace("COVARIANCE animal 20", "COVARIANCE pe 20")}}, nullptr,
         "wombat.par, line 8: COVARIANCE 'pe' names no effect"},
        {{{"wombat.par", two_traits}, {"data.dat", "1 4 4.5\n2 4 3\n3 5 2.9\n"}}, nullptr,
         "data.dat, line 3: trait number 3 is out of range"},
        {{{"data.dat", "4 1 4.5\n5 2\n"}}, nullptr, "data.dat, line 2: expected 3 fields, found 2"},
        {{{"data.dat", "4 1 abc\n"}}, nullptr, "data.dat, line 1: value 'abc' of field 'wwg' is not a number"},
        {{{"data.dat", "4 1 4.5\n99 1 3\n"}}, nullptr, "data.dat, line 2: animal 99 is not in the pedigree"},
        {{{"ped.final", "1 0 0\n2 x 0\n"}}, nullptr, "ped.final, line 2: 'x' is not an animal number"},
        {{{"ped.final", "1 0 0\n1 0 0\n"}}, nullptr, "ped.final, line 2: animal 1 is listed twice"},
        // Nothing to estimate from: refused, never all-zero solutions.
        {{{"data.dat", ""}}, nullptr, "data.dat: no observations (0 data lines, 0 missing values)"},
        {{{"data.dat", "4 1 -123456789\n5 2 -123456789\n"}}, nullptr,
         "data.dat: no observations (2 data lines, 2 missing values)"},
        {{{"wombat.par", two_traits}, {"data.dat", "1 4 4.5\n1 5 3\n2 6 -123456789\n"}}, nullptr,
         "data.dat: no observations of trait 2 (b) that the model names"},
        // Genotypes: their statements, their files.
        {{{"wombat.par", par + "GENOTYPES g.txt\n"}}, nullptr, "genotype file not found or not readable: "},
        {{{"wombat.par", par + "GENOMIC BLEND 0.1\n"}}, nullptr, "wombat.par, line 12: GENOMIC needs GENOTYPES"},
        {{{"wombat.par", par + "GENOTYPES g.txt\nGENOMIC TUNE ON BLEND 2\n"}}, nullptr,
         "wombat.par, line 13: BLEND must lie between 0 and 1"},
        {{{"wombat.par", par + "GENOTYPES g.txt\nGENOMIC MAF\n"}}, nullptr, "wombat.par, line 13: GENOMIC needs a value"},
        {{{"wombat.par", par + "GENOTYPES g.txt\nGENOMIC SNPCALL 0.8 FOO 1\n"}}, nullptr,
         "wombat.par, line 13: unknown GENOMIC setting 'FOO'"},
        {{{"wombat.par", par + "GENOTYPES g.txt SNPS m.txt\n"}}, nullptr,
         "wombat.par, line 12: unexpected 'SNPS' after GENOTYPES file (MAP file may follow)"},
        {{{"wombat.par", replace("ANIMAL animal", "RANDOM animal") + "GENOTYPES g.txt\n"}}, nullptr,
         "wombat.par, line 12: GENOTYPES needs the ANIMAL effect"},
        {{{"wombat.par", par + "GENOTYPES g.txt\n"}, {"g.txt", "4 012\n99 012\n"}}, nullptr,
         "g.txt, line 2: animal '99' is not in the pedigree"},
        {{{"wombat.par", par + "GENOTYPES g.txt MAP m.txt\n"}, {"g.txt", "4 012\n5 210\n"}, {"m.txt", "a 1 1\n"}},
         nullptr, "m.txt: 1 SNPs, but the genotype file has 3 codes per animal"},
    };
    for (const Case &c : cases) {
        // A new folder per case keeps the damage of one case out of the next.
        RunFolder folder;
        for (const auto &[file, text] : c.files)
            folder.write(file, text);
        if (c.removed)
            QFile::remove(folder.path(QString::fromUtf8(c.removed)));
        std::vector<std::string> lines;
        RunOptions options;
        options.parameter_file = folder.std_path("wombat.par");
        // Runs inside the test process rather than as a program, so the exit code and each message
        // line can be read directly.
        const int code = run_solver(options, [&](const std::string &l) { lines.push_back(l); });
        EXPECT_EQ(code, 1) << c.message;
        // Must stop the test, since back() on an empty vector is undefined.
        ASSERT_FALSE(lines.empty());
        // rfind with start position 0 can only match at the beginning, so this tests the prefix.
        EXPECT_EQ(lines.back().rfind("ERROR: ", 0), 0u) << lines.back();
        EXPECT_NE(lines.back().find(c.message), std::string::npos) << lines.back();
        // The expected text for an absent file ends before the path, so the file's name is checked
        // on its own.
        if (c.removed) {
            EXPECT_NE(lines.back().find(c.removed), std::string::npos) << lines.back();
        }
        // A refused input must leave no solutions that a later step could take for a result.
        EXPECT_FALSE(QFile::exists(folder.path(QStringLiteral("RnSoln_animal.dat"))));
    }
}

TEST(SolverRunRecord, DigestIsSizeAndBlake2b256)
{
    RunFolder folder;
    folder.write("abc.txt", "abc");
    // The published BLAKE2b-256 test vector of "abc".
    EXPECT_EQ(file_digest(folder.std_path("abc.txt")),
              "3 bddd813c634239723171ef3fee98579b94964e3bb1cb3e427262c8c068d52319");
}

// The record is written last and names, by content, what the run read and wrote and how it
// ended; a run that fails leaves none, not even an earlier run's.
TEST(SolverRunRecord, NamesInputsOutputsAndTheEnd)
{
    struct Case {
        const char *name;
        std::string par_suffix; // appended to wombat.par (a SOLVER statement replaces the fixture's)
        int threads;
        int exit_code;
        const char *ended;
    };
    // Running out of iterations is an outcome with its own exit code 3, apart from the 1 of an
    // input fault: the record is still written and says how the run ended.
    const Case cases[] = {
        {"converged, one thread", "", 1, 0, "ended converged"},
        {"converged, three threads", "", 3, 0, "ended converged"},
        {"iterations run out", "SOLVER MAXITER 2\n", 1, 3, "ended not-converged"},
    };
    std::string converged_record;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RunFolder folder;
        std::string par = folder.read("wombat.par");
        // Cuts the text from the SOLVER statement to the end and adds the suffix, so the first two
        // cases run with the default stopping rule. Had the text no such statement, find would
        // return npos and substr would keep all of it.
        par = par.substr(0, par.find("SOLVER")) + c.par_suffix;
        folder.write("wombat.par", par);
        // The record repeats the last two fields of this line as "pedigree-set 17 00ff" and leaves
        // out the leading name.
        folder.write("pedigree.stamp", "ped.rcd 17 00ff\n");
        RunOptions options;
        options.parameter_file = folder.std_path("wombat.par");
        options.threads = c.threads;
        options.program = "wombat 9.9";
        std::vector<std::string> lines;
        ASSERT_EQ(run_solver(options, [&](const std::string &l) { lines.push_back(l); }), c.exit_code) << lines.back();
        const std::string record = folder.read("run.record");
        // Digests are computed from the files as they are after the run, so the record has to
        // describe the content the run really read and wrote.
        auto digest = [&](const char *name) { return file_digest(folder.std_path(name)); };
        // The fixed beginning of the record, in its order: format, program, kind of run, inputs,
        // pedigree set, ending. The criterion line holds computed numbers and is searched for
        // separately below.
        const std::string want = std::string("quellin-run-record 1\nprogram wombat 9.9\nrun solve\n") +
            "input parameters " + digest("wombat.par") + " wombat.par\n" + "input data " + digest("data.dat") +
            " data.dat\n" + "input pedigree " + digest("ped.final") + " ped.final\n" + "pedigree-set 17 00ff\n" +
            c.ended + "\n";
        EXPECT_EQ(record.substr(0, want.size()), want);
        const std::string outputs = std::string("output ") + digest("RnSoln_animal.dat") + " RnSoln_animal.dat\n" +
            "output " + digest("FixSolutions.dat") + " FixSolutions.dat\n";
        // Needed before the subtraction: with a record shorter than the expected ending, the
        // unsigned difference would wrap and substr would throw.
        ASSERT_GE(record.size(), outputs.size());
        // The output lines have to be the very last ones, with nothing after them.
        EXPECT_EQ(record.substr(record.size() - outputs.size()), outputs);
        EXPECT_NE(record.find(c.exit_code == 0 ? "\ncriterion PCG stopped by the change of the solutions: "
                                              : "\ncriterion PCG largest change "),
                  std::string::npos)
            << record;
        // The same bytes whatever the thread count.
        if (c.exit_code == 0) {
            // The first converged case stores its record and the three-thread case is compared
            // with it. They ran in different temporary folders, so equality also means that the
            // record holds no folder path or thread count.
            if (converged_record.empty())
                converged_record = record;
            EXPECT_EQ(record, converged_record);
        }

        // A later run that fails takes the record with it.
        folder.write("data.dat", "4 1 x\n");
        // Uses the same folder and options, with data that cannot be parsed. The record of the
        // successful run is still there at the start, and must be gone afterwards even though this
        // run got no further than reading.
        EXPECT_EQ(run_solver(options, [](const std::string &) {}), 1);
        EXPECT_FALSE(QFile::exists(folder.path(QStringLiteral("run.record"))));
    }
}

TEST(SolverProgram, CrLfAndCrLineEndsReadLikeLf)
{
    // Works on text with LF line ends: each LF is replaced and other characters are copied.
    auto with_eol = [](std::string text, const std::string &eol) {
        std::string out;
        for (const char ch : text)
            out += ch == '\n' ? eol : std::string(1, ch);
        return out;
    };
    // Returns the exit code and hands back the last message, which on failure is the error line.
    auto solve = [](const RunFolder &folder, std::string *last_line) {
        std::vector<std::string> lines;
        RunOptions options;
        options.parameter_file = folder.std_path("wombat.par");
        const int code = run_solver(options, [&](const std::string &l) { lines.push_back(l); });
        *last_line = lines.empty() ? std::string() : lines.back();
        return code;
    };
    std::string line;
    RunFolder lf;
    ASSERT_EQ(solve(lf, &line), 0) << line;
    // The LF run is the baseline; the other forms must give exactly these bytes, not just close
    // numbers.
    const std::string expected = lf.read("RnSoln_animal.dat");
    // A fault on line 3 of the data is reported at line 3 in every form.
    const std::string bad_data = "4 1 4.5\n5 2 3\n6 1 x\n";
    for (const char *eol : {"\r\n", "\r"}) {
        RunFolder folder;
        // All three inputs are converted, so that each of the readers has to cope with the line
        // ends.
        for (const char *name : {"wombat.par", "ped.final", "data.dat"})
            folder.write(name, with_eol(folder.read(name), eol));
        ASSERT_EQ(solve(folder, &line), 0) << line;
        // eol[1] is the terminating zero for a lone CR and LF for the pair, which picks the name
        // shown on failure.
        EXPECT_EQ(folder.read("RnSoln_animal.dat"), expected) << (eol[1] ? "CR LF" : "CR");

        folder.write("data.dat", with_eol(bad_data, eol));
        EXPECT_EQ(solve(folder, &line), 1);
        EXPECT_NE(line.find("data.dat, line 3: value 'x' of field 'wwg' is not a number"), std::string::npos) << line;
    }
}

TEST(SolverTemplates, DescribeTheRunFolderDataFilesWithTheSimulatedCovariances)
{
    // Data file layouts: growth tn, animal, brd, sex, y_w, value; litters tn, animal, brd,
    // parity, y_m, animal again (permanent environment), value. Covariances: the simulated
    // herd's SDs and correlations.
    auto cov = [](double sd1, double sd2, double r) { return r * sd1 * sd2; };
    // Column numbers count from 0, as field_index does, and the data file names are those the
    // template must contain. An empty pe list goes with pe_column -1.
    struct Case {
        const char *file;
        const char *data;
        size_t fields;
        int trait_column; // -1: univariate
        std::vector<int> fixed_columns;
        int pe_column;    // -1: none
        std::vector<double> g, pe, r; // lower triangles
    };
    // Each triangle is listed row by row, with variances at the row ends. For growth, the first
    // genetic row is 1.5 * 1.5 = 2.25 and the second starts with the covariance -0.2 * 1.5 * 6 =
    // -1.8, followed by 6 * 6 = 36.
    const Case cases[] = {
        {"growth.par", "data_p.final", 6, 0, {2, 3, 4}, -1,
         {2.25, cov(1.5, 6, -0.2), 36, cov(1.5, 2.6, -0.3), cov(6, 2.6, -0.1), 6.76}, {},
         {2.89, cov(1.7, 8, -0.1), 64, cov(1.7, 3, -0.2), cov(8, 3, -0.05), 9}},
        {"nba_rep.par", "data_r_rep.final", 7, -1, {2, 3, 4}, 5, {1.0}, {0.64}, {6.76}},
        {"std_rep.par", "data_std_rep.final", 7, -1, {2, 3, 4}, 5, {0.0004}, {0.0004}, {0.0036}},
    };
    // Walks the lower triangle in step with the list. A matrix larger than expected makes at()
    // throw, and a smaller one leaves k short of the list's size, so a wrong dimension cannot pass
    // unnoticed.
    auto expect_lower = [](const Eigen::MatrixXd &m, const std::vector<double> &want, const char *what) {
        size_t k = 0;
        for (Eigen::Index i = 0; i < m.rows(); ++i)
            for (Eigen::Index j = 0; j <= i; ++j)
                EXPECT_NEAR(m(i, j), want.at(k++), 1e-12) << what << " " << i << "," << j;
        EXPECT_EQ(k, want.size()) << what;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const ModelDefinition definition = read_parameter_file(std::string(QUELLIN_SOURCE_DIR "/solver/templates/") + c.file);
        EXPECT_EQ(definition.data_file, c.data);
        EXPECT_EQ(definition.pedigree_file, "ped.final");
        EXPECT_EQ(definition.fields.size(), c.fields);
        // The observed value is the last field in each layout.
        EXPECT_EQ(definition.field_index(definition.response_field), static_cast<int>(c.fields) - 1);
        // Univariate templates have no trait field, so -1 is used instead of looking up an empty
        // name.
        EXPECT_EQ(definition.trait_field.empty() ? -1 : definition.field_index(definition.trait_field), c.trait_column);
        // Stops on a wrong count, because the loop below indexes fixed_columns by the template's
        // effects.
        ASSERT_EQ(definition.fixed.size(), c.fixed_columns.size());
        for (size_t f = 0; f < definition.fixed.size(); ++f)
            EXPECT_EQ(definition.field_index(definition.fixed[f].field), c.fixed_columns[f]);
        // The animal effect comes first and the permanent environment, if there is one, second;
        // the checks below index random by that order.
        ASSERT_EQ(definition.random.size(), c.pe_column < 0 ? 1u : 2u);
        EXPECT_EQ(definition.random[0].kind, RandomKind::Nrm);
        EXPECT_EQ(definition.random[0].name, "animal"); // RnSoln_animal.dat
        EXPECT_EQ(definition.field_index(definition.random[0].field), 1);
        expect_lower(definition.random[0].covariance, c.g, "genetic");
        expect_lower(definition.residual, c.r, "residual");
        if (c.pe_column >= 0) {
            EXPECT_EQ(definition.field_index(definition.random[1].field), c.pe_column);
            expect_lower(definition.random[1].covariance, c.pe, "permanent environment");
        }
        // Left to the default stopping rule, which delivers the printed precision.
        EXPECT_EQ(definition.tolerance, 0.0);
    }
}

TEST(SolverTemplates, GrowthRunReadsTheStackedDataForm)
{
    // Lines as the growth preparation writes them: a missing value, an empty contemporary
    // group (two blanks in a row) and a second record of animal 3.
    RunFolder folder;
    // QFile::copy does not overwrite an existing file, so the fixture's copy has to go first or
    // the test would run the wrong model.
    QFile::remove(folder.path(QStringLiteral("wombat.par")));
    QFile::copy(QStringLiteral(QUELLIN_SOURCE_DIR "/solver/templates/growth.par"), folder.path(QStringLiteral("wombat.par")));
    folder.write("ped.final", "1 0 0\n2 0 0\n3 1 2\n4 1 2\n");
    // Each line starts with its trait number. Only animals 3 and 4 have records, while 1 and 2 are
    // known through the pedigree alone, yet solutions are expected for them too.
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
    // Four animals times three traits, with or without records.
    EXPECT_EQ(count, 12);
}

TEST(SolverProgram, AncestryLoopLinksAreDroppedWithAWarning)
{
    // Animal 4 names 5 as its sire, numbered after it: the run goes on with that sire unknown.
    RunFolder folder;
    // Parent 5 of animal 4 is the only one numbered after its offspring, so exactly one link is
    // expected to be dropped.
    folder.write("ped.final", "1 0 0\n2 0 0\n3 0 0\n4 5 0\n5 3 2\n6 1 2\n7 4 5\n8 3 6\n");
    std::vector<std::string> lines;
    RunOptions options;
    options.parameter_file = folder.std_path("wombat.par");
    // The exit code stays 0: the dropped link is worth a warning but does not stop the run.
    ASSERT_EQ(run_solver(options, [&](const std::string &l) { lines.push_back(l); }), 0);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string &l) {
        return l.find("WARNING: 1 parent link(s)") != std::string::npos;
    }));
    EXPECT_TRUE(QFile::exists(folder.path(QStringLiteral("RnSoln_animal.dat"))));
}

TEST(SolverProgram, RandomEffectLevelsWithoutObservationsAreLeftOut)
{
    // Sow 5's only litter has no value: no permanent-environment solution for her, while
    // every animal of the pedigree keeps its breeding value.
    RunFolder folder;
    // The pe field holds text codes such as s4, so its levels come from the data, whereas animals
    // come from the pedigree.
    folder.write("wombat.par", "PEDIGREE ped.final\nDATA data.dat\nFIELDS animal sex pe wwg\nRESPONSE wwg\n"
                               "FIXED sex\nANIMAL animal\nRANDOM pe\nCOVARIANCE animal 20\nCOVARIANCE pe 10\n"
                               "COVARIANCE residual 40\n");
    // s5 occurs only with a missing value. s7 has one missing and one valid value, which is enough
    // to keep its level.
    folder.write("data.dat", "4 1 s4 4.5\n4 1 s4 4.0\n5 2 s5 -123456789\n6 2 s6 3.9\n7 1 s7 -123456789\n"
                             "7 1 s7 3.0\n8 1 s8 5.0\n");
    std::vector<std::string> lines;
    RunOptions options;
    options.parameter_file = folder.std_path("wombat.par");
    ASSERT_EQ(run_solver(options, [&](const std::string &l) { lines.push_back(l); }), 0) << lines.back();
    std::vector<std::string> levels;
    std::istringstream pe(folder.read("RnSoln_pe.dat"));
    std::string line;
    // Skips the header so that levels holds data lines only.
    std::getline(pe, line);
    while (std::getline(pe, line)) {
        std::istringstream fields(line);
        std::string run, level;
        fields >> run >> level;
        levels.push_back(level);
    }
    EXPECT_EQ(levels, (std::vector<std::string>{"s4", "s6", "s7", "s8"}));
    const std::string animals = folder.read("RnSoln_animal.dat");
    // Nine line ends show that animals 1 to 3, which have no data lines, and animal 5, whose only
    // value is missing, are all in the file.
    EXPECT_EQ(std::count(animals.begin(), animals.end(), '\n'), 9); // header and animals 1 to 8
}

TEST(SolverProgram, RemlOutputsAreTheSameBytesWhateverBlasTheCallerChose)
{
    // A herd big enough that the factor has dense blocks the BLAS kernels work on: six
    // generations of 400 animals, 20 sires each, one record per animal in 8 contemporary
    // groups. Fixed pseudo-random numbers, so every run reads the same files.
    std::uint64_t state = 20261218;
    // Adding 1 to the 53-bit number keeps zero out, so the logarithm in normal() is always finite.
    auto uniform = [&] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return double((state >> 11) + 1) / 9007199254740993.0;
    };
    // Box-Muller transform: two uniform draws give one standard normal value, and the sine partner
    // is not used.
    auto normal = [&] { return std::sqrt(-2 * std::log(uniform())) * std::cos(6.283185307179586 * uniform()); };
    const int per_generation = 400;
    std::vector<double> breeding_value;
    std::ostringstream ped, data;
    for (int g = 0; g < 6; ++g)
        for (int i = 0; i < per_generation; ++i) {
            const int id = int(breeding_value.size()) + 1;
            int sire = 0, dam = 0;
            // Founders have a genetic standard deviation of 2, a variance of 4. For later
            // generations this value is replaced below.
            double a = 2.0 * normal();
            if (g > 0) {
                // The first animal of the preceding generation: for g = 2 it is 401, so sires come
                // from the 20 animals starting at 401 and dams from the others up to 800.
                const int first = (g - 1) * per_generation + 1;
                sire = first + int(uniform() * 20);
                dam = first + 20 + int(uniform() * (per_generation - 20));
                // The mean of the parents plus a random Mendelian part of variance 2. For
                // unrelated parents the variance stays 4 / 4 + 4 / 4 + 2 = 4 from one generation
                // to the next.
                a = 0.5 * (breeding_value[sire - 1] + breeding_value[dam - 1]) + std::sqrt(2.0) * normal();
            }
            // Must be appended in order of the ids: the id is taken from the size of this vector,
            // and offspring find a parent's value at its id minus 1.
            breeding_value.push_back(a);
            ped << id << ' ' << sire << ' ' << dam << '\n';
            // Consecutive ids fall into different groups (id 1 in group 8, id 2 in group 7), so
            // each group holds animals of all generations.
            const int group = 1 + (id * 7) % 8;
            data << id << ' ' << group << ' ' << 10 + group + a + 3.0 * normal() << '\n';
        }
    RunFolder folder;
    folder.write("ped.final", ped.str());
    folder.write("data.dat", data.str());
    // The starting variances 3 and 8 differ from the simulated 4 and 9, so the estimation has to
    // move away from its start.
    folder.write("wombat.par", "PEDIGREE ped.final\nDATA data.dat\nFIELDS animal cg y\nRESPONSE y\n"
                               "FIXED cg\nANIMAL animal\nCOVARIANCE animal 3\nCOVARIANCE residual\n  8\n");

    const char *outputs[] = {"estimates.par", "reml_history.dat", "RnSoln_animal.dat", "RnSoln_animal_rel.dat",
                             "FixSolutions.dat"};
    struct Run {
        int exit_code;
        QString console;
        std::vector<std::string> files;
    };
    // Runs the program in the shared folder with one environment variable changed, for the child
    // process only, and returns its exit code, console text and output files. The inputs are the
    // same files for each call.
    auto run = [&](const QString &variable, const QString &value) {
        QProcess wombat;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(variable, value);
        // A sanitizer build insists on its runtime coming first; a preloaded library is the
        // point of one case here.
        if (variable == QStringLiteral("LD_PRELOAD"))
            env.insert(QStringLiteral("ASAN_OPTIONS"),
                       env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":verify_asan_link_order=0"));
        wombat.setProcessEnvironment(env);
        wombat.setWorkingDirectory(folder.path(QString()));
        wombat.setProcessChannelMode(QProcess::MergedChannels);
        // Without this, a run that wrote nothing would be judged by the files of the run before
        // it.
        for (const char *name : outputs)
            QFile::remove(folder.path(QString::fromUtf8(name)));
        // No switches, so the components are estimated before the equations are solved.
        wombat.start(QStringLiteral(QUELLIN_BIN_DIR "/wombat"), QStringList());
        // Five minutes, because REML on 2400 animals takes far longer than the textbook example,
        // above all in a sanitizer build.
        EXPECT_TRUE(wombat.waitForFinished(300000));
        Run result{wombat.exitCode(), QString::fromUtf8(wombat.readAll()), {}};
        // Keeps the order of outputs, so files[i] belongs to outputs[i]; a file that was not
        // written is stored as an empty string.
        for (const char *name : outputs)
            result.files.push_back(folder.read(name));
        return result;
    };
    // Kernels for SSSE3 and for SSE4.2 (every machine that runs the tests has both), and the
    // reference BLAS that a system can select as its libblas.so.3 in place of OpenBLAS.
    const QString reference_blas = QStringLiteral("/usr/lib/x86_64-linux-gnu/blas");
    // The dynamic loader skips a directory that does not exist without failing, and the runs below
    // would then compare the usual BLAS with itself.
    ASSERT_TRUE(QFile::exists(reference_blas + QStringLiteral("/libblas.so.3")));
    const Run first = run(QStringLiteral("OPENBLAS_CORETYPE"), QStringLiteral("Core2"));
    ASSERT_EQ(first.exit_code, 0) << first.console.toStdString();
    // Empty files would compare equal in the loop below, so the baseline has to contain something.
    for (std::size_t i = 0; i < first.files.size(); ++i)
        EXPECT_FALSE(first.files[i].empty()) << outputs[i];
    const std::pair<QString, QString> others[] = {
        {QStringLiteral("OPENBLAS_CORETYPE"), QStringLiteral("Nehalem")},
        {QStringLiteral("LD_LIBRARY_PATH"), reference_blas + QStringLiteral(":/usr/lib/x86_64-linux-gnu/lapack")},
    };
    for (const auto &[variable, value] : others) {
        const Run other = run(variable, value);
        EXPECT_EQ(other.exit_code, 0) << other.console.toStdString();
        // Compared as a truth value rather than with EXPECT_EQ, so a failure names the file and
        // does not print both files in full.
        for (std::size_t i = 0; i < other.files.size(); ++i)
            EXPECT_TRUE(other.files[i] == first.files[i])
                << outputs[i] << " differs with " << variable.toStdString() << '=' << value.toStdString();
    }

    // A BLAS forced ahead of OpenBLAS would change the numbers: refused, nothing written.
    const Run preloaded = run(QStringLiteral("LD_PRELOAD"), reference_blas + QStringLiteral("/libblas.so.3"));
    EXPECT_EQ(preloaded.exit_code, 1);
    // The error has to open the console text, which means that the check comes before the program
    // reports any progress.
    EXPECT_TRUE(preloaded.console.startsWith(QStringLiteral("ERROR: "))) << preloaded.console.toStdString();
    // run() removed the earlier outputs, so an empty string here means that this run left no
    // content.
    for (const std::string &file : preloaded.files)
        EXPECT_TRUE(file.empty());
}

TEST(SolverReading, FilesReadInBlocksOfAnySizeGiveTheSameModelAndTheFirstFault)
{
    // Two traits in the stacked form, text codes whose numbering follows their first
    // appearance, an identity effect, missing values, blank lines, a byte-order mark and
    // every kind of line end: small blocks cut through all of it.
    std::istringstream par("PEDIGREE ped.final\nDATA data.dat\nFIELDS tn animal herd pe value\nTRAITNUMBER tn\n"
                           "MISSING -9\nTRAITS a b\nRESPONSE value\nFIXED herd\nANIMAL animal\nRANDOM pe\n"
                           "COVARIANCE animal\n 2\n 1 3\nCOVARIANCE pe\n 1\n 0 1\nCOVARIANCE residual\n 4\n 1 5\n");
    const ModelDefinition definition = parse_parameter_file(par, "wombat.par");
    const char *ends[] = {"\n", "\r\n", "\r"};
    std::string ped_text = "\xEF\xBB\xBF";
    // Animals 1 to 4 have no parents. The remainders keep the sire between 1 and a - 1 and the dam
    // between 1 and a - 2: animal 5 gets sire 15 % 4 + 1 = 4 and dam 25 % 3 + 1 = 2. No link
    // therefore points to a later animal.
    for (int a = 1; a <= 20; ++a)
        ped_text += std::to_string(a) + " " + std::to_string(a > 4 ? (a * 3) % (a - 1) + 1 : 0) + " " +
                    std::to_string(a > 4 ? (a * 5) % (a - 2) + 1 : 0) + ends[a % 3];
    std::vector<std::string> lines;
    // Ten of the 90 lines are blank (i = 4, 13, ..., 85), which leaves the 80 counted below.
    // Traits alternate between 1 and 2, and the value is missing where i % 10 is 3.
    for (int i = 0; i < 90; ++i)
        lines.push_back(i % 9 == 4 ? std::string()
                                   : std::to_string(1 + i % 2) + " " + std::to_string(1 + (i * 7) % 20) + " h" +
                                         std::to_string((i * 13) % 11) + " p" + std::to_string((i * 5) % 9) + " " +
                                         (i % 10 == 3 ? std::string("-9") : std::to_string(i) + ".5"));
    // The line ends rotate with the index. Blank lines fall where i % 3 is 1 and so end in CR LF;
    // if one ended in LF alone after a line ending in CR, the two would merge into a single line
    // end and shift the line numbers.
    auto text_of = [&](const std::vector<std::string> &ls) {
        std::string text = "\xEF\xBB\xBF";
        for (size_t i = 0; i < ls.size(); ++i)
            text += ls[i] + ends[i % 3];
        return text;
    };
    const std::string data_text = text_of(lines);

    // The baseline reads with no thread pool and a block size that takes in the whole text at
    // once. The loop below compares each other way of reading with it.
    const Pedigree whole_ped = parse_pedigree_text(ped_text, "ped.final", nullptr, SIZE_MAX);
    ASSERT_EQ(whole_ped.n, 20);
    const DataSet whole = parse_data_text(data_text, "data.dat", definition, whole_ped, nullptr, SIZE_MAX);
    ASSERT_EQ(whole.lines, 80);
    ASSERT_EQ(whole.missing_values, 8); // i = 3, 23, ..., 83; 13 is a blank line
    ASSERT_EQ(whole.fixed_codes[0].front(), "h0");
    ASSERT_EQ(whole.fixed_codes[0][1], "h2"); // second line: i = 1 gives herd 13 % 11

    quellin::parallel::ThreadPool pool(3);
    // A block of one byte splits every field, every CR LF pair and the byte-order mark; 500 leaves
    // several lines in one block. The null pool is cast because the braced list needs a single
    // element type.
    for (size_t block : {size_t{1}, size_t{7}, size_t{64}, size_t{500}})
        for (quellin::parallel::ThreadPool *threads : {static_cast<quellin::parallel::ThreadPool *>(nullptr), &pool}) {
            SCOPED_TRACE("block " + std::to_string(block) + (threads ? ", 3 threads" : ", 1 thread"));
            const Pedigree ped = parse_pedigree_text(ped_text, "ped.final", threads, block);
            EXPECT_EQ(ped.sire, whole_ped.sire);
            EXPECT_EQ(ped.dam, whole_ped.dam);
            // Codes are expected in order of first appearance in the file, even if a later block
            // is finished first by another thread. The level vectors and code lists below compare
            // equal only if that holds.
            const DataSet d = parse_data_text(data_text, "data.dat", definition, ped, threads, block);
            EXPECT_EQ(d.lines, whole.lines);
            EXPECT_EQ(d.missing_values, whole.missing_values);
            EXPECT_EQ(d.y, whole.y);
            EXPECT_EQ(d.trait, whole.trait);
            EXPECT_EQ(d.fixed_level, whole.fixed_level);
            EXPECT_EQ(d.random_level, whole.random_level);
            EXPECT_EQ(d.record_start, whole.record_start);
            EXPECT_EQ(d.record_pattern, whole.record_pattern);
            EXPECT_EQ(d.fixed_codes, whole.fixed_codes);
            EXPECT_EQ(d.fixed_level_code, whole.fixed_level_code);
            EXPECT_EQ(d.random_codes, whole.random_codes);

            // Faults on file lines 30 and 71: the first is reported, with its line counted
            // over every kind of line end and the blank lines.
            std::vector<std::string> bad = lines;
            bad[70] = "1 2 h1 p1 y";
            bad[29] = "2 3 h1 p1 x";
            try {
                parse_data_text(text_of(bad), "data.dat", definition, ped, threads, block);
                // Reached only if nothing was thrown. It records the failure without throwing, so
                // the remaining combinations still run.
                ADD_FAILURE() << "no fault reported";
            } catch (const SolverError &e) {
                EXPECT_STREQ(e.what(), "data.dat, line 30: value 'x' of field 'value' is not a number");
            }
        }
}

TEST(SolverReading, FixedDecimalsAreThePrintfBytes)
{
    // The solution files' numbers against the C library's printf, on values where a fast
    // path goes wrong: just either side of a rounding half, signed zeros and tiny negatives,
    // values too large for the fast path, and a spread of magnitudes.
    std::vector<double> values = {0.0, -0.0, 1e-12, -1e-12, -4e-11, 5e-11, 0.5, 1.5, 2.5, 123.456, -987.654321,
                                  1e6, 3.7e15, -2.2e16, 1e300, 0.05, 0.15, 0.25, 0.35, 1.00000000005, 2.675};
    uint64_t state = 12345;
    // 53 random bits over 2^53: from 0 up to but not including 1.
    auto next = [&] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 11) / 9007199254740992.0;
    };
    for (int i = 0; i < 20000; ++i) {
        // Spreads the exponents evenly, from 1e-12, which rounds to zero at 10 decimals, up to
        // 1e6.
        const double magnitude = std::pow(10.0, -12 + 18 * next());
        values.push_back((i % 2 ? -1 : 1) * magnitude);
        // k + 1/2 units of the last printed place, and its neighbours.
        const double decimals = i % 3 ? 10 : 8;
        // k lies between 100 and 1e14. With k = 123 and 8 decimals the value is 123.5 / 1e8 =
        // 0.000001235, halfway between two printable numbers. Most such values have no exact
        // double, so the correct rounding depends on which side of the half the stored number
        // lies.
        const double half = (std::floor(std::pow(10.0, 2 + 12 * next())) + 0.5) / std::pow(10.0, decimals);
        double below = half, above = half;
        values.push_back(i % 2 ? -half : half);
        // Four steps of one representable double to each side: values that differ from the half
        // only in their last bits, where scaling by a power of ten can push them across it.
        for (int step = 0; step < 4; ++step) {
            below = std::nextafter(below, 0.0);
            above = std::nextafter(above, 1e300);
            values.push_back(i % 2 ? -below : below);
            values.push_back(i % 2 ? -above : above);
        }
    }
    int failures = 0;
    for (double v : values)
        for (int decimals : {8, 10}) {
            std::string ours;
            append_fixed(ours, v, decimals);
            // Large enough for the longest case: 1e300 with 10 decimals takes 301 digits, the
            // point and 10 more.
            char expected[512];
            std::snprintf(expected, sizeof expected, "%.*f", decimals, v);
            // The counter goes up only on a mismatch, and just the first ten are printed in full.
            // They are shown in hexadecimal, which gives the exact double.
            if (ours != expected && ++failures <= 10)
                ADD_FAILURE() << "value " << std::hexfloat << v << " decimals " << decimals << ": " << ours
                              << " against " << expected;
        }
    // Fails with the total count, including the mismatches beyond the ten that were printed.
    EXPECT_EQ(failures, 0);
}
