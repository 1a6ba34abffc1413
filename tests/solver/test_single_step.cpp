// Single-step solutions (H in place of A) against a dense solve of the same equations.
#include "dense_reference.h"

#include "solver/data_set.h"
#include "solver/genomic_run.h"
#include "solver/parameter_file.h"
#include "solver/reml_run.h"
#include "solver/solver_run.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>

using namespace quellin::solver;

namespace {

// Linear congruential step that relies on unsigned arithmetic wrapping. The lowest bits of such a
// generator repeat after very few steps (bit 0 simply alternates), so the low 8 are dropped and
// the next 24 returned. The caller owns the state, so a fixed seed gives the same numbers in each
// run.
unsigned next(unsigned &state)
{
    state = state * 1103515245u + 12345u;
    return (state >> 8) & 0xFFFFFF;
}

double uniform(unsigned &state)
{
    // 24 bits over 2^24 give a value from 0 up to but not including 1, exact in a double.
    return static_cast<double>(next(state)) / static_cast<double>(0x1000000);
}

// 40 animals: 8 founders, then parents drawn from the animals before; 33-40 are young
// animals without records.
std::vector<std::pair<int, int>> pedigree_of_40()
{
    unsigned state = 3;
    // Index 0 is unused so that an animal's number is its index; {0, 0} means both parents
    // unknown.
    std::vector<std::pair<int, int>> parents(41, {0, 0});
    for (int i = 9; i <= 40; ++i) {
        // Drawing from 1 to i - 1 numbers each parent before its offspring, which the allele
        // simulation below depends on.
        const int s = 1 + static_cast<int>(next(state) % static_cast<unsigned>(i - 1));
        int d = 1 + static_cast<int>(next(state) % static_cast<unsigned>(i - 1));
        // The same animal cannot be both parents, so a repeated draw leaves the dam unknown;
        // animals 13, 26 and 39 lose theirs as well, giving cases with one known parent.
        if (d == s || i % 13 == 0)
            d = 0;
        parents[static_cast<size_t>(i)] = {s, d};
    }
    return parents;
}

// Animal 40 comes first, out of numerical order, so a row of the genomic matrices can only be
// matched to its animal through this list, not by position. It holds two founders, animals with
// records and all of the young ones.
const std::vector<int> GENOTYPED = {40, 3, 5, 9, 12, 15, 18, 21, 24, 27, 30, 33, 34, 35, 36, 37, 38, 39};
constexpr size_t SNPS = 120;

// Alleles handed down the pedigree (unlinked loci), so parents and offspring never show
// opposing homozygotes. Codes per animal, index 0 unused.
std::vector<std::string> simulated_codes(const std::vector<std::pair<int, int>> &parents)
{
    unsigned state = 17;
    std::vector<double> p(SNPS);
    // Founder allele frequencies lie between 0.15 and 0.85, away from the ends where a SNP would
    // hardly vary.
    for (double &f : p)
        f = 0.15 + 0.7 * uniform(state);
    std::vector<std::vector<std::array<int, 2>>> alleles(parents.size(), std::vector<std::array<int, 2>>(SNPS));
    std::vector<std::string> codes(parents.size());
    // Ascending order is required: from() reads the parent's alleles, which must be filled in
    // already.
    for (size_t i = 1; i < parents.size(); ++i) {
        for (size_t k = 0; k < SNPS; ++k) {
            // A known parent passes on one of its two alleles at random. An unknown parent (0)
            // stands for the base population, where allele 1 is drawn with probability p[k].
            auto from = [&](int parent) {
                return parent ? alleles[static_cast<size_t>(parent)][k][next(state) % 2] : int(uniform(state) < p[k]);
            };
            // Braced initialisers are evaluated left to right, so the sire's draws come before the
            // dam's and the sequence of random numbers is fixed.
            alleles[i][k] = {from(parents[i].first), from(parents[i].second)};
            // The code is the count of allele 1: alleles 1 and 1 give '0' + 2 = '2', alleles 0 and
            // 1 give '1'.
            codes[i] += static_cast<char>('0' + alleles[i][k][0] + alleles[i][k][1]);
        }
    }
    return codes;
}

// H^-1 densely: A^-1 plus (G_w^-1 - A22^-1) on the genotyped, G by its definition over the
// SNPs that vary among the genotyped, tuned to A22 and blended with 5 % A22.
Eigen::MatrixXd dense_h_inverse(const std::vector<std::pair<int, int>> &parents, const std::vector<std::string> &codes)
{
    const Eigen::MatrixXd a = reference::tabular_a(parents);
    const Eigen::Index n = static_cast<Eigen::Index>(GENOTYPED.size());
    Eigen::MatrixXd m(n, static_cast<Eigen::Index>(SNPS)), a22(n, n);
    // Row i belongs to GENOTYPED[i], while A has animal number k at row k - 1: row 0 here is
    // animal 40, taken from row 39 of A.
    for (Eigen::Index i = 0; i < n; ++i) {
        for (size_t k = 0; k < SNPS; ++k)
            m(i, static_cast<Eigen::Index>(k)) = codes[static_cast<size_t>(GENOTYPED[static_cast<size_t>(i)])][k] - '0';
        for (Eigen::Index j = 0; j < n; ++j)
            a22(i, j) = a(GENOTYPED[static_cast<size_t>(i)] - 1, GENOTYPED[static_cast<size_t>(j)] - 1);
    }
    // Drops a SNP only if all animals have code 0 or all have code 2. If all are heterozygous it
    // stays: its centred column is zero, but with p = 0.5 it still adds 0.5 to the scale, so
    // leaving it out would change G.
    std::vector<Eigen::Index> varying;
    for (Eigen::Index k = 0; k < m.cols(); ++k)
        if (m.col(k).minCoeff() != m.col(k).maxCoeff() || m.col(k).minCoeff() == 1)
            varying.push_back(k);
    Eigen::MatrixXd z(n, static_cast<Eigen::Index>(varying.size()));
    double scale = 0;
    for (size_t c = 0; c < varying.size(); ++c) {
        // The allele frequency comes from the genotyped animals themselves. A mean code of 0.8
        // gives p = 0.4, adds 0.48 to the scale and turns codes 0, 1, 2 into -0.8, 0.2, 1.2.
        const double p = m.col(varying[c]).mean() / 2;
        scale += 2 * p * (1 - p);
        for (Eigen::Index i = 0; i < n; ++i)
            z(i, static_cast<Eigen::Index>(c)) = m(i, varying[c]) - 2 * p;
    }
    const Eigen::MatrixXd g = z * z.transpose() / scale;
    const double nd = static_cast<double>(n);
    const double g_diag = g.trace() / nd, g_off = (g.sum() - g.trace()) / (nd * (nd - 1));
    const double a_diag = a22.trace() / nd, a_off = (a22.sum() - a22.trace()) / (nd * (nd - 1));
    // Solves shift + b * g_diag = a_diag and shift + b * g_off = a_off, so that G gets the mean
    // diagonal and mean off-diagonal of A22. With g_diag 1.02, g_off -0.06, a_diag 1 and a_off
    // 0.1, b = 0.9 / 1.08 = 0.8333 and shift = 1 - 0.85 = 0.15; the off-diagonal then becomes 0.15
    // - 0.05 = 0.1.
    const double b = (a_diag - a_off) / (g_diag - g_off), shift = a_diag - b * g_diag;
    // G is centred by the means of these same animals, so its rows sum to zero and it has no
    // inverse of its own. Tuning and the share of A22 come before the inversion for that reason.
    Eigen::MatrixXd gw(n, n);
    for (Eigen::Index i = 0; i < n; ++i)
        for (Eigen::Index j = 0; j < n; ++j)
            gw(i, j) = 0.95 * (shift + b * g(i, j)) + 0.05 * a22(i, j);
    const Eigen::MatrixXd k = gw.inverse() - a22.inverse();
    // Only elements between two genotyped animals change; the rest of the inverse is that of A.
    Eigen::MatrixXd h = a.inverse();
    for (Eigen::Index i = 0; i < n; ++i)
        for (Eigen::Index j = 0; j < n; ++j)
            h(GENOTYPED[static_cast<size_t>(i)] - 1, GENOTYPED[static_cast<size_t>(j)] - 1) += k(i, j);
    return h;
}

// Writes one matrix row per line with a blank before each number, so the first can directly follow
// a COVARIANCE name. 17 significant digits bring each double back unchanged, so the program and
// the dense reference work with identical covariances.
std::string lower_triangle(const Eigen::MatrixXd &m)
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

void write(const QString &path, const std::string &text)
{
    // The temporary stream is closed at the end of the statement, so the file is complete when the
    // next call reads it. Binary mode keeps the line ends as given.
    std::ofstream(path.toStdString(), std::ios::binary) << text;
}

// Run folder with the model's files and a parameter file naming the genotypes.
void write_run_folder(const QTemporaryDir &dir, const reference::Model &m, const std::vector<std::string> &codes)
{
    std::ostringstream par;
    par << "PEDIGREE ped.final\nDATA data.dat\nFIELDS tn animal f0 pe y\n"
        << (m.stacked ? "TRAITNUMBER tn\n" : "") << "RESPONSE y\nTRAITS";
    for (int t = 1; t <= m.traits; ++t)
        par << " trait" << t;
    par << "\nFIXED f0\nANIMAL animal\n" << (m.use_pe ? "RANDOM pe\n" : "") << "GENOTYPES genotypes.txt\n"
        << "COVARIANCE animal" << lower_triangle(m.g);
    if (m.use_pe)
        par << "COVARIANCE pe" << lower_triangle(m.p);
    // The tolerance lies far below the 1e-6 allowed in the comparison, to keep the error of the
    // iterations out of it.
    par << "COVARIANCE residual" << lower_triangle(m.r) << "SOLVER TOLERANCE 1e-26\n";
    write(dir.filePath("wombat.par"), par.str());
    write(dir.filePath("ped.final"), reference::pedigree_text(m));
    write(dir.filePath("data.dat"), reference::data_text(m));
    std::string genotypes;
    // Genotype lines follow the order of GENOTYPED, so the file starts with animal 40 and the
    // reader must go by the number on each line.
    for (int a : GENOTYPED)
        genotypes += std::to_string(a) + " " + codes[static_cast<size_t>(a)] + "\n";
    write(dir.filePath("genotypes.txt"), genotypes);
}

// Follows the dependencies of a run: data are checked against the definition and the pedigree, and
// the genomic block needs the inbreeding coefficients. The block is owned here and passed as a
// plain pointer, so it must live until solve_model returns. The result is the first random effect,
// the animal effect.
std::vector<double> solve_single_step(const QTemporaryDir &dir, int threads)
{
    const ModelDefinition definition = read_parameter_file(dir.filePath("wombat.par").toStdString());
    const Pedigree ped = read_pedigree(dir.filePath("ped.final").toStdString());
    const DataSet data = read_data(dir.filePath("data.dat").toStdString(), definition, ped);
    quellin::parallel::ThreadPool pool(threads);
    const Inbreeding inb = compute_inbreeding(ped, pool);
    const auto block = prepare_genomic(definition, dir.path().toStdString(), ped, inb, pool, [](const std::string &) {});
    const SolveOutcome out = solve_model(definition, ped, inb, data, pool, [](const std::string &) {}, block.get());
    EXPECT_TRUE(out.pcg.converged);
    return out.solutions.random[0];
}

reference::Model growth_like_model()
{
    reference::Model m;
    m.parents = pedigree_of_40();
    m.traits = 2;
    m.stacked = true;
    m.fixed_traits = {{}};
    m.g.resize(2, 2);
    m.g << 2.0, 0.6, 0.6, 1.5;
    m.r.resize(2, 2);
    m.r << 3.0, 0.4, 0.4, 2.5;
    unsigned state = 5;
    for (int a = 9; a <= 32; ++a)
        for (int t = 1; t <= 2; ++t) {
            // The value is drawn even if it is then set missing, so a change of the missing
            // pattern leaves the other values as they were.
            double y = 5.0 * t + 4 * (uniform(state) - 0.5);
            // Animal 12 lacks trait 2 and animal 13 lacks trait 1, but no animal lacks both, since
            // a + 1 and a + 2 cannot both be multiples of 7.
            if ((a + t) % 7 == 0)
                y = NAN;
            m.lines.push_back({t, a, {a % 3 ? "m" : "f"}, "", y});
        }
    return m;
}

reference::Model repeatability_model()
{
    reference::Model m;
    m.parents = pedigree_of_40();
    m.fixed_traits = {{}};
    m.use_pe = true;
    m.g = Eigen::MatrixXd::Constant(1, 1, 0.8);
    m.p = Eigen::MatrixXd::Constant(1, 1, 0.4);
    m.r = Eigen::MatrixXd::Constant(1, 1, 2.0);
    unsigned state = 8;
    // Animals get 1 + a % 3 records (9 has one, 10 two, 11 three). The animal's own number serves
    // as the pe level, so repeated records share one pe effect.
    for (int a = 9; a <= 32; ++a)
        for (int parity = 1; parity <= 1 + a % 3; ++parity)
            m.lines.push_back({1, a, {std::to_string(parity)}, std::to_string(a), 11 + 3 * (uniform(state) - 0.5)});
    return m;
}

} // namespace

TEST(SingleStep, SolutionsEqualADenseSolveWithHInverseForAnyThreads)
{
    const std::vector<std::pair<int, int>> parents = pedigree_of_40();
    const std::vector<std::string> codes = simulated_codes(parents);
    std::vector<reference::Model> models = {growth_like_model(), repeatability_model()};
    for (reference::Model &m : models) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        write_run_folder(dir, m, codes);
        m.relationship_inverse = dense_h_inverse(parents, codes);
        const reference::Solution want = reference::solve(m);
        const std::vector<double> one = solve_single_step(dir, 1), three = solve_single_step(dir, 3);
        // Exact equality: the thread count may not change even the last bit.
        EXPECT_EQ(one, three);
        const size_t q = static_cast<size_t>(m.traits);
        double worst = 0;
        // Solutions are stored animal by animal with the traits running fastest: with q = 2, trait
        // 2 of animal 3 is element (3 - 1) * 2 + 1 = 5. Each difference is divided by the genetic
        // standard deviation of its trait, so one limit serves both models. Rows of the reference
        // go by animal number, hence i without the - 1.
        for (size_t i = 1; i <= 40; ++i)
            for (size_t t = 0; t < q; ++t)
                worst = std::max(worst, std::abs(one[(i - 1) * q + t] - want.animal(static_cast<Eigen::Index>(i),
                                                                                      static_cast<Eigen::Index>(t))) /
                                            std::sqrt(m.g(static_cast<Eigen::Index>(t), static_cast<Eigen::Index>(t))));
        EXPECT_LT(worst, 1e-6) << m.traits << " trait(s)";
        // Genotypes move the young animals away from their parent average: H differs from A.
        m.relationship_inverse.resize(0, 0);
        // With the inverse emptied, the reference solves with the pedigree alone. Animal 35 is
        // genotyped and has no records, so the difference checked next can only come from its
        // genotype. Without that check, a program that ignored the genotypes could not be told
        // from one that used them if both matrices gave the same result.
        const reference::Solution pedigree_only = reference::solve(m);
        EXPECT_GT(std::abs(pedigree_only.animal(35, 0) - want.animal(35, 0)), 1e-3);
    }
}

TEST(SingleStep, RunFolderLinesAndQualityControlFile)
{
    const std::vector<std::pair<int, int>> parents = pedigree_of_40();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    write_run_folder(dir, growth_like_model(), simulated_codes(parents));
    std::vector<std::string> lines;
    RunOptions options;
    options.parameter_file = dir.filePath("wombat.par").toStdString();
    EXPECT_EQ(run_solver(options, [&](const std::string &l) { lines.push_back(l); }), 0);
    std::string all;
    for (const std::string &l : lines)
        all += l + "\n";
    // 18 is the length of GENOTYPED and 120 is SNPS; all animals must pass quality control for the
    // comparison with the dense matrix to hold.
    EXPECT_NE(all.find("Reading genotype file " + dir.filePath("genotypes.txt").toStdString() +
                       "\n  No. of genotyped animals: 18, SNPs: 120\nGenotype quality control\n  Genotyped animals: 18 "
                       "read, 18 kept"),
              std::string::npos)
        << all;
    EXPECT_NE(all.find("Forming H-inverse: G by VanRaden's first method, tuned to A22, blended with 0.05 A22\n"),
              std::string::npos)
        << all;
    std::ifstream qc(dir.filePath("genotype_qc.txt").toStdString());
    std::string first;
    std::getline(qc, first);
    // The heading gives the bare file name, not the path of the temporary folder.
    EXPECT_EQ(first, "# Genotype quality control of genotypes.txt");
    // The run record vouches for the genotypes the solutions were computed from.
    std::ifstream record(dir.filePath("run.record").toStdString());
    // The extra parentheses around the first argument keep the line from being parsed as a
    // function declaration.
    const std::string recorded((std::istreambuf_iterator<char>(record)), std::istreambuf_iterator<char>());
    // The record puts the file's digest between these two pieces of text, so they are searched for
    // separately.
    EXPECT_NE(recorded.find("input genotypes "), std::string::npos) << recorded;
    EXPECT_NE(recorded.find(" genotypes.txt\n"), std::string::npos) << recorded;
    // REML does not take genotypes: an error, not a pedigree-only estimate.
    lines.clear();
    RemlRunOptions reml;
    reml.run = options;
    EXPECT_EQ(run_reml(reml, [&](const std::string &l) { lines.push_back(l); }), 1);
    // The refusal must be the last line given to the log callback, with the path exactly as passed
    // in the options.
    EXPECT_EQ(lines.back(), "ERROR: " + options.parameter_file +
                                ", line 9: GENOTYPES: REML and factorised reliabilities do not take genotypes; solve "
                                "with --solvit");
}
