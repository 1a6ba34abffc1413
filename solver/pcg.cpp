#include "solver/pcg.h"

#include "solver/parallel.h"

namespace quellin::solver {

namespace {

// Sum in fixed blocks so the result does not depend on the number of threads.
double dot(const std::vector<double> &a, const std::vector<double> &b, int threads)
{
    constexpr size_t BLOCK = 1 << 14;
    const size_t nblocks = (a.size() + BLOCK - 1) / BLOCK;
    std::vector<double> partial(nblocks, 0.0);
    parallel_for(nblocks, threads, [&](size_t begin, size_t end, int) {
        for (size_t k = begin; k < end; ++k) {
            double s = 0;
            const size_t stop = std::min(a.size(), (k + 1) * BLOCK);
            for (size_t i = k * BLOCK; i < stop; ++i)
                s += a[i] * b[i];
            partial[k] = s;
        }
    }, 8);
    double s = 0;
    for (double p : partial)
        s += p;
    return s;
}

template <class Fn>
void for_each_index(size_t n, int threads, Fn &&fn)
{
    parallel_for(n, threads, [&](size_t begin, size_t end, int) {
        for (size_t i = begin; i < end; ++i)
            fn(i);
    });
}

} // namespace

PcgResult solve_pcg(MixedModel &model, std::vector<double> &x, const PcgOptions &options,
                    const PcgProgress &progress)
{
    const size_t n = model.equations();
    const int threads = model.threads();
    const std::vector<double> &b = model.rhs();
    PcgResult result;
    x.assign(n, 0.0);
    const double bb = dot(b, b, threads);
    if (bb == 0.0) {
        result.converged = true;
        return result;
    }
    std::vector<double> r = b, z, p, q;
    model.precondition(r, z);
    p = z;
    double rz = dot(r, z, threads);
    bool restart = false;
    for (int it = 1; it <= options.max_iterations; ++it) {
        model.multiply(p, q);
        const double pq = dot(p, q, threads);
        if (pq <= 0.0)
            break; // nothing left in the range of C
        const double alpha = rz / pq;
        for_each_index(n, threads, [&](size_t i) {
            x[i] += alpha * p[i];
            r[i] -= alpha * q[i];
        });
        result.iterations = it;
        double criterion = dot(r, r, threads) / bb;
        if (criterion < options.tolerance) {
            // The updated residual drifts from the true one; confirm before stopping.
            model.multiply(x, q);
            for_each_index(n, threads, [&](size_t i) { r[i] = b[i] - q[i]; });
            criterion = dot(r, r, threads) / bb;
            restart = true;
        }
        if (progress && (it % options.report_every == 0 || criterion < options.tolerance))
            progress(it, criterion);
        if (criterion < options.tolerance) {
            result.converged = true;
            result.criterion = criterion;
            return result;
        }
        model.precondition(r, z);
        const double rz_new = dot(r, z, threads);
        const double beta = restart ? 0.0 : rz_new / rz;
        restart = false;
        rz = rz_new;
        for_each_index(n, threads, [&](size_t i) { p[i] = z[i] + beta * p[i]; });
    }
    model.multiply(x, q);
    for_each_index(n, threads, [&](size_t i) { r[i] = b[i] - q[i]; });
    result.criterion = dot(r, r, threads) / bb;
    result.converged = result.criterion < options.tolerance;
    return result;
}

} // namespace quellin::solver
