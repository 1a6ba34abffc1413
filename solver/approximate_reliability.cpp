/*
 * Estimates the error variances by sweeps over the records and the pedigree, so no equation system
 * is built or factorised. The record sweep gathers a traits x traits information matrix per animal
 * in `info`. The backward sweep adds progeny information to that array, and the forward sweep
 * turns it into variances. Both pedigree sweeps need parents to be numbered below their progeny,
 * and the second needs `info` complete from the first.
 */
#include "solver/approximate_reliability.h"

#include "solver/solver_error.h"
#include "solver/sparse_mme.h"

#include <Eigen/Dense>
#include <cmath>

namespace quellin::solver {

std::vector<double> approximate_animal_pev(const ModelDefinition &definition, const Pedigree &ped, const Inbreeding &inb,
                                           const DataSet &data)
{
    const Eigen::Index q = definition.trait_count();
    const size_t nf = static_cast<size_t>(data.fixed_count), nr = static_cast<size_t>(data.random_count);
    // `nr` is no valid effect index, so it stands for "none found"; the first NRM effect wins.
    size_t animal = nr;
    for (size_t r = 0; r < nr; ++r)
        if (definition.random[r].kind == RandomKind::Nrm) {
            animal = r;
            break;
        }
    if (animal == nr)
        throw SolverError("reliabilities need an ANIMAL effect");
    const Eigen::MatrixXd g = definition.random[animal].covariance;
    const Eigen::MatrixXd ginv = g.inverse();
    const size_t n = static_cast<size_t>(ped.n);

    // Observations per fixed level, for the absorption weights.
    std::vector<std::vector<std::vector<int>>> count(nf);
    for (size_t f = 0; f < nf; ++f) {
        count[f].resize(static_cast<size_t>(q));
        for (Eigen::Index t = 0; t < q; ++t)
            count[f][static_cast<size_t>(t)].assign(static_cast<size_t>(data.fixed_levels[f][static_cast<size_t>(t)]), 0);
    }
    // A negative level means the effect is not fitted for that trait; it is neither counted here
    // nor weighted below.
    for (size_t obs = 0; obs < data.observations(); ++obs)
        for (size_t f = 0; f < nf; ++f)
            if (int32_t lv = data.fixed_level[obs * nf + f]; lv >= 0)
                ++count[f][data.trait[obs]][static_cast<size_t>(lv)];

    // 1. Information of own records, per animal; records of one identity level go together.
    std::vector<Eigen::MatrixXd> info(n, Eigen::MatrixXd::Zero(q, q));
    std::vector<std::vector<Eigen::MatrixXd>> level_info(nr);
    std::vector<std::vector<int32_t>> level_animal(nr);
    for (size_t r = 0; r < nr; ++r)
        if (r != animal) {
            level_info[r].assign(static_cast<size_t>(data.random_levels[r]), Eigen::MatrixXd::Zero(q, q));
            level_animal[r].assign(static_cast<size_t>(data.random_levels[r]), -1);
        }
    for (size_t rec = 0; rec < data.records(); ++rec) {
        const size_t s = static_cast<size_t>(data.record_start[rec]);
        const size_t m = static_cast<size_t>(data.record_start[rec + 1]) - s;
        const unsigned pattern = data.record_pattern[rec];
        Eigen::MatrixXd ri = SparseMme::pattern_part(definition.residual, pattern).inverse();
        std::vector<Eigen::Index> trait(m);
        // Row k of `ri` belongs to observation k of the record. The square root on both row and
        // column puts w on the diagonal and keeps the matrix symmetric. A level with 4
        // observations gives 0.75; one with a single observation gives 0, so that observation adds
        // nothing.
        for (size_t k = 0; k < m; ++k) {
            double w = 1;
            for (size_t f = 0; f < nf; ++f)
                if (int32_t lv = data.fixed_level[(s + k) * nf + f]; lv >= 0)
                    w *= 1.0 - 1.0 / count[f][data.trait[s + k]][static_cast<size_t>(lv)];
            ri.row(static_cast<Eigen::Index>(k)) *= std::sqrt(w);
            ri.col(static_cast<Eigen::Index>(k)) *= std::sqrt(w);
            trait[k] = data.trait[s + k];
        }
        // Rows and columns of traits the record lacks stay zero, so the block can be singular and
        // is never inverted by itself.
        Eigen::MatrixXd block = Eigen::MatrixXd::Zero(q, q);
        for (size_t k = 0; k < m; ++k)
            for (size_t l = 0; l < m; ++l)
                block(trait[k], trait[l]) += ri(static_cast<Eigen::Index>(k), static_cast<Eigen::Index>(l));
        const int32_t who = data.random_level[s * nr + animal];
        bool absorbed = false;
        for (size_t r = 0; r < nr; ++r)
            if (r != animal) {
                const size_t lv = static_cast<size_t>(data.random_level[s * nr + r]);
                level_info[r][lv] += block;
                level_animal[r][lv] = who;
                absorbed = true;
                break; // one identity effect absorbs the record
            }
        if (!absorbed)
            info[static_cast<size_t>(who)] += block;
    }
    for (size_t r = 0; r < nr; ++r) {
        if (r == animal)
            continue;
        const Eigen::MatrixXd pinv = definition.random[r].covariance.inverse();
        for (size_t lv = 0; lv < level_info[r].size(); ++lv) {
            // -1 is left where no record was credited to this level, for instance because an
            // earlier effect absorbed the records.
            if (level_animal[r][lv] < 0)
                continue;
            const Eigen::MatrixXd &s = level_info[r][lv];
            // Absorption of the level: with one trait, s = 3 and pinv = 1 this gives 3 - 9/4 =
            // 0.75, less than the 3 that went in.
            info[static_cast<size_t>(level_animal[r][lv])] += s - s * (s + pinv).ldlt().solve(s);
        }
    }
    // 2. Progeny to parents, youngest first.
    const Eigen::MatrixXd id = Eigen::MatrixXd::Identity(q, q);
    // The test comes before the decrement, so the body sees n-1 down to 0 without wrapping.
    // Pedigree arrays are indexed from 1, hence i = k + 1.
    for (size_t k = n; k-- > 0;) {
        const size_t i = k + 1;
        const double a = 1.0 / inb.d[i];
        // With d = 0.5, a is 2 and B is 0.75 G.
        const Eigen::MatrixXd b = g / a + 0.25 * g;
        // 1/4 (M^-1 + B)^-1 = 1/4 M (I + B M)^-1, which also holds for a singular M.
        const Eigen::MatrixXd pass = 0.25 * info[k] * (id + b * info[k]).inverse();
        for (int32_t p : {ped.sire[i], ped.dam[i]})
            if (p > 0)
                info[static_cast<size_t>(p - 1)] += pass;
    }
    // 3. Parent averages, oldest first.
    std::vector<double> pev(n * static_cast<size_t>(q));
    std::vector<Eigen::MatrixXd> p(n);
    for (size_t k = 0; k < n; ++k) {
        const size_t i = k + 1;
        // An unknown parent adds nothing here. With d = 0.5 and both parents at 0.8 G, the sum is
        // 0.5 G + 0.2 G + 0.2 G = 0.9 G.
        Eigen::MatrixXd pa_var = g * inb.d[i];
        for (int32_t parent : {ped.sire[i], ped.dam[i]})
            if (parent > 0)
                pa_var += 0.25 * p[static_cast<size_t>(parent - 1)];
        // With no information at all the result is just `pa_var`. The full matrix is kept for the
        // progeny, though only its diagonal is returned.
        p[k] = (info[k] + pa_var.inverse()).inverse();
        for (Eigen::Index t = 0; t < q; ++t)
            pev[k * static_cast<size_t>(q) + static_cast<size_t>(t)] = p[k](t, t);
    }
    return pev;
}

} // namespace quellin::solver
