// REML estimates and reliabilities against the dense likelihood maximised by a derivative-free
// search, and the REML run of the `wombat` program end to end.
#include "reml_reference.h"

#include "solver/ai_reml.h"
#include "solver/data_set.h"
#include "solver/estimates_file.h"
#include "solver/parameter_file.h"
#include "solver/pedigree.h"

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

enum class Kind { Univariate, TwoTraitsMissing, Repeatability };

// A small simulated herd: founders, then animals with random earlier parents (some unknown).
reference::Model make_model(Kind kind, unsigned seed)
{
    // All draws come from this one generator, so adding, dropping or reordering a draw changes
    // every later value of the herd. The standard leaves the algorithms of the distributions open,
    // so another standard library may simulate other data from the same seed.
    std::mt19937 rng(seed);
    std::normal_distribution<double> normal;
    std::uniform_real_distribution<double> unit;
    reference::Model m;
    const int n = kind == Kind::TwoTraitsMissing ? 260 : 320, founders = 40;
    // Entry 0 is a placeholder that lets animal numbers index the vector directly; a parent of 0
    // means unknown.
    m.parents.assign(1, {0, 0});
    for (int i = 1; i <= n; ++i) {
        if (i <= founders) {
            m.parents.emplace_back(0, 0);
            continue;
        }
        // Both parents fall in 1 to i - 1, so parents always precede their offspring: animal 41
        // draws from 1 to 40.
        int s = 1 + static_cast<int>(unit(rng) * (i - 1)), d = 1 + static_cast<int>(unit(rng) * (i - 1));
        if (unit(rng) < 0.1)
            s = 0;
        // An animal never gets the same parent twice. When d equals s the second condition is
        // skipped, and with it its random draw.
        if (d == s || unit(rng) < 0.05)
            d = 0;
        m.parents.emplace_back(s, d);
    }
    m.traits = kind == Kind::TwoTraitsMissing ? 2 : 1;
    m.stacked = kind == Kind::TwoTraitsMissing;
    m.use_pe = kind == Kind::Repeatability;
    const Eigen::Index q = m.traits;
    if (q == 2) {
        m.g.resize(2, 2);
        m.g << 6.0, 1.5, 1.5, 9.0;
        m.r.resize(2, 2);
        m.r << 4.0, -1.0, -1.0, 8.0;
        m.fixed_traits = {{}, {1}}; // the second factor only in trait 1
    } else {
        m.g = Eigen::MatrixXd::Constant(1, 1, 3.0);
        m.r = Eigen::MatrixXd::Constant(1, 1, 4.0);
        m.fixed_traits = {{}, {}};
    }
    // Set for every kind, but it enters the records and the components only when use_pe is true.
    m.p = Eigen::MatrixXd::Constant(1, 1, 2.5);
    // Breeding values u = L_A z L_G'.
    const Eigen::MatrixXd la = reference::tabular_a(m.parents).llt().matrixL();
    const Eigen::MatrixXd lg = m.g.llt().matrixL(), lr = m.r.llt().matrixL();
    // With independent standard normal z, the product below gives breeding values whose covariance
    // between animal i in trait s and animal j in trait t is A(i, j) * G(s, t).
    Eigen::MatrixXd z(n, q);
    for (Eigen::Index i = 0; i < z.size(); ++i)
        z.data()[i] = normal(rng);
    const Eigen::MatrixXd u = la * z * lg.transpose();
    const char *codes0[] = {"a", "b", "c"}, *codes1[] = {"m", "f"};
    // Only the last animals get records, the earlier ones appear in the pedigree alone. For the
    // univariate herd these are animals 71 to 320; with two traits they start at 31 and so include
    // ten founders.
    const int recorded = kind == Kind::Univariate ? 250 : kind == Kind::TwoTraitsMissing ? 230 : 220;
    for (int i = n - recorded + 1; i <= n; ++i) {
        const int records = kind == Kind::Repeatability ? 1 + static_cast<int>(unit(rng) * 3) : 1;
        // Drawn once per animal, outside the loop over records, so that repeated records share it.
        // The draw is made for the other kinds too, where the value is not added.
        const double pe = std::sqrt(m.p(0, 0)) * normal(rng);
        for (int k = 0; k < records; ++k) {
            const int c0 = static_cast<int>(unit(rng) * 3), c1 = static_cast<int>(unit(rng) * 2);
            Eigen::VectorXd e(q);
            for (Eigen::Index t = 0; t < q; ++t)
                e(t) = normal(rng);
            // Turns independent draws into residuals with covariance R between the traits of one
            // record. Eigen evaluates the product into a temporary, so e may stand on both sides.
            e = lr * e;
            // One draw decides for both traits. The ranges below 0.15 and above 0.75 do not
            // overlap, so a record may lose trait 1 or trait 2 but never both.
            const double miss = unit(rng);
            for (int t = 1; t <= q; ++t) {
                reference::Line l;
                l.trait = t;
                l.animal = i;
                l.fixed = {codes0[c0], codes1[c1]};
                l.pe = m.use_pe ? "p" + std::to_string(i) : "";
                // Trait 1 with codes "c" and "f" has the mean 10 + 2 - 0.5 = 11.5 before the
                // random parts. Rows of u and elements of e count from 0, animals and traits from
                // 1.
                l.y = 10.0 * t + c0 - 0.5 * c1 + u(i - 1, t - 1) + e(t - 1) + (m.use_pe ? pe : 0.0);
                if (q == 2 && ((t == 1 && miss < 0.15) || (t == 2 && miss > 0.75)))
                    l.y = std::nan("");
                m.lines.push_back(l);
            }
        }
    }
    return m;
}

// Writes the lower triangle row by row, with 17 digits so that each double reads back unchanged.
// The leading blank separates the first number from the effect name before it: the two-trait G
// follows "COVARIANCE animal" as " 6", then " 1.5 9" on the next line.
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

// The COVARIANCE statements stand together after the model and before the SOLVER line. The program
// test relies on this when it cuts the text at the first COVARIANCE and puts the estimates in its
// place.
std::string parameter_text(const reference::Model &m, const reference::Components &c)
{
    std::ostringstream p;
    p << "PEDIGREE ped.final\nDATA data.dat\nFIELDS tn animal f0 f1 pe y\n" << (m.stacked ? "TRAITNUMBER tn\n" : "")
      << "RESPONSE y\nTRAITS";
    for (int t = 1; t <= m.traits; ++t)
        p << " trait" << t;
    p << "\nFIXED f0\nFIXED f1" << (m.fixed_traits[1].empty() ? "" : " TRAITS 1") << "\nANIMAL animal\n"
      << (m.use_pe ? "RANDOM pe\n" : "") << "COVARIANCE animal" << matrix_text(c.g);
    if (m.use_pe)
        p << "COVARIANCE pe" << matrix_text(c.p);
    p << "COVARIANCE residual" << matrix_text(c.r) << "SOLVER THREADS 2\n";
    return p.str();
}

// Without a permanent effect p is left as an empty matrix, which scaled() recognises by its size.
reference::Components truth_of(const reference::Model &m) { return {m.g, m.use_pe ? m.p : Eigen::MatrixXd(), m.r}; }

// The factor g also scales the pe matrix. With 1.4 and 0.8 the repeatability values 3, 2.5 and 4
// become 4.2, 3.5 and 3.2.
reference::Components scaled(const reference::Components &c, double g, double r)
{
    return {c.g * g, c.p.size() ? Eigen::MatrixXd(c.p * g) : c.p, c.r * r};
}

// The order of the random effects must follow the parameter text, animal before pe, because the
// tests address them as random[0] and random[1].
CovarianceSet to_set(const reference::Model &m, const reference::Components &c)
{
    CovarianceSet s;
    s.random.push_back(c.g);
    if (m.use_pe)
        s.random.push_back(c.p);
    s.residual = c.r;
    return s;
}

// The model read by the solver's own readers from the files a run folder would hold.
struct SolverSide {
    ModelDefinition definition;
    Pedigree ped;
    Inbreeding inb;
    DataSet data;
    explicit SolverSide(const reference::Model &m)
    {
        std::istringstream par(parameter_text(m, truth_of(m))), ped_in(reference::pedigree_text(m)),
            data_in(reference::data_text(m));
        // The order matters: the data parser needs the finished model definition and the pedigree,
        // and inbreeding is computed from the pedigree.
        definition = parse_parameter_file(par, "wombat.par");
        ped = parse_pedigree(ped_in, "ped.final");
        parallel::ThreadPool pool(1);
        inb = compute_inbreeding(ped, pool);
        data = parse_data(data_in, "data.dat", definition, ped);
    }
};

// Element (i, j) agrees within `rel` of the matrix's scale sqrt(m_ii m_jj).
void expect_matrix_near(const Eigen::MatrixXd &got, const Eigen::MatrixXd &want, double rel, const char *what)
{
    // Only the lower triangle is compared. Scaling by the diagonal keeps the tolerance meaningful
    // for covariances near zero: for variances 4 and 8 and rel = 1e-4 it is 1e-4 * sqrt(32), about
    // 5.7e-4.
    for (Eigen::Index i = 0; i < want.rows(); ++i)
        for (Eigen::Index j = 0; j <= i; ++j)
            EXPECT_NEAR(got(i, j), want(i, j), rel * std::sqrt(want(i, i) * want(j, j))) << what << " (" << i << "," << j << ")";
}

struct Case {
    const char *name;
    Kind kind;
    unsigned seed;
};
const Case CASES[] = {{"univariate", Kind::Univariate, 11},
                      {"two traits with missing values", Kind::TwoTraitsMissing, 1},
                      {"repeatability", Kind::Repeatability, 3}};

} // namespace

TEST(Reml, EstimatesAndLikelihoodMatchTheDenseReference)
{
    for (const Case &c : CASES) {
        SCOPED_TRACE(c.name);
        const reference::Model m = make_model(c.kind, c.seed);
        const reference::DenseReml dense(m);
        SolverSide side(m);
        SparseMme mme(side.definition, side.ped, side.inb, side.data);
        EXPECT_GT(mme.dropped_fixed(), 0u); // two cross-classified factors: one column depends on the others
        RemlSettings settings;
        settings.threads = 2;
        AiReml reml(mme, settings, [](const std::string &) {});

        // log L differences between two parameter points.
        const reference::Components a = truth_of(m), b = scaled(a, 1.4, 0.8);
        // Two log likelihoods may differ by a constant that does not depend on the parameters, so
        // only differences between two points are compared.
        EXPECT_NEAR(reml.log_likelihood(to_set(m, a)) - reml.log_likelihood(to_set(m, b)),
                    dense.log_likelihood(a) - dense.log_likelihood(b), 1e-6);

        // Estimates from a start away from the truth against the maximum of the dense likelihood.
        const RemlResult result = reml.estimate(to_set(m, b));
        ASSERT_TRUE(result.converged);
        // The dense search starts from the true values and the solver from the scaled ones, so
        // agreement does not come from a shared starting point.
        const reference::Components best = dense.maximise(a);
        expect_matrix_near(result.estimates.random[0], best.g, 1e-4, "animal");
        if (m.use_pe)
            expect_matrix_near(result.estimates.random[1], best.p, 1e-4, "pe");
        expect_matrix_near(result.estimates.residual, best.r, 1e-4, "residual");
        EXPECT_NEAR(result.log_l - reml.log_likelihood(to_set(m, a)), dense.log_likelihood(best) - dense.log_likelihood(a),
                    1e-6);
        EXPECT_TRUE(result.constrained.empty());

        // Prediction error variances: the diagonal of the dense inverse coefficient matrix.
        const std::vector<double> pev = reml.animal_pev(to_set(m, a));
        const Eigen::VectorXd want = dense.animal_pev(a);
        // The sizes must agree before the loop indexes pev by the positions of the reference. The
        // loop asserts as well, so a mismatch stops at the first equation instead of reporting
        // hundreds.
        ASSERT_EQ(pev.size(), static_cast<size_t>(want.size()));
        for (Eigen::Index k = 0; k < want.size(); ++k)
            ASSERT_NEAR(pev[static_cast<size_t>(k)], want(k), 1e-9 * want(k)) << "equation " << k;
    }
}

namespace {

// A run folder filled with the three input files. The temporary directory is deleted together with
// this object, so the outputs must be read while it is alive.
class RemlFolder {
public:
    explicit RemlFolder(const reference::Model &m, const std::string &par)
    {
        write("ped.final", reference::pedigree_text(m));
        write("data.dat", reference::data_text(m));
        write("wombat.par", par);
    }
    std::string path(const std::string &name) const { return QDir(dir_.path()).filePath(QString::fromStdString(name)).toStdString(); }
    void write(const std::string &name, const std::string &text) const
    {
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the program is started. Binary mode keeps line ends as written.
        std::ofstream(path(name), std::ios::binary | std::ios::trunc) << text;
    }
    std::string read(const std::string &name) const
    {
        // A file that cannot be opened reads as an empty string; tests that need to tell the two
        // apart use exists().
        std::ifstream in(path(name), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool exists(const std::string &name) const { return QFile::exists(QString::fromStdString(path(name))); }
    // Runs wombat with `args`; gives the exit code and the console lines.
    int run(const QStringList &args, QStringList &lines) const
    {
        QProcess wombat;
        wombat.setWorkingDirectory(dir_.path());
        // Standard error is merged into standard output, so lines also holds messages written
        // there.
        wombat.setProcessChannelMode(QProcess::MergedChannels);
        wombat.start(QStringLiteral(QUELLIN_BIN_DIR "/wombat"), args);
        // Waits up to ten minutes in place of Qt's default of 30 seconds. ASSERT_TRUE cannot be
        // used here because it returns without a value from a function that returns int.
        EXPECT_TRUE(wombat.waitForFinished(600000));
        // Empty parts are dropped so that last() gives the final line with text, not the empty
        // piece after the closing newline.
        lines = QString::fromUtf8(wombat.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return wombat.exitCode();
    }

private:
    QTemporaryDir dir_;
};

} // namespace

TEST(RemlProgram, WritesEstimatesThatReadBackAndExactReliabilities)
{
    const reference::Model m = make_model(Kind::Repeatability, 3);
    // The run starts from 3.9 for animal, 3.25 for pe and 3.6 for the residual, away from the
    // values used for the simulation. The folder has no estimates.par yet, and -c must still
    // succeed.
    RemlFolder folder(m, parameter_text(m, scaled(truth_of(m), 1.3, 0.9)));
    QStringList lines;
    ASSERT_EQ(folder.run({QStringLiteral("-c"), QStringLiteral("-v")}, lines), 0) << lines.join(QLatin1Char('\n')).toStdString();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.last().contains(QStringLiteral("final log L"))) << lines.last().toStdString();
    for (const QString &line : lines) {
        if (line.contains(QStringLiteral("round"))) {
            EXPECT_TRUE(line.contains(QStringLiteral("iterations"))) << line.toStdString(); // the console's progress word
        }
    }

    // The COVARIANCE lines of estimates.par replace those of the parameter file as they are.
    std::istringstream est(folder.read("estimates.par"));
    const auto statements = read_covariance_statements(est, "estimates.par");
    ASSERT_EQ(statements.size(), 3u);
    std::string par = parameter_text(m, truth_of(m));
    // Everything from the first COVARIANCE on is cut away, including the SOLVER line, which is
    // therefore added again. The true values written by parameter_text() thus never reach the
    // parser.
    par = par.substr(0, par.find("COVARIANCE")) + folder.read("estimates.par") + "SOLVER THREADS 2\n";
    std::istringstream par_in(par);
    const ModelDefinition reread = parse_parameter_file(par_in, "wombat.par");
    const reference::Components estimated{reread.random[0].covariance, reread.random[1].covariance, reread.residual};
    const reference::DenseReml dense(m);
    // The search starts at the program's own estimates and must stay there within the tolerance,
    // which shows that they lie at a maximum of the dense likelihood.
    const reference::Components best = dense.maximise(estimated);
    expect_matrix_near(estimated.g, best.g, 1e-4, "animal");
    expect_matrix_near(estimated.p, best.p, 1e-4, "pe");
    expect_matrix_near(estimated.r, best.r, 1e-4, "residual");
    EXPECT_NE(folder.read("estimates.par").find("# repeatability trait1 "), std::string::npos);
    EXPECT_NE(folder.read("estimates.par").find("# heritability trait1 "), std::string::npos);
    EXPECT_TRUE(folder.exists("RnSoln_animal.dat"));
    const std::string history = folder.read("reml_history.dat");
    EXPECT_GE(std::count(history.begin(), history.end(), '\n'), 3); // header, start and at least one round

    // Reliabilities 1 - PEV / ((1 + F) var_a) with PEV from the dense inverse at the estimates.
    const Eigen::VectorXd pev = dense.animal_pev(estimated);
    // The diagonal of the relationship matrix is 1 + F, so it supplies the inbreeding part of the
    // reliability.
    const Eigen::MatrixXd a = reference::tabular_a(m.parents);
    std::istringstream rel(folder.read("RnSoln_animal_rel.dat"));
    std::string header;
    // The header has to be consumed first, since its words would make the first extraction into an
    // int fail and end the loop at once.
    std::getline(rel, header);
    EXPECT_EQ(header, "Run Animal Trait PEV Reliability");
    int run = 0, animal = 0, trait = 0, count = 0;
    double p = 0, r2 = 0;
    while (rel >> run >> animal >> trait >> p >> r2) {
        ++count;
        const double want = pev(animal - 1);
        EXPECT_NEAR(p, want, 1e-6 * want);
        // For an animal that is not inbred, a variance of 3 and a PEV of 1.2 would give 1 - 1.2 /
        // 3 = 0.6.
        EXPECT_NEAR(r2, 1.0 - want / (a(animal - 1, animal - 1) * estimated.g(0, 0)), 2e-8);
    }
    // The loop also ends quietly at text it cannot parse, so the count is what proves that all 320
    // animals were read, including those without records.
    EXPECT_EQ(count, static_cast<int>(m.parents.size()) - 1);
}

TEST(RemlProgram, ModelsThatCannotBeEstimatedStopWithAnErrorAndNoEstimates)
{
    const reference::Model rep = make_model(Kind::Repeatability, 3);
    reference::Model one_level = rep;
    for (auto &l : one_level.lines)
        l.pe = "same";
    reference::Model no_trait2 = make_model(Kind::TwoTraitsMissing, 5);
    // The lines of trait 2 stay in the data with a missing value, so the trait is still part of
    // the model but has nothing to estimate from.
    for (auto &l : no_trait2.lines)
        if (l.trait == 2)
            l.y = std::nan("");
    reference::Components not_pd = truth_of(rep);
    not_pd.g(0, 0) = -1.0;
    struct Fault {
        const char *name;
        const reference::Model *model;
        QStringList args;
        std::string estimates; // an earlier run's estimates.par for -c
        std::string message;
    };
    const Fault faults[] = {
        {"random effect with one level", &one_level, {}, "", "random effect 'pe' has 1 level"},
        {"trait without records", &no_trait2, {}, "", "trait 2 (trait2) has no records"},
        {"starting matrix not positive definite", &rep, {QStringLiteral("-c")},
         "COVARIANCE animal -1\nCOVARIANCE pe 1.5\nCOVARIANCE residual 4\n", "not positive definite"},
        {"factor too large for the memory", &rep, {QStringLiteral("--memory"), QStringLiteral("0.01")}, "",
         "does not fit in memory"},
    };
    for (const Fault &f : faults) {
        SCOPED_TRACE(f.name);
        // The parameter file always carries the valid true matrices, so in the positive definite
        // case the rejected value can only come from estimates.par, read because of -c.
        RemlFolder folder(*f.model, parameter_text(*f.model, truth_of(*f.model)));
        if (!f.estimates.empty())
            folder.write("estimates.par", f.estimates);
        QStringList lines;
        EXPECT_EQ(folder.run(f.args, lines), 1);
        // Must hold before last() is called, which requires a list that is not empty.
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_TRUE(lines.last().startsWith(QStringLiteral("ERROR: "))) << lines.last().toStdString();
        EXPECT_NE(lines.last().toStdString().find(f.message), std::string::npos) << lines.last().toStdString();
        // A failed run creates no estimates.par and does not remove one that was there before, so
        // the file exists exactly when the case wrote it.
        EXPECT_EQ(folder.exists("estimates.par"), !f.estimates.empty());
        EXPECT_FALSE(folder.exists("RnSoln_animal.dat"));
        EXPECT_FALSE(folder.exists("reml_history.dat"));
    }
}
