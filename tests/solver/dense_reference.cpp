/*
 * Solves a small mixed model with dense matrices, as a yardstick for other solvers. The solve
 * function numbers the equations from the lines that have a value, builds the design matrix and
 * the inverse residual covariance, adds the inverse genetic and permanent-environment covariances,
 * and unpacks the solution by animal, level and line. Its relationship matrix comes from tabular_a
 * unless the model brings an inverse. The two text functions print the same Model as data and
 * pedigree files, so both routes can start from equal input.
 */
#include "dense_reference.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <cstdio>
#include <sstream>

namespace reference {

// Parents must have smaller numbers than their progeny, since each row is built from the finished
// rows of its parents; 0 is an unknown parent. With 3 and 4 both from 1 x 2, a(3,4) = 0.5 a(3,1) +
// 0.5 a(3,2) = 0.5, and a progeny of 3 x 4 gets the diagonal 1.25.
Eigen::MatrixXd tabular_a(const std::vector<std::pair<int, int>> &parents)
{
    const int n = static_cast<int>(parents.size()) - 1;
    Eigen::MatrixXd a = Eigen::MatrixXd::Zero(n, n);
    for (int i = 1; i <= n; ++i) {
        auto [s, d] = parents[static_cast<size_t>(i)];
        for (int j = 1; j < i; ++j) {
            double v = 0;
            if (s)
                v += 0.5 * a(j - 1, s - 1);
            if (d)
                v += 0.5 * a(j - 1, d - 1);
            // Both triangles are filled because later rows read a(j, parent) whichever of the two
            // is larger.
            a(i - 1, j - 1) = a(j - 1, i - 1) = v;
        }
        a(i - 1, i - 1) = 1.0 + ((s && d) ? 0.5 * a(s - 1, d - 1) : 0.0);
    }
    return a;
}

Solution solve(const Model &m)
{
    const int n = static_cast<int>(m.parents.size()) - 1, q = m.traits;
    const size_t nf = m.fixed_traits.size();
    // Columns: fixed (trait, factor, code), then animal x trait, then pe x trait.
    std::map<std::tuple<int, size_t, std::string>, int> fixed_col;
    std::map<std::string, int> pe_index;
    std::vector<size_t> obs; // line indices with a value
    for (size_t i = 0; i < m.lines.size(); ++i) {
        const Line &l = m.lines[i];
        if (std::isnan(l.y))
            continue;
        obs.push_back(i);
        for (size_t f = 0; f < nf; ++f) {
            const auto &ft = m.fixed_traits[f];
            if (!ft.empty() && std::find(ft.begin(), ft.end(), l.trait) == ft.end())
                continue;
            // The 0 is overwritten once all keys are known. Levels seen only on lines without a
            // value get no column.
            fixed_col.emplace(std::make_tuple(l.trait, f, l.fixed[f]), 0);
        }
        if (m.use_pe)
            pe_index.emplace(l.pe, 0);
    }
    int col = 0;
    for (auto &[k, c] : fixed_col)
        c = col++;
    const int animal0 = col;
    // Every pedigree animal has q equations, with or without records.
    col += n * q;
    const int pe0 = col;
    int k = 0;
    for (auto &[code, c] : pe_index)
        c = k++;
    col += k * q;
    const int nobs = static_cast<int>(obs.size());
    Eigen::MatrixXd w = Eigen::MatrixXd::Zero(nobs, col);
    Eigen::VectorXd y(nobs);
    for (int o = 0; o < nobs; ++o) {
        const Line &l = m.lines[obs[static_cast<size_t>(o)]];
        y(o) = l.y;
        for (size_t f = 0; f < nf; ++f) {
            auto it = fixed_col.find(std::make_tuple(l.trait, f, l.fixed[f]));
            if (it != fixed_col.end())
                w(o, it->second) = 1;
        }
        // Animal and trait count from 1: with q = 2, animal 3 and trait 2 fall in column animal0 +
        // 5.
        w(o, animal0 + (l.animal - 1) * q + l.trait - 1) = 1;
        if (m.use_pe)
            w(o, pe0 + pe_index[l.pe] * q + l.trait - 1) = 1;
    }
    // Records: the k-th line of each trait of one animal (or every line on its own).
    std::map<std::pair<int, int>, std::vector<int>> records;
    std::map<std::pair<int, int>, int> seen; // (animal, trait) -> lines so far
    std::map<size_t, int> obs_of_line;
    for (int o = 0; o < nobs; ++o)
        obs_of_line[obs[static_cast<size_t>(o)]] = o;
    for (size_t i = 0; i < m.lines.size(); ++i) {
        const Line &l = m.lines[i];
        // Occurrences are counted before the missing check, so a missing line keeps its place:
        // with values (missing, 5) for trait 1 and (3, 4) for trait 2, 5 shares a record with 4.
        int occ = m.stacked ? seen[{l.animal, l.trait}]++ : static_cast<int>(i);
        if (!std::isnan(l.y))
            records[{m.stacked ? l.animal : -1, occ}].push_back(obs_of_line[i]);
    }
    Eigen::MatrixXd rinv = Eigen::MatrixXd::Zero(nobs, nobs);
    for (auto &[key, os] : records) {
        Eigen::MatrixXd sub(os.size(), os.size());
        for (size_t a = 0; a < os.size(); ++a)
            for (size_t b = 0; b < os.size(); ++b)
                sub(a, b) = m.r(m.lines[obs[static_cast<size_t>(os[a])]].trait - 1,
                                m.lines[obs[static_cast<size_t>(os[b])]].trait - 1);
        // Only the observed traits of a record enter, so their submatrix of R is inverted, not cut
        // from the inverse of R.
        Eigen::MatrixXd si = sub.inverse();
        for (size_t a = 0; a < os.size(); ++a)
            for (size_t b = 0; b < os.size(); ++b)
                rinv(os[a], os[b]) = si(a, b);
    }
    Eigen::MatrixXd c = w.transpose() * rinv * w;
    Eigen::VectorXd rhs = w.transpose() * rinv * y;
    Eigen::MatrixXd ainv = m.relationship_inverse.size() ? m.relationship_inverse : tabular_a(m.parents).inverse();
    Eigen::MatrixXd ginv = m.g.inverse();
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            c.block(animal0 + i * q, animal0 + j * q, q, q) += ainv(i, j) * ginv;
    if (m.use_pe) {
        Eigen::MatrixXd pinv = m.p.inverse();
        for (int l = 0; l < k; ++l)
            c.block(pe0 + l * q, pe0 + l * q, q, q) += pinv;
    }
    // Every factor level has its own column, so the equations can be singular; the decomposition
    // then gives the minimum-norm solution. Single fixed effects depend on that choice, their
    // fitted sum does not.
    Eigen::VectorXd x = c.completeOrthogonalDecomposition().solve(rhs);
    Solution s;
    s.animal = Eigen::MatrixXd::Zero(n + 1, q);
    for (int i = 1; i <= n; ++i)
        for (int t = 0; t < q; ++t)
            s.animal(i, t) = x(animal0 + (i - 1) * q + t);
    for (auto &[code, idx] : pe_index)
        s.pe[code] = x.segment(pe0 + idx * q, q);
    Eigen::VectorXd fitted = w.leftCols(animal0) * x.head(animal0);
    s.fixed_part.assign(m.lines.size(), NAN);
    for (int o = 0; o < nobs; ++o)
        s.fixed_part[obs[static_cast<size_t>(o)]] = fitted(o);
    return s;
}

std::string data_text(const Model &m)
{
    std::ostringstream out;
    // 17 significant digits let a double survive the trip through text unchanged.
    out.precision(17);
    for (const Line &l : m.lines) {
        out << l.trait << ' ' << l.animal;
        for (auto &f : l.fixed)
            out << ' ' << f;
        out << ' ' << (l.pe.empty() ? "0" : l.pe) << ' ';
        if (std::isnan(l.y))
            out << "-123456789";
        else
            out << l.y;
        out << '\n';
    }
    return out.str();
}

std::string pedigree_text(const Model &m)
{
    std::ostringstream out;
    for (size_t i = 1; i < m.parents.size(); ++i)
        out << i << ' ' << m.parents[i].first << ' ' << m.parents[i].second << '\n';
    return out.str();
}

} // namespace reference
