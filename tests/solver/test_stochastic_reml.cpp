// REML by CG solves and random probes against the direct method on a herd of a few thousand
// animals, the stopping rule, the memory limit and the choice of method in the `wombat`
// program.
#include "dense_reference.h"

#include "solver/ai_reml.h"
#include "solver/data_set.h"
#include "solver/parameter_file.h"
#include "solver/pedigree.h"
#include "solver/sparse_mme.h"
#include "solver/stochastic_reml.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>
#include <sstream>

using namespace quellin::solver;
namespace parallel = quellin::parallel;

namespace {

// Simulates a herd with known variances and checks that the stochastic REML estimates agree with
// the direct ones. make_herd builds a reference model, which is turned into parameter, pedigree
// and data text. SolverSide parses that text in memory for the library test, and RunFolder writes
// it to a temporary folder for the tests that start the `wombat` program. Both paths therefore
// read the same inputs and begin at the same shifted variances. The library test compares
// estimates, while the program tests look at output bytes, the history file, exit code and
// messages.
enum class Kind { Univariate, Repeatability, ThreeTraits };

// A herd of `n` animals over overlapping generations: breeding values by Mendelian sampling
// down the pedigree, records with two cross-classified fixed factors.
reference::Model make_herd(Kind kind, int n, unsigned seed)
{
    // One generator feeds the pedigree, the breeding values and the records in turn, so an added
    // or dropped draw changes everything simulated after it.
    std::mt19937 rng(seed);
    std::normal_distribution<double> normal;
    std::uniform_real_distribution<double> unit;
    reference::Model m;
    const int founders = n / 15;
    // Entry 0 is a placeholder, which makes animals count from 1 and leaves 0 to mean an unknown
    // parent.
    m.parents.assign(1, {0, 0});
    for (int i = 1; i <= n; ++i) {
        if (i <= founders) {
            m.parents.emplace_back(0, 0);
            continue;
        }
        const int window = 2 * founders; // parents among the animals born shortly before
        const int from = std::max(1, i - window);
        // Both parents fall in from..i-1, so parents always precede their offspring. With n = 1500
        // there are 100 founders and a window of 200, and animal 1500 draws its parents from
        // 1300..1499.
        int s = from + static_cast<int>(unit(rng) * (i - from)), d = from + static_cast<int>(unit(rng) * (i - from));
        if (unit(rng) < 0.05)
            s = 0;
        // An animal drawn as both parents is kept only as the first. In that case the short
        // circuit also skips the random draw.
        if (d == s || unit(rng) < 0.05)
            d = 0;
        m.parents.emplace_back(s, d);
    }
    const int q = kind == Kind::ThreeTraits ? 3 : 1;
    m.traits = q;
    m.stacked = q > 1;
    m.use_pe = kind == Kind::Repeatability;
    if (q == 3) {
        m.g.resize(3, 3);
        m.g << 4.0, 1.2, -0.8, 1.2, 9.0, 1.5, -0.8, 1.5, 2.0;
        m.r.resize(3, 3);
        m.r << 6.0, 1.0, 0.5, 1.0, 12.0, -1.0, 0.5, -1.0, 3.0;
    } else {
        m.g = Eigen::MatrixXd::Constant(1, 1, 3.0);
        m.r = Eigen::MatrixXd::Constant(1, 1, 6.0);
    }
    m.p = Eigen::MatrixXd::Constant(1, 1, 1.5);
    m.fixed_traits = {{}, {}};
    // Multiplying independent standard normals by these Cholesky factors gives vectors with
    // covariance g or r, so the traits are correlated as the model says.
    const Eigen::MatrixXd lg = m.g.llt().matrixL(), lr = m.r.llt().matrixL();
    // Element 0 stays zero, so an unknown parent adds nothing to the parent average below.
    std::vector<Eigen::VectorXd> u(static_cast<size_t>(n) + 1, Eigen::VectorXd::Zero(q));
    for (int i = 1; i <= n; ++i) {
        const auto [s, d] = m.parents[static_cast<size_t>(i)];
        // The share of the genetic variance not explained by the parents: 1 with none known, 0.75
        // with one and 0.5 with both. The loop runs in birth order because the parents' values
        // must already be filled in.
        const double var = 1.0 - 0.25 * ((s > 0) + (d > 0));
        Eigen::VectorXd z(q);
        for (int t = 0; t < q; ++t)
            z(t) = normal(rng);
        u[static_cast<size_t>(i)] = 0.5 * (u[static_cast<size_t>(s)] + u[static_cast<size_t>(d)]) + std::sqrt(var) * (lg * z);
    }
    const int groups = 40;
    // Founders get no records; they count only through their descendants.
    for (int i = founders + 1; i <= n; ++i) {
        const int records = kind == Kind::Repeatability ? 1 + static_cast<int>(unit(rng) * 3) : 1;
        // Drawn once per animal, outside the record loop, so that repeated records share it. It is
        // drawn for every kind but enters y only when use_pe is set.
        const double pe = std::sqrt(m.p(0, 0)) * normal(rng);
        for (int k = 0; k < records; ++k) {
            const int group = static_cast<int>(unit(rng) * groups), sex = static_cast<int>(unit(rng) * 2);
            Eigen::VectorXd e(q);
            for (int t = 0; t < q; ++t)
                e(t) = normal(rng);
            e = lr * e;
            // Each trait gets its own line, and the lines of one record share group, sex and the
            // residual vector e.
            for (int t = 1; t <= q; ++t) {
                reference::Line l;
                l.trait = t;
                l.animal = i;
                l.fixed = {"g" + std::to_string(group), sex ? "m" : "f"};
                l.pe = m.use_pe ? "p" + std::to_string(i) : "";
                // For trait 2, group 10 and sex 1 the fixed part is 20 + 1 - 0.5 = 20.5, to which
                // the animal's value, the residual and possibly pe are added.
                l.y = 10.0 * t + 0.1 * group - 0.5 * sex + u[static_cast<size_t>(i)](t - 1) + e(t - 1) + (m.use_pe ? pe : 0.0);
                // About 15% of the three-trait values become missing, each on its own, so records
                // can have any subset of traits. The line is still written, with NaN as its value.
                if (q == 3 && unit(rng) < 0.15)
                    l.y = std::nan("");
                m.lines.push_back(l);
            }
        }
    }
    return m;
}

// Writes the lower triangle row by row, each number after a space, so the first row can follow a
// COVARIANCE keyword on the same line. Seventeen digits let a double be read back exactly.
std::string matrix_text(const Eigen::MatrixXd &m)
{
    std::ostringstream out;
    out.precision(17);
    for (Eigen::Index i = 0; i < m.rows(); ++i) {
        for (Eigen::Index j = 0; j <= i; ++j)
            out << ' ' << m(i, j);
        out << '\n';
    }
    return out.str();
}

// The parameter file with starting values `scale` times the simulated ones.
std::string parameter_text(const reference::Model &m, double scale)
{
    std::ostringstream p;
    p << "PEDIGREE ped.final\nDATA data.dat\nFIELDS tn animal f0 f1 pe y\n" << (m.stacked ? "TRAITNUMBER tn\n" : "")
      << "RESPONSE y\nTRAITS";
    for (int t = 1; t <= m.traits; ++t)
        p << " trait" << t;
    p << "\nFIXED f0\nFIXED f1\nANIMAL animal\n" << (m.use_pe ? "RANDOM pe\n" : "") << "COVARIANCE animal"
      << matrix_text(m.g * scale);
    if (m.use_pe)
        p << "COVARIANCE pe" << matrix_text(m.p * scale);
    // The residual is divided by the scale while the other matrices are multiplied, so the
    // starting ratio of variances is off too. With 1.3 the univariate start is 3.9 against about
    // 4.62, where 3 and 6 were simulated.
    p << "COVARIANCE residual" << matrix_text(m.r / scale) << "SOLVER THREADS 2\n";
    return p.str();
}

// Holds the solver's inputs parsed from the model's text. The order in the constructor matters:
// inbreeding needs the pedigree, and the data are parsed against both the definition and the
// pedigree.
struct SolverSide {
    ModelDefinition definition;
    Pedigree ped;
    Inbreeding inb;
    DataSet data;
    explicit SolverSide(const reference::Model &m)
    {
        std::istringstream par(parameter_text(m, 1.3)), ped_in(reference::pedigree_text(m)), data_in(reference::data_text(m));
        definition = parse_parameter_file(par, "wombat.par");
        ped = parse_pedigree(ped_in, "ped.final");
        parallel::ThreadPool pool(1);
        inb = compute_inbreeding(ped, pool);
        data = parse_data(data_in, "data.dat", definition, ped);
    }
};

// Swallows the progress messages of both estimators.
const auto quiet = [](const std::string &) {};

} // namespace

// The estimates of both methods are maxima of the same likelihood; the stochastic one may be
// off by its sampling error, which the run itself keeps below a fifth of each SE. Each
// estimate must lie within a quarter of its SE of the direct one, and within four of its
// reported sampling errors.
TEST(StochasticReml, AgreesWithTheDirectMethodWithinItsSamplingError)
{
    const struct {
        const char *name;
        Kind kind;
        int animals;
    } cases[] = {{"univariate", Kind::Univariate, 1500}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const reference::Model m = make_herd(c.kind, c.animals, 7);
        SolverSide side(m);
        // Both methods start from the same values, so a difference in the results does not come
        // from the start.
        const CovarianceSet start = covariances_of(side.definition);
        RemlSettings settings;
        settings.threads = 2;
        SparseMme mme(side.definition, side.ped, side.inb, side.data);
        AiReml direct(mme, settings, quiet);
        const RemlResult exact = direct.estimate(start);
        ASSERT_TRUE(exact.converged) << exact.stop_reason;

        parallel::ThreadPool pool(2);
        StochasticReml stochastic(side.definition, side.ped, side.inb, side.data, pool, settings, {}, quiet);
        const RemlResult got = stochastic.estimate(start);
        ASSERT_TRUE(got.converged) << got.stop_reason;
        EXPECT_EQ(got.method, "stochastic");
        // Packing both sets the same way lets index k name the same parameter in a, b, the
        // sampling errors and the diagonal of the sampling matrix.
        const std::vector<double> a = pack_covariances(exact.estimates), b = pack_covariances(got.estimates);
        ASSERT_EQ(got.sampling_error.size(), a.size());
        for (size_t k = 0; k < a.size(); ++k) {
            const double se = std::sqrt(exact.sampling(static_cast<Eigen::Index>(k), static_cast<Eigen::Index>(k)));
            // The extra 5% is there because se comes from the direct run, whose SEs differ
            // slightly from those the stochastic run works with.
            EXPECT_LT(got.sampling_error[k], 0.2 * se * 1.05) << "parameter " << k;
            EXPECT_GT(got.sampling_error[k], 0.0) << "parameter " << k;
            // The tighter bound wins: with an SE of 1, a sampling error of 0.05 allows 0.2, while
            // one of 0.1 would allow 0.4 and is capped at 0.25.
            EXPECT_NEAR(b[k], a[k], std::min(0.25 * se, 4.0 * got.sampling_error[k])) << "parameter " << k;
        }
        // The SEs of both come from the same average information.
        for (Eigen::Index k = 0; k < exact.sampling.rows(); ++k)
            EXPECT_NEAR(std::sqrt(got.sampling(k, k)), std::sqrt(exact.sampling(k, k)), 0.1 * std::sqrt(exact.sampling(k, k)));
    }
}


namespace {

// A temporary folder with one run's input files, deleted together with the object. A new one per
// run means that no output can be left over from an earlier run.
class RunFolder {
public:
    explicit RunFolder(const reference::Model &m)
    {
        write("ped.final", reference::pedigree_text(m));
        write("data.dat", reference::data_text(m));
        write("wombat.par", parameter_text(m, 1.3));
    }
    std::string path(const std::string &name) const { return QDir(dir_.path()).filePath(QString::fromStdString(name)).toStdString(); }
    void write(const std::string &name, const std::string &text) const
    {
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the program starts.
        std::ofstream(path(name), std::ios::binary | std::ios::trunc) << text;
    }
    // Reads in binary mode so that comparisons are byte for byte. A file that cannot be opened
    // gives an empty string.
    std::string read(const std::string &name) const
    {
        std::ifstream in(path(name), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Runs the program in the folder, waiting at most ten minutes, and returns its exit code.
    // Error output is merged into `lines` and blank lines are dropped, so lines.last() is the last
    // thing the program said on either channel.
    int run(const QStringList &args, QStringList &lines) const
    {
        QProcess wombat;
        wombat.setWorkingDirectory(dir_.path());
        wombat.setProcessChannelMode(QProcess::MergedChannels);
        wombat.start(QStringLiteral(QUELLIN_BIN_DIR "/wombat"), args);
        EXPECT_TRUE(wombat.waitForFinished(600000));
        lines = QString::fromUtf8(wombat.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return wombat.exitCode();
    }

private:
    QTemporaryDir dir_;
};

} // namespace

// Every output of a stochastic run is the same bytes on 1 and 4 threads; the history ends
// with the reason for stopping, no round lowers log L, and the run stopped at the first
// round that met both limits of the stopping rule.
TEST(StochasticRemlProgram, SameBytesForAnyThreadCountAndStopsByItsRule)
{
    const reference::Model m = make_herd(Kind::Repeatability, 500, 3);
    const char *outputs[] = {"estimates.par", "reml_history.dat", "RnSoln_animal.dat", "RnSoln_animal_rel.dat"};
    std::vector<std::string> first;
    for (const char *threads : {"1", "4"}) {
        SCOPED_TRACE(threads);
        RunFolder folder(m);
        QStringList lines;
        ASSERT_EQ(folder.run({QStringLiteral("--method"), QStringLiteral("stochastic"), QStringLiteral("--probes"),
                              QStringLiteral("16"), QStringLiteral("--threads"), QString::fromLatin1(threads)},
                             lines),
                  0)
            << lines.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(lines.contains(QStringLiteral("Method: stochastic (asked for)")));
        EXPECT_TRUE(lines.last().contains(QStringLiteral("(stochastic method)"))) << lines.last().toStdString();
        EXPECT_TRUE(lines.last().contains(QStringLiteral("converged: log L changed by"))) << lines.last().toStdString();
        std::vector<std::string> got;
        for (const char *name : outputs)
            got.push_back(folder.read(name));
        // Empty only on the first pass, whose outputs become the reference for the 4-thread run.
        if (first.empty()) {
            first = got;
        } else {
            // Comparing inside EXPECT_TRUE names the differing file instead of printing whole
            // files.
            for (size_t k = 0; k < got.size(); ++k)
                EXPECT_TRUE(got[k] == first[k]) << outputs[k];
        }
        EXPECT_NE(got[0].find("\n# MC animal "), std::string::npos);

        // The history: rounds with log L, step, change; the last line gives the reason.
        std::istringstream history(got[1]);
        std::string line;
        std::getline(history, line);
        std::vector<double> log_l, change;
        // The loop ends with the closing '#' line still in `line`, where the check after it needs
        // it.
        while (std::getline(history, line) && line[0] != '#') {
            std::istringstream row(line);
            int round = 0;
            double l = 0, step = 0, c = 0;
            row >> round >> l >> step >> c;
            log_l.push_back(l);
            change.push_back(c);
        }
        // The first row is not counted as a round, so six rows must read "Converged after 5
        // round(s)". rfind with position 0 tests for a prefix.
        EXPECT_EQ(line.rfind("# Converged after " + std::to_string(log_l.size() - 1) + " round(s): log L changed by", 0), 0u)
            << line;
        // The checks below index last - 2, so fewer than three rows must end the test here.
        ASSERT_GE(log_l.size(), 3u);
        for (size_t k = 1; k < log_l.size(); ++k)
            EXPECT_GE(log_l[k], log_l[k - 1]) << "round " << k;
        const size_t last = log_l.size() - 1;
        EXPECT_LT(std::abs(log_l[last] - log_l[last - 1]), 5e-4);
        EXPECT_LT(change[last], 1e-4);
        // The round before must have missed at least one limit, or the run went on too long. A log
        // L change of 3e-4 with a parameter change of 2e-4, for example, rightly continues.
        EXPECT_FALSE(std::abs(log_l[last - 1] - log_l[last - 2]) < 5e-4 && change[last - 1] < 1e-4);
    }
}

// A run that does not fit in the memory limit stops before any numeric work with a message
// that says what it would need.
TEST(StochasticRemlProgram, MemoryLimitRefusesWithItsMessage)
{
    const reference::Model m = make_herd(Kind::Univariate, 400, 5);
    const struct {
        const char *method;
        const char *message;
    } cases[] = {{"direct", "does not fit in memory: it needs about"},
                 {"stochastic", "the run does not fit in memory: the stochastic method needs about"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.method);
        RunFolder folder(m);
        QStringList lines;
        EXPECT_EQ(folder.run({QStringLiteral("--method"), QString::fromLatin1(c.method), QStringLiteral("--memory"),
                              QStringLiteral("0.5")},
                             lines),
                  1);
        // Must stop the test when there is no output, since last() needs a non-empty list.
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_TRUE(lines.last().startsWith(QStringLiteral("ERROR: "))) << lines.last().toStdString();
        EXPECT_NE(lines.last().toStdString().find(c.message), std::string::npos) << lines.last().toStdString();
        EXPECT_NE(lines.last().toStdString().find("the limit is 0.0 GiB (--max-memory)"), std::string::npos)
            << lines.last().toStdString();
        // The folder was new, so an estimates file could only come from a run that went ahead
        // despite the limit.
        EXPECT_FALSE(QFile::exists(QString::fromStdString(folder.path("estimates.par"))));
    }
}
