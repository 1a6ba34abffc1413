#include "solver/pcg.h"

#include <algorithm>
#include <cmath>

namespace quellin::solver {

namespace {

// Sums of one pass, one entry per equation chunk, combined in chunk order.
struct ChunkSums {
    std::vector<double> rr, rz, change;
    explicit ChunkSums(size_t chunks) : rr(chunks), rz(chunks), change(chunks) {}
    double total(const std::vector<double> &v) const
    {
        double s = 0;
        for (double x : v)
            s += x;
        return s;
    }
    double largest(const std::vector<double> &v) const { return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end()); }
};

class Pcg {
public:
    Pcg(MixedModel &model, const std::vector<double> &b, std::vector<double> &x, const PcgOptions &options)
        : model_(model), chunks_(model.chunks()), options_(options), b_(b), x_(x), sums_(chunks_.size())
    {
        const size_t n = model.equations();
        x_.assign(n, 0.0);
        r_ = b;
        z_.assign(n, 0.0);
        q_.assign(n, 0.0);
        for_chunks([&](size_t k, const EquationChunk &c) {
            double s = 0;
            for (size_t e = c.begin; e < c.end; ++e)
                s += r_[e] * r_[e];
            sums_.rr[k] = s;
        });
        bb_ = sums_.total(sums_.rr);
    }

    PcgResult solve(const PcgProgress &progress)
    {
        PcgResult result;
        result.rule = options_.tolerance > 0 ? StopRule::Residual : StopRule::Change;
        if (bb_ == 0.0) {
            result.converged = true;
            return result;
        }
        restart();
        for (int it = 1; it <= options_.max_iterations; ++it) {
            const double pq = model_.multiply(p_, q_);
            if (pq <= 0.0)
                break; // nothing left in the range of C
            const double alpha = rz_ / pq;
            update_residual(alpha);
            advance(alpha);
            result.iterations = it;
            const double change = sums_.largest(sums_.change), rr = sums_.total(sums_.rr) / bb_;
            double value = result.rule == StopRule::Residual ? rr : change;
            const double limit = result.rule == StopRule::Residual ? options_.tolerance : options_.change_limit;
            bool done = value < limit;
            if (done) {
                // The running residual drifts from the true one: confirm from C, go on from
                // the true residual when it disagrees.
                value = confirm(result.rule);
                done = value < limit;
            }
            if (progress && (it % options_.report_every == 0 || done))
                progress(it, change, rr);
            if (done) {
                result.converged = true;
                result.criterion = value;
                break;
            }
            result.criterion = value;
            if (restarted_)
                restart_direction();
        }
        result.residual = true_residual();
        if (!result.converged && result.rule == StopRule::Residual)
            result.criterion = result.residual;
        return result;
    }

private:
    template <class Fn> void for_chunks(Fn &&fn)
    {
        model_.pool().run(chunks_.size(), [&](size_t k) { fn(k, chunks_[k]); });
    }

    // z = M^-1 r, p = z, rz = r'z.
    void restart()
    {
        for_chunks([&](size_t k, const EquationChunk &c) { sums_.rz[k] = model_.precondition(c, r_.data(), z_.data()); });
        p_ = z_;
        rz_ = sums_.total(sums_.rz);
    }

    // r -= alpha q, z = M^-1 r, with r'r and r'z.
    void update_residual(double alpha)
    {
        for_chunks([&](size_t k, const EquationChunk &c) {
            double rr = 0;
            for (size_t e = c.begin; e < c.end; ++e) {
                r_[e] -= alpha * q_[e];
                rr += r_[e] * r_[e];
            }
            sums_.rr[k] = rr;
            sums_.rz[k] = model_.precondition(c, r_.data(), z_.data());
        });
    }

    // x += alpha p with the largest change, and the next direction p = z + beta p, in one
    // pass over p: it is read once for both.
    void advance(double alpha)
    {
        const double rz_new = sums_.total(sums_.rz);
        const double beta = rz_new / rz_;
        rz_ = rz_new;
        const size_t q = model_.traits();
        for_chunks([&](size_t k, const EquationChunk &c) {
            double change = 0;
            if (c.effect < 0) {
                for (size_t e = c.begin; e < c.end; ++e) {
                    x_[e] += alpha * p_[e];
                    p_[e] = z_[e] + beta * p_[e];
                }
            } else {
                const double *inverse_sd = model_.inverse_sd(c.effect);
                for (size_t e0 = c.begin; e0 < c.end; e0 += q)
                    for (size_t t = 0, e = e0; t < q; ++t, ++e) {
                        const double dx = alpha * p_[e];
                        x_[e] += dx;
                        change = std::max(change, std::abs(dx) * inverse_sd[t]);
                        p_[e] = z_[e] + beta * p_[e];
                    }
            }
            sums_.change[k] = change;
        });
    }

    // After a confirmation that did not stop the run: go on from the true residual's z, by
    // the same operation as a direction with beta = 0.
    void restart_direction()
    {
        rz_ = sums_.total(sums_.rz);
        restarted_ = false;
        for_chunks([&](size_t, const EquationChunk &c) {
            for (size_t e = c.begin; e < c.end; ++e)
                p_[e] = z_[e] + 0.0 * p_[e];
        });
    }

    // r = b - Cx; gives ||r||^2 / ||b||^2.
    double true_residual()
    {
        model_.multiply(x_, q_);
        const std::vector<double> &b = b_;
        for_chunks([&](size_t k, const EquationChunk &c) {
            double s = 0;
            for (size_t e = c.begin; e < c.end; ++e) {
                r_[e] = b[e] - q_[e];
                s += r_[e] * r_[e];
            }
            sums_.rr[k] = s;
        });
        return sums_.total(sums_.rr) / bb_;
    }

    // The rule's value from the true residual: for the change rule, the largest step the
    // preconditioner asks for from there. The next direction starts afresh from it.
    double confirm(StopRule rule)
    {
        const double rr = true_residual();
        const size_t q = model_.traits();
        for_chunks([&](size_t k, const EquationChunk &c) {
            sums_.rz[k] = model_.precondition(c, r_.data(), z_.data());
            double change = 0;
            if (c.effect >= 0) {
                const double *inverse_sd = model_.inverse_sd(c.effect);
                for (size_t e = c.begin; e < c.end; ++e)
                    change = std::max(change, std::abs(z_[e]) * inverse_sd[(e - c.begin) % q]);
            }
            sums_.change[k] = change;
        });
        restarted_ = true;
        return rule == StopRule::Residual ? rr : sums_.largest(sums_.change);
    }

    MixedModel &model_;
    const std::vector<EquationChunk> &chunks_;
    const PcgOptions &options_;
    const std::vector<double> &b_;
    std::vector<double> &x_;
    std::vector<double> r_, z_, p_, q_;
    ChunkSums sums_;
    double bb_ = 0, rz_ = 0;
    bool restarted_ = false;
};

} // namespace

PcgResult solve_pcg(MixedModel &model, std::vector<double> &x, const PcgOptions &options, const PcgProgress &progress)
{
    return Pcg(model, model.rhs(), x, options).solve(progress);
}

PcgResult solve_pcg(MixedModel &model, const std::vector<double> &b, std::vector<double> &x, const PcgOptions &options)
{
    return Pcg(model, b, x, options).solve({});
}

} // namespace quellin::solver
