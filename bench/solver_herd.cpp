// Writes a simulated nucleus herd for the solver benchmark: two run folders (growth traits
// and number born alive) with ped.final, the data file, wombat.par from the templates and
// the true breeding values (true_bv.txt: animal, trait, value).
//   solver_herd <folder> <animals> <template-folder> [seed]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Sire and dam are positions in the animals vector, which double as the animal numbers written to
// the files. Zero means an unknown parent, as founders have, which is why slot 0 stays empty.
struct Animal {
    int sire = 0, dam = 0;
    double bv[4] = {}; // backfat, days to 90 kg, loin, number born alive
};

// The template covariances (growth G and R; NBA genetic 1.0, permanent 0.64, residual 6.76).
const double G[3][3] = {{2.25, -1.8, -1.17}, {-1.8, 36.0, -1.56}, {-1.17, -1.56, 6.76}};
// Residual covariances in the same trait order as G, drawn afresh for each animal's growth record.
const double R[3][3] = {{2.89, -1.36, -1.02}, {-1.36, 64.0, -1.2}, {-1.02, -1.2, 9.0}};

// Factors a symmetric matrix into a lower triangle l with l times its transpose equal to a. G
// gives l[0][0] = sqrt(2.25) = 1.5, then l[1][0] = -1.8 / 1.5 = -1.2 and l[1][1] = sqrt(36 - 1.44)
// = 5.88. The input must be positive definite, or the root or the division fails. Cells above the
// diagonal are not written.
void cholesky(const double a[3][3], double l[3][3])
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j <= i; ++j) {
            double s = a[i][j];
            // Takes off what the columns to the left already explain; row by row order guarantees
            // those cells are final.
            for (int k = 0; k < j; ++k)
                s -= l[i][k] * l[j][k];
            l[i][j] = i == j ? std::sqrt(s) : s / l[j][j];
        }
}

// Turns three independent standard normals into values with covariance scale squared times the
// matrix that l was factored from.
void correlated(std::mt19937_64 &rng, const double l[3][3], double scale, double out[3])
{
    std::normal_distribution<double> z;
    double v[3] = {z(rng), z(rng), z(rng)};
    for (int i = 0; i < 3; ++i) {
        out[i] = 0;
        for (int k = 0; k <= i; ++k)
            out[i] += scale * l[i][k] * v[k];
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: solver_herd <folder> <animals> <template-folder> [seed]\n");
        return 2;
    }
    const fs::path root = argv[1];
    const long target = std::atol(argv[2]);
    const fs::path templates = argv[3];
    // The seed falls back to 1, so equal arguments repeat the same herd with the same library.
    std::mt19937_64 rng(argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 1);
    double lg[3][3] = {}, lr[3][3] = {};
    cholesky(G, lg);
    cholesky(R, lr);
    std::normal_distribution<double> z;
    std::uniform_real_distribution<double> u;

    // A target of 100000 gives 1000 dams and 20 sires per generation; the floors of 10 and 2 keep
    // tiny herds breeding.
    const long dams_per_gen = std::max(10L, target / 100), sires_per_gen = std::max(2L, target / 5000);
    std::vector<Animal> animals(1); // index 0 unused
    std::vector<int> generation(1);
    // Founders carry the full genetic variance, since they have no parents to inherit from.
    for (long i = 0; i < sires_per_gen + dams_per_gen; ++i) {
        Animal a;
        correlated(rng, lg, 1.0, a.bv);
        a.bv[3] = z(rng);
        animals.push_back(a);
        generation.push_back(0);
    }
    struct Litter {
        int dam, parity, year, month;
    };
    std::vector<Litter> litters;
    long prev_begin = 1, prev_end = static_cast<long>(animals.size());
    // Because slot 0 is unused, a size of target + 1 means target animals exist. When the founders
    // alone exceed the target, as 12 do for a target of 5, no generation is bred.
    for (int gen = 1; static_cast<long>(animals.size()) <= target; ++gen) {
        // Both bounds are inclusive, hence the minus one: parents come from the previous
        // generation alone.
        std::uniform_int_distribution<long> pick(prev_begin, prev_end - 1);
        std::vector<int> sires(static_cast<size_t>(sires_per_gen));
        for (auto &s : sires)
            s = static_cast<int>(pick(rng));
        long begin = static_cast<long>(animals.size());
        for (long k = 0; k < dams_per_gen && static_cast<long>(animals.size()) <= target; ++k) {
            int dam = static_cast<int>(pick(rng));
            // The draw lies below 1, so the result runs from 1 to 5. In the litter year p / 3 is
            // integer division: parities 1 and 2 share a year, 3 to 5 fall in the next.
            int parities = 1 + static_cast<int>(u(rng) * 5);
            for (int p = 1; p <= parities; ++p)
                litters.push_back({dam, p, 2014 + gen + p / 3, 1 + static_cast<int>(u(rng) * 12)});
            int sire = sires[static_cast<size_t>(u(rng) * static_cast<double>(sires.size()))];
            for (int piglet = 0; piglet < 10 && static_cast<long>(animals.size()) <= target; ++piglet) {
                Animal a;
                a.sire = sire;
                a.dam = dam;
                double ms[3];
                // An offspring gets the parents' average plus a deviation with half the genetic
                // variance. The scale multiplies values, not variances, so it is the root of 0.5.
                correlated(rng, lg, std::sqrt(0.5), ms);
                for (int t = 0; t < 3; ++t)
                    a.bv[t] = 0.5 * (animals[static_cast<size_t>(sire)].bv[t] + animals[static_cast<size_t>(dam)].bv[t]) + ms[t];
                a.bv[3] = 0.5 * (animals[static_cast<size_t>(sire)].bv[3] + animals[static_cast<size_t>(dam)].bv[3]) +
                          std::sqrt(0.5) * z(rng);
                animals.push_back(a);
                generation.push_back(gen);
            }
        }
        prev_begin = begin;
        prev_end = static_cast<long>(animals.size());
    }
    const long n = static_cast<long>(animals.size()) - 1;
    const char *breeds[] = {"3", "4", "5"};
    for (const char *run : {"wombat_p", "wombat_r_rep"}) {
        fs::create_directories(root / run);
        std::ofstream ped(root / run / "ped.final");
        for (long i = 1; i <= n; ++i)
            ped << i << ' ' << animals[static_cast<size_t>(i)].sire << ' ' << animals[static_cast<size_t>(i)].dam << '\n';
    }
    // Overwriting lets a run reuse an existing folder; without that option copy_file throws when
    // the target exists.
    fs::copy_file(templates / "growth.par", root / "wombat_p" / "wombat.par", fs::copy_options::overwrite_existing);
    fs::copy_file(templates / "nba_rep.par", root / "wombat_r_rep" / "wombat.par", fs::copy_options::overwrite_existing);

    // Growth: one record per non-founder, three lines; loin often unmeasured.
    std::ofstream data(root / "wombat_p" / "data_p.final");
    std::ofstream truth_p(root / "wombat_p" / "true_bv.txt");
    const double mean[3] = {12.0, 150.0, 45.0}, missing[3] = {0.03, 0.05, 0.30};
    char line[160];
    for (long i = 1; i <= n; ++i) {
        const Animal &a = animals[static_cast<size_t>(i)];
        for (int t = 0; t < 3; ++t)
            truth_p << i << ' ' << t + 1 << ' ' << a.bv[t] << '\n';
        // Founders have true values but no record of their own.
        if (generation[static_cast<size_t>(i)] == 0)
            continue;
        const int brd = static_cast<int>(a.dam % 3), sex = 1 + static_cast<int>(u(rng) * 2);
        const int year = 2014 + generation[static_cast<size_t>(i)], week = 1 + static_cast<int>(u(rng) * 52);
        double e[3];
        correlated(rng, lr, 1.0, e);
        for (int t = 0; t < 3; ++t) {
            double y = mean[t] + 0.5 * brd - 0.3 * sex + 0.02 * week + a.bv[t] + e[t];
            // The reading is replaced by the code -123456789 with the trait's chance, 0.30 for
            // loin. Year and week are joined with a padded week, so 2015 and 7 become 201507.
            if (u(rng) < missing[t])
                std::snprintf(line, sizeof line, "%d %ld %s %d %d%02d -123456789\n", t + 1, i, breeds[brd], sex, year, week);
            else
                std::snprintf(line, sizeof line, "%d %ld %s %d %d%02d %.6g\n", t + 1, i, breeds[brd], sex, year, week, y);
            data << line;
        }
    }
    // Number born alive: every litter of every sow used, parities 1 to 5.
    std::vector<double> pe(static_cast<size_t>(n) + 1);
    for (auto &v : pe)
        v = 0.8 * z(rng);
    // Brings each sow's litters together. The key is the dam alone, so the order of her parities
    // is not fixed.
    std::sort(litters.begin(), litters.end(), [](auto &a, auto &b) { return a.dam < b.dam; });
    std::ofstream nba(root / "wombat_r_rep" / "data_r_rep.final");
    for (const Litter &l : litters) {
        const int brd = l.dam % 3;
        // The residual deviation 2.6 squares to 6.76. Rounding comes last, so the record is a
        // whole count.
        double y = std::round(11.0 + 0.4 * brd + 0.3 * l.parity + animals[static_cast<size_t>(l.dam)].bv[3] +
                              pe[static_cast<size_t>(l.dam)] + 2.6 * z(rng));
        std::snprintf(line, sizeof line, "%d %d %s %d %d%02d %d %.0f\n", l.parity, l.dam, breeds[brd], l.parity, l.year,
                      l.month, l.dam, y);
        nba << line;
    }
    std::ofstream truth_r(root / "wombat_r_rep" / "true_bv.txt");
    for (long i = 1; i <= n; ++i)
        truth_r << i << " 1 " << animals[static_cast<size_t>(i)].bv[3] << '\n';
    std::printf("herd: %ld animals, %zu litters, written to %s\n", n, litters.size(), root.c_str());
    return 0;
}
