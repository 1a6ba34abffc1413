/*
 * Evaluates the restricted likelihood and the prediction error variances of a small model from
 * dense matrices, and searches for the components that maximise the likelihood. The constructor
 * turns the observed lines into index records and a design matrix once; the likelihood and the
 * variances then depend only on the components passed in. The search runs on unconstrained
 * numbers, which are turned back into covariance matrices before each likelihood evaluation.
 */
#include "reml_reference.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>

namespace reference {

// The model is held by reference and read again by later calls, so it must outlive this object.
// Relationships are taken from the parents, whatever inverse the model carries.
DenseReml::DenseReml(const Model &model) : model_(model), a_(tabular_a(model.parents))
{
    std::map<std::string, int> pe_index;
    std::map<std::pair<int, int>, int> record_of; // stacked: (animal, occurrence of its trait)
    std::map<std::pair<int, int>, int> occurrence;
    const int q = model.traits;
    // Columns of X: per trait an intercept and every level but the first of each factor.
    std::map<std::tuple<int, size_t, std::string>, int> column;
    int ncol = 0;
    // Per trait, the factors met so far, each with the level that has no column of its own.
    std::vector<std::vector<std::pair<size_t, std::string>>> first(static_cast<size_t>(q));
    std::vector<std::vector<int>> rows;
    for (size_t i = 0; i < model.lines.size(); ++i) {
        const Line &l = model.lines[i];
        if (std::isnan(l.y))
            continue;
        // Trait becomes zero-based here while animal stays one-based; pe stays -1 without a
        // permanent environment.
        Obs o{l.trait - 1, l.animal, -1, 0, l.y};
        if (model.use_pe) {
            // The map size before insertion is the next free index; a level already present keeps
            // its old one.
            auto [it, fresh] = pe_index.emplace(l.pe, static_cast<int>(pe_index.size()));
            o.pe = it->second;
        }
        if (model.stacked) {
            // Lines without a value were skipped above, so occurrences count observed lines only.
            // The k-th observed lines of an animal's traits share a record and hence residual
            // covariances.
            const int k = occurrence[{l.animal, l.trait}]++;
            auto [it, fresh] = record_of.emplace(std::make_pair(l.animal, k), static_cast<int>(record_of.size()));
            o.record = it->second;
        } else {
            o.record = static_cast<int>(i);
        }
        std::vector<int> cols;
        // Returns the column of a key and opens a new one at ncol on first use, so columns are
        // numbered in order of appearance.
        auto col = [&](size_t f, const std::string &code) {
            auto [it, fresh] = column.emplace(std::make_tuple(o.trait, f, code), ncol);
            if (fresh)
                ++ncol;
            return it->second;
        };
        // SIZE_MAX cannot clash with a factor index, so it keys the trait's intercept.
        cols.push_back(col(SIZE_MAX, ""));
        for (size_t f = 0; f < l.fixed.size(); ++f) {
            const auto &traits = model.fixed_traits[f];
            if (!traits.empty() && std::find(traits.begin(), traits.end(), l.trait) == traits.end())
                continue;
            // The first level seen in a trait is absorbed by its intercept.
            auto &seen = first[static_cast<size_t>(o.trait)];
            // With one factor and the levels A, B, A, C in a trait, the intercept is column 0, A
            // gets none, B is column 1 and C column 2. A column for A as well would add up with
            // the others to the intercept, and X'V^-1 X would have no Cholesky factor.
            auto it = std::find_if(seen.begin(), seen.end(), [&](const auto &e) { return e.first == f; });
            if (it == seen.end())
                seen.emplace_back(f, l.fixed[f]);
            else if (it->second != l.fixed[f])
                cols.push_back(col(f, l.fixed[f]));
        }
        rows.push_back(cols);
        obs_.push_back(o);
    }
    pe_levels_ = static_cast<int>(pe_index.size());
    // Filled only now because the number of columns is known after the last line.
    x_ = Eigen::MatrixXd::Zero(static_cast<Eigen::Index>(obs_.size()), ncol);
    y_.resize(static_cast<Eigen::Index>(obs_.size()));
    for (size_t k = 0; k < obs_.size(); ++k) {
        for (int c : rows[k])
            x_(static_cast<Eigen::Index>(k), c) = 1.0;
        y_(static_cast<Eigen::Index>(k)) = obs_[k].y;
    }
}

double DenseReml::log_likelihood(const Components &c) const
{
    const Eigen::Index n = static_cast<Eigen::Index>(obs_.size());
    Eigen::MatrixXd v(n, n);
    for (Eigen::Index i = 0; i < n; ++i)
        for (Eigen::Index j = 0; j < n; ++j) {
            const Obs &a = obs_[static_cast<size_t>(i)], &b = obs_[static_cast<size_t>(j)];
            // V is built element by element: the genetic covariance times the relationship, plus P
            // for a shared permanent-environment level and R for a shared record. An observation
            // shares its record with itself, so the diagonal always holds the residual variance.
            double s = c.g(a.trait, b.trait) * a_(a.animal - 1, b.animal - 1);
            if (a.pe >= 0 && a.pe == b.pe)
                s += c.p(a.trait, b.trait);
            if (a.record == b.record)
                s += c.r(a.trait, b.trait);
            v(i, j) = s;
        }
    Eigen::LLT<Eigen::MatrixXd> lv(v);
    const Eigen::MatrixXd vx = lv.solve(x_);
    const Eigen::VectorXd vy = lv.solve(y_);
    const Eigen::MatrixXd xvx = x_.transpose() * vx;
    Eigen::LLT<Eigen::MatrixXd> lx(xvx);
    const Eigen::VectorXd beta = lx.solve(x_.transpose() * vy);
    // y'Py without forming P: y'V^-1 y less the part explained by the fixed effects.
    const double ypy = y_.dot(vy) - (x_.transpose() * vy).dot(beta);
    double log_v = 0, log_x = 0;
    // The log determinant is twice the sum of the log diagonals of the Cholesky factor. The
    // constant with log 2 pi is left out, which does not move the maximum.
    for (Eigen::Index i = 0; i < n; ++i)
        log_v += 2 * std::log(lv.matrixL()(i, i));
    for (Eigen::Index i = 0; i < xvx.rows(); ++i)
        log_x += 2 * std::log(lx.matrixL()(i, i));
    return -0.5 * (log_v + log_x + ypy);
}

// Builds the mixed model equations in the order fixed, animal, permanent environment, and inverts
// them whole, so that the variances include the uncertainty of the fixed effects. This needs the
// full-rank X of the constructor.
Eigen::VectorXd DenseReml::animal_pev(const Components &c) const
{
    const int q = model_.traits;
    const Eigen::Index nx = x_.cols(), na = a_.rows() * q, np = model_.use_pe ? pe_levels_ * q : 0;
    const Eigen::Index n = static_cast<Eigen::Index>(obs_.size());
    Eigen::MatrixXd w = Eigen::MatrixXd::Zero(n, nx + na + np);
    w.leftCols(nx) = x_;
    Eigen::MatrixXd r = Eigen::MatrixXd::Zero(n, n);
    for (Eigen::Index i = 0; i < n; ++i) {
        const Obs &o = obs_[static_cast<size_t>(i)];
        w(i, nx + (o.animal - 1) * q + o.trait) = 1.0;
        if (o.pe >= 0)
            w(i, nx + na + o.pe * q + o.trait) = 1.0;
        for (Eigen::Index j = 0; j < n; ++j)
            if (obs_[static_cast<size_t>(j)].record == o.record)
                r(i, j) = c.r(o.trait, obs_[static_cast<size_t>(j)].trait);
    }
    // R is block diagonal by record up to the order of rows, but is inverted as one matrix for
    // simplicity.
    Eigen::MatrixXd coef = w.transpose() * r.inverse() * w;
    const Eigen::MatrixXd ainv = a_.inverse(), ginv = c.g.inverse();
    for (Eigen::Index i = 0; i < a_.rows(); ++i)
        for (Eigen::Index j = 0; j < a_.rows(); ++j)
            coef.block(nx + i * q, nx + j * q, q, q) += ainv(i, j) * ginv;
    if (np > 0) {
        const Eigen::MatrixXd pinv = c.p.inverse();
        for (Eigen::Index l = 0; l < pe_levels_; ++l)
            coef.block(nx + na + l * q, nx + na + l * q, q, q) += pinv;
    }
    return coef.inverse().diagonal().segment(nx, na);
}

namespace {

// Matrices from unconstrained numbers: lower Cholesky factors with log diagonals.
void to_matrix(const Eigen::VectorXd &phi, Eigen::Index &pos, Eigen::MatrixXd &m)
{
    // The size is read from m, so the caller must pass a matrix already of the right dimension.
    const Eigen::Index q = m.rows();
    Eigen::MatrixXd l = Eigen::MatrixXd::Zero(q, q);
    for (Eigen::Index i = 0; i < q; ++i)
        for (Eigen::Index j = 0; j <= i; ++j)
            l(i, j) = i == j ? std::exp(phi(pos++)) : phi(pos++);
    // The exponential keeps the diagonal of L positive, so m is positive definite for moderate
    // phi. For q = 2, phi = (0, 0.5, 0) gives L = (1 0; 0.5 1) and m = (1 0.5; 0.5 1.25).
    m = l * l.transpose();
}

// Inverse of to_matrix, in the same row-by-row order of the lower triangle; m must be positive
// definite.
void from_matrix(const Eigen::MatrixXd &m, std::vector<double> &phi)
{
    const Eigen::MatrixXd l = m.llt().matrixL();
    for (Eigen::Index i = 0; i < m.rows(); ++i)
        for (Eigen::Index j = 0; j <= i; ++j)
            phi.push_back(i == j ? std::log(l(i, i)) : l(i, j));
}

} // namespace

// The packing order g, p, r must match the order in unpack. Copying start there supplies the
// matrix sizes and leaves p as given when it is not fitted. The likelihood is negated because
// nelder_mead minimises.
Components DenseReml::maximise(const Components &start) const
{
    std::vector<double> phi0;
    from_matrix(start.g, phi0);
    if (model_.use_pe)
        from_matrix(start.p, phi0);
    from_matrix(start.r, phi0);
    auto unpack = [&](const Eigen::VectorXd &phi) {
        Components c = start;
        Eigen::Index pos = 0;
        to_matrix(phi, pos, c.g);
        if (model_.use_pe)
            to_matrix(phi, pos, c.p);
        to_matrix(phi, pos, c.r);
        return c;
    };
    Eigen::VectorXd x0 = Eigen::Map<Eigen::VectorXd>(phi0.data(), static_cast<Eigen::Index>(phi0.size()));
    const Eigen::VectorXd best = nelder_mead([&](const Eigen::VectorXd &phi) { return -log_likelihood(unpack(phi)); }, x0, 0.1);
    return unpack(best);
}

// Needs at least one parameter, since the simplex must have a second-worst point. Each of the six
// rounds starts a fresh simplex at the best point so far, with a step 0.3 times the last (0.1,
// 0.03, 0.009, ...), to get out of a simplex that collapsed too early.
Eigen::VectorXd nelder_mead(const std::function<double(const Eigen::VectorXd &)> &f, Eigen::VectorXd x0, double step)
{
    const Eigen::Index n = x0.size();
    for (int restart = 0; restart < 6; ++restart, step *= 0.3) {
        std::vector<Eigen::VectorXd> pts(static_cast<size_t>(n) + 1, x0);
        for (Eigen::Index k = 0; k < n; ++k)
            pts[static_cast<size_t>(k) + 1](k) += step;
        std::vector<double> val(pts.size());
        for (size_t k = 0; k < pts.size(); ++k)
            val[k] = f(pts[k]);
        std::vector<size_t> order(pts.size());
        for (int iter = 0; iter < 20000; ++iter) {
            std::iota(order.begin(), order.end(), 0);
            std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return val[a] < val[b]; });
            const size_t best = order.front(), worst = order.back(), second = order[order.size() - 2];
            double size = 0;
            for (auto &p : pts)
                size = std::max(size, (p - pts[best]).cwiseAbs().maxCoeff());
            // Both the values and the points must agree: equal values alone can occur on points
            // lying either side of the minimum.
            if (val[worst] - val[best] < 1e-13 * (1 + std::abs(val[best])) && size < 1e-9)
                break;
            Eigen::VectorXd centre = Eigen::VectorXd::Zero(n);
            for (size_t k = 0; k < pts.size(); ++k)
                if (k != worst)
                    centre += pts[k];
            centre /= static_cast<double>(n);
            // Mirror the worst point through the centre of the others; if that beats the best, try
            // twice as far.
            const Eigen::VectorXd xr = centre + (centre - pts[worst]);
            const double fr = f(xr);
            if (fr < val[best]) {
                const Eigen::VectorXd xe = centre + 2.0 * (centre - pts[worst]);
                const double fe = f(xe);
                pts[worst] = fe < fr ? xe : xr;
                val[worst] = std::min(fe, fr);
            } else if (fr < val[second]) {
                pts[worst] = xr;
                val[worst] = fr;
            } else {
                // Contract towards the centre from the better of the reflected and the worst
                // point.
                const Eigen::VectorXd xc = fr < val[worst] ? centre + 0.5 * (xr - centre) : centre + 0.5 * (pts[worst] - centre);
                const double fc = f(xc);
                if (fc < std::min(fr, val[worst])) {
                    pts[worst] = xc;
                    val[worst] = fc;
                } else {
                    for (size_t k = 0; k < pts.size(); ++k)
                        if (k != best) {
                            // Nothing helped, so halve the distance of every other point to the
                            // best one.
                            pts[k] = pts[best] + 0.5 * (pts[k] - pts[best]);
                            val[k] = f(pts[k]);
                        }
                }
            }
        }
        x0 = pts[static_cast<size_t>(std::min_element(val.begin(), val.end()) - val.begin())];
    }
    return x0;
}

} // namespace reference
