// Solutions of the iterative solver against dense solutions of the same equations.
#include "dense_reference.h"

#include "solver/data_set.h"
#include "solver/parameter_file.h"
#include "solver/pedigree.h"
#include "solver/solver_run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

using namespace quellin::solver;

namespace {

// Absolute difference allowed between iterative and dense solutions. The solver tolerance in
// parameter_text() is set far smaller, so that stopping early does not use up this margin.
constexpr double TOL = 1e-8;

// Animals 6 (full-sib mating), 7 (parent-offspring mating) and their descendants are inbred.
const std::vector<std::pair<int, int>> INBRED_PEDIGREE = {
    {0, 0}, {0, 0}, {0, 0}, {0, 0}, {1, 2}, {1, 2}, {4, 5}, {1, 4}, {6, 7}, {3, 0}, {6, 9}, {8, 10}, {8, 5}};

// Lower triangle, one row per line.
std::string matrix_text(const Eigen::MatrixXd &m)
{
    // Seventeen significant digits let each double survive the trip through text unchanged, so the
    // solver and the dense reference work with the same matrices.
    std::ostringstream out;
    out.precision(17);
    for (Eigen::Index i = 0; i < m.rows(); ++i) {
        // Stops at the diagonal. A matrix with rows (2, 0.5) and (0.5, 3) becomes " 2" and " 0.5
        // 3"; the leading blank also separates the first row from the keyword before it.
        for (Eigen::Index j = 0; j <= i; ++j)
            out << ' ' << m(i, j);
        out << '\n';
    }
    return out.str();
}

// Turns a reference model into the text of a parameter file, so the tests exercise the parser as
// well as the solver. Keywords appear in both lower and mixed case.
std::string parameter_text(const reference::Model &m, int threads)
{
    std::ostringstream p;
    p << "pedigree ped.final\nDATA data.dat\nFIELDS tn animal";
    // The fixed effects are named f0, f1 and so on by position. The FIXED lines below use the same
    // names, and fixed_part() relies on the same order.
    for (size_t f = 0; f < m.fixed_traits.size(); ++f)
        p << " f" << f;
    p << " pe y\n" << (m.stacked ? "TraitNumber tn\n" : "") << "RESPONSE y\nTRAITS";
    for (int t = 1; t <= m.traits; ++t)
        p << " trait" << t;
    p << "\n";
    for (size_t f = 0; f < m.fixed_traits.size(); ++f) {
        p << "FIXED f" << f;
        // An empty list means the effect is fitted in all traits, so no TRAITS clause is written.
        if (!m.fixed_traits[f].empty()) {
            p << " TRAITS";
            for (int t : m.fixed_traits[f])
                p << ' ' << t;
        }
        p << '\n';
    }
    p << "ANIMAL animal\n" << (m.use_pe ? "RANDOM pe\n" : "");
    // Matrices start on the keyword's line and continue one row per line.
    p << "COVARIANCE animal" << matrix_text(m.g);
    if (m.use_pe)
        p << "COVARIANCE pe" << matrix_text(m.p);
    p << "COVARIANCE residual" << matrix_text(m.r);
    // The very small tolerance makes the iteration error negligible against TOL.
    p << "SOLVER TOLERANCE 1e-24 THREADS " << threads << "\n";
    return p.str();
}

// Keeps the definition and the coded data beside the solutions, because they are needed to find
// which solution belongs to which label.
struct Solved {
    ModelDefinition definition;
    DataSet data;
    SolveOutcome outcome;
};

Solved solve_with_solver(const reference::Model &m, int threads = 1)
{
    Solved s;
    // The inputs are streams in memory, so these tests touch no files.
    std::istringstream par(parameter_text(m, threads)), ped(reference::pedigree_text(m)),
        data(reference::data_text(m));
    // The order matters: the data are coded with the help of the model definition and the
    // pedigree, and the solver needs the inbreeding coefficients of that same pedigree.
    s.definition = parse_parameter_file(par, "wombat.par");
    Pedigree pedigree = parse_pedigree(ped, "ped.final");
    s.data = parse_data(data, "data.dat", s.definition, pedigree);
    quellin::parallel::ThreadPool pool(threads);
    Inbreeding inb = compute_inbreeding(pedigree, pool);
    s.outcome = solve_model(s.definition, pedigree, inb, s.data, pool, [](const std::string &) {});
    // An ASSERT would not compile here, since it needs a function returning void. After a failure
    // the test continues and its comparisons show how far off the solutions are.
    EXPECT_TRUE(s.outcome.pcg.converged);
    return s;
}

// Fixed part of the fitted value of line i: estimable whatever the rank of the fixed effects.
double fixed_part(const Solved &s, const reference::Line &l)
{
    double sum = 0;
    const int t = l.trait - 1;
    for (size_t f = 0; f < l.fixed.size(); ++f) {
        // An effect limited to some traits contributes nothing to lines of the others.
        if (!s.definition.fitted_in(s.definition.fixed[f], t))
            continue;
        // The lookup takes two steps. The label's position in fixed_codes is its code, and the
        // code's position in the list for this trait is the level. If a trait has only codes 0 and
        // 2, code 2 is level 1 there.
        const auto &codes = s.data.fixed_codes[f];
        int32_t code = static_cast<int32_t>(std::find(codes.begin(), codes.end(), l.fixed[f]) - codes.begin());
        const auto &levels = s.data.fixed_level_code[f][static_cast<size_t>(t)];
        size_t level = static_cast<size_t>(std::find(levels.begin(), levels.end(), code) - levels.begin());
        sum += s.outcome.solutions.fixed[f][static_cast<size_t>(t)].at(level);
    }
    return sum;
}

void expect_matches_dense(const reference::Model &m, const Solved &s)
{
    // The dense solution is built from the model itself and not from the solver's parsed data, so
    // errors in parsing or coding show up as differences too.
    reference::Solution ref = reference::solve(m);
    const size_t q = static_cast<size_t>(m.traits);
    // Entry 0 of parents is a placeholder, so animals start at 1. Solutions lie animal by animal
    // with the traits together: animal 6, trait 2 of three is element 5 * 3 + 1 = 16.
    for (size_t i = 1; i < m.parents.size(); ++i)
        for (size_t t = 0; t < q; ++t)
            EXPECT_NEAR(s.outcome.solutions.random[0][(i - 1) * q + t], ref.animal(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(t)), TOL)
                << "animal " << i << " trait " << t + 1;
    if (m.use_pe) {
        // Permanent environment levels are matched by label, because their order is the solver's
        // own and animals without records need not have one.
        const auto &codes = s.data.random_codes[1];
        for (size_t level = 0; level < codes.size(); ++level)
            for (size_t t = 0; t < q; ++t)
                EXPECT_NEAR(s.outcome.solutions.random[1][level * q + t], ref.pe.at(codes[level])(static_cast<Eigen::Index>(t)), TOL)
                    << "pe " << codes[level];
    }
    // Fixed effects are compared through fitted values, since single level solutions are not
    // unique when the effects are dependent. Lines with a missing value are left out.
    for (size_t i = 0; i < m.lines.size(); ++i) {
        if (!std::isnan(m.lines[i].y)) {
            EXPECT_NEAR(fixed_part(s, m.lines[i]), ref.fixed_part[i], TOL) << "line " << i;
        }
    }
}

// Deterministic pseudo-random numbers, so fixtures need no stored files.
double noise(unsigned &state)
{
    // The low bits of such a generator repeat quickly, so the lowest eight are dropped. The result
    // runs from -0.5 to 0.4999.
    state = state * 1103515245u + 12345u;
    return static_cast<double>((state >> 8) % 10000) / 10000.0 - 0.5;
}

// Builds the same records in either of two line orders: all traits of a record together, or all
// records of an animal together within each trait.
reference::Model multivariate_model(bool trait_major)
{
    reference::Model m;
    m.parents = INBRED_PEDIGREE;
    m.traits = 3;
    m.stacked = true;
    m.fixed_traits = {{}, {1, 2}}; // sex in all traits, group only in traits 1 and 2
    m.g.resize(3, 3);
    m.g << 2, 0.5, -0.3, 0.5, 3, 0.4, -0.3, 0.4, 1.5;
    m.r.resize(3, 3);
    m.r << 4, 1, 0.5, 1, 6, -0.8, 0.5, -0.8, 3;
    // The fixed start value gives both line orders identical observations, which the comparison
    // between them depends on.
    unsigned state = 7;
    // Two records for animals 6 and 8; a few values missing, one record without trait 1 line values.
    std::vector<int> animals = {12, 4, 5, 6, 6, 7, 8, 8, 9, 10, 11};
    std::vector<std::vector<reference::Line>> by_animal_record;
    for (size_t k = 0; k < animals.size(); ++k) {
        std::vector<reference::Line> rec;
        for (int t = 1; t <= 3; ++t) {
            reference::Line l;
            l.trait = t;
            l.animal = animals[k];
            l.fixed = {k % 2 ? "1" : "2", "g" + std::to_string(k % 3)};
            l.y = 10.0 * t + 3 * noise(state);
            // Drops at most one trait per record: k = 1 loses trait 3, k = 2 trait 2, k = 3 trait
            // 1 and k = 4 none. The noise is drawn beforehand, so a missing value does not shift
            // later ones.
            if ((k + static_cast<size_t>(t)) % 4 == 0)
                l.y = NAN;
            rec.push_back(l);
        }
        by_animal_record.push_back(rec);
    }
    if (!trait_major) {
        for (auto &rec : by_animal_record)
            for (auto &l : rec)
                m.lines.push_back(l);
        return m;
    }
    // 1,1,2,2,3,3 within each animal: same records, different line order.
    for (size_t k = 0; k < animals.size(); ++k) {
        // Records of one animal are adjacent in the list, and the first of them writes the whole
        // block. Later ones are skipped, or their lines would appear twice.
        if (k > 0 && animals[k] == animals[k - 1])
            continue;
        for (int t = 0; t < 3; ++t)
            for (size_t j = k; j < animals.size() && animals[j] == animals[k]; ++j)
                m.lines.push_back(by_animal_record[j][static_cast<size_t>(t)]);
    }
    return m;
}

} // namespace

TEST(SolverInbreeding, MatchesTabularRelationshipDiagonal)
{
    reference::Model m;
    m.parents = INBRED_PEDIGREE;
    std::istringstream in(reference::pedigree_text(m));
    Pedigree ped = parse_pedigree(in, "ped.final");
    Eigen::MatrixXd a = reference::tabular_a(INBRED_PEDIGREE);
    // The coefficients must be right with one thread and with several.
    for (int threads : {1, 3}) {
        quellin::parallel::ThreadPool pool(threads);
        Inbreeding inb = compute_inbreeding(ped, pool);
        long inbred = 0;
        for (int i = 1; i <= ped.n; ++i) {
            // The diagonal of the relationship matrix is 1 + F. The solver's arrays count animals
            // from 1, the matrix from 0.
            EXPECT_NEAR(inb.f[static_cast<size_t>(i)], a(i - 1, i - 1) - 1.0, 1e-14) << "animal " << i;
            // The threshold keeps rounding error in the dense matrix from being counted as
            // inbreeding.
            inbred += a(i - 1, i - 1) - 1.0 > 1e-10;
        }
        EXPECT_EQ(inb.inbred, inbred);
        // The parents of 6 are full sibs and those of 7 are parent and offspring. Either pair has
        // relationship 0.5, and F is half of that.
        EXPECT_DOUBLE_EQ(inb.f[6], 0.25);
        EXPECT_DOUBLE_EQ(inb.f[7], 0.25);
        // d of an animal with inbred parents 6 and 7: 0.5 - 0.25 (0.25 + 0.25)
        EXPECT_DOUBLE_EQ(inb.d[8], 0.375);
    }
}

TEST(SolverNumerics, TextbookExampleWithSexEffect)
{
    // Eight calves, weaning gain, sex as fixed effect, sigma_a^2 = 20 and sigma_e^2 = 40.
    reference::Model m;
    // Entry 0 is a placeholder, leaving eight animals. Animals 4 and 6 have one known and one
    // unknown parent.
    m.parents = {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {1, 0}, {3, 2}, {1, 2}, {4, 5}, {3, 6}};
    m.fixed_traits = {{}};
    m.g = Eigen::MatrixXd::Constant(1, 1, 20);
    m.r = Eigen::MatrixXd::Constant(1, 1, 40);
    // Animals 1 to 3 have no record, so their solutions come only through their relatives.
    const std::vector<std::tuple<int, const char *, double>> records = {
        {4, "1", 4.5}, {5, "2", 2.9}, {6, "2", 3.9}, {7, "1", 3.5}, {8, "1", 5.0}};
    for (auto [animal, sex, y] : records)
        m.lines.push_back({1, animal, {sex}, "", y});
    Solved s = solve_with_solver(m);
    expect_matches_dense(m, s);
    // The published three-decimal solutions of this example.
    const double published[] = {0.098, -0.019, -0.041, -0.009, -0.186, 0.177, -0.249, 0.183};
    for (size_t i = 0; i < 8; ++i)
        EXPECT_NEAR(s.outcome.solutions.random[0][i], published[i], 6e-4) << "animal " << i + 1;
    // Sex is the only fixed effect, so its equations have full rank and the level solutions can be
    // compared directly. Level 0 is sex 1, level 1 is sex 2.
    EXPECT_NEAR(s.outcome.solutions.fixed[0][0][0], 4.359, 6e-4);
    EXPECT_NEAR(s.outcome.solutions.fixed[0][0][1], 3.404, 6e-4);
}

TEST(SolverNumerics, MultivariateStackedWithMissingTraitsAndInbreeding)
{
    reference::Model record_major = multivariate_model(false);
    reference::Model trait_major = multivariate_model(true);
    Solved a = solve_with_solver(record_major, 1);
    Solved b = solve_with_solver(trait_major, 3);
    expect_matches_dense(record_major, a);
    expect_matches_dense(trait_major, b);
    // Equal counts show that the lines were grouped into the same records in both orders.
    EXPECT_EQ(a.data.records(), b.data.records());
    for (size_t e = 0; e < a.outcome.solutions.random[0].size(); ++e)
        EXPECT_NEAR(a.outcome.solutions.random[0][e], b.outcome.solutions.random[0][e], TOL);
}

TEST(SolverNumerics, RepeatabilityWithPermanentEnvironment)
{
    reference::Model m;
    m.parents = INBRED_PEDIGREE;
    m.fixed_traits = {{}, {}}; // parity, year-month
    m.use_pe = true;
    m.g = Eigen::MatrixXd::Constant(1, 1, 0.9);
    m.p = Eigen::MatrixXd::Constant(1, 1, 0.7);
    m.r = Eigen::MatrixXd::Constant(1, 1, 7.4);
    unsigned state = 3;
    // Sow 4 gets two parities, sow 5 three and sow 6 only one, so the permanent environment is
    // estimated from unequal numbers of records.
    for (int sow : {4, 5, 6, 7, 8, 10, 12})
        for (int parity = 1; parity <= 1 + sow % 3; ++parity)
            m.lines.push_back({1, sow, {std::to_string(parity), "2024" + std::to_string(parity + sow % 2)},
                               std::to_string(sow), 11.0 + 4 * noise(state)});
    Solved s = solve_with_solver(m, 2);
    expect_matches_dense(m, s);
}

TEST(SolverNumerics, RankDeficientFixedEffectsGiveUniqueAnimalSolutions)
{
    // Herd-year nested in herd, breed confounded with herd: the fixed-effect equations have
    // several dependencies, the animal solutions and fitted values do not.
    reference::Model m;
    m.parents = INBRED_PEDIGREE;
    m.fixed_traits = {{}, {}, {}};
    m.g = Eigen::MatrixXd::Constant(1, 1, 2.0);
    m.r = Eigen::MatrixXd::Constant(1, 1, 5.0);
    unsigned state = 11;
    const char *herds[] = {"A", "B", "C"};
    for (int animal = 4; animal <= 12; ++animal)
        for (int rep = 0; rep < 2; ++rep) {
            // The herd changes between the two records of an animal: animal 4 is in B, then in C.
            // This links the herds through animals.
            std::string herd = herds[(animal + rep) % 3];
            std::string year = herd + std::to_string(rep);
            // Breed 3 is exactly herd C, and each herd is the sum of its two herd-years. The 3 + 6
            // + 2 = 11 fixed-effect columns therefore have rank 6.
            std::string breed = herd == "C" ? "3" : "5";
            m.lines.push_back({1, animal, {herd, year, breed}, "", 50 + 10 * noise(state)});
        }
    Solved s = solve_with_solver(m);
    expect_matches_dense(m, s);
}
