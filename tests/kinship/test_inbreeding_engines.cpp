// The three inbreeding engines (task 1's pipeline, the solver's, the kinship tool's sweep
// and its plain recursion) against one dense tabular reference on one pedigree.
#include "kinship/kinship_sweep.h"
#include "kinship/parent_map.h"
#include "kinship/recursive_kinship.h"
#include "pedigree/inbreeding.h"
#include "solver/pedigree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace quellin::test {
namespace {

struct Pedigree {
    std::vector<int> sire{0}, dam{0}; // 1-based, 0 unknown, parents before offspring
    int loop_child = 0;
    int add(int s, int d)
    {
        sire.push_back(s);
        dam.push_back(d);
        return static_cast<int>(sire.size()) - 1;
    }
    int n() const { return static_cast<int>(sire.size()) - 1; }
};

// Founders, full-sib and half-sib matings, a long loop whose offspring has F = 2^-11,
// and random matings among earlier animals (some parents unknown).
Pedigree make_pedigree()
{
    Pedigree p;
    const int a = p.add(0, 0), b = p.add(0, 0), c = p.add(0, 0);
    const int s1 = p.add(a, b), s2 = p.add(a, b), h = p.add(a, c);
    p.add(s1, s2); // full sibs: 1/4
    p.add(s1, h);  // half sibs: 1/8
    // Five generations down each side from the common ancestor `a`, fresh mates each time.
    int left = a, right = a;
    for (int g = 0; g < 5; ++g) {
        left = p.add(left, p.add(0, 0));
        right = p.add(p.add(0, 0), right);
    }
    p.loop_child = p.add(left, right); // F = (1/2)^(5+5+1)
    std::uint64_t state = 88172645463325252ull;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    for (int i = 0; i < 200; ++i) {
        const int known = p.n();
        const int s = next() % 7 == 0 ? 0 : static_cast<int>(next() % known) + 1;
        const int d = next() % 9 == 0 ? 0 : static_cast<int>(next() % known) + 1;
        p.add(s, d);
    }
    return p;
}

// F from the whole relationship matrix, built row by row by the tabular method.
std::vector<double> tabular_f(const Pedigree &p)
{
    const int n = p.n();
    std::vector<std::vector<double>> A(n + 1, std::vector<double>(n + 1, 0.0));
    for (int i = 1; i <= n; ++i) {
        const int s = p.sire[i], d = p.dam[i];
        for (int j = 1; j < i; ++j) {
            const double v = 0.5 * ((s ? A[j][s] : 0.0) + (d ? A[j][d] : 0.0));
            A[i][j] = A[j][i] = v;
        }
        A[i][i] = 1.0 + (s && d ? 0.5 * A[s][d] : 0.0);
    }
    std::vector<double> f(n + 1, 0.0);
    for (int i = 1; i <= n; ++i)
        f[i] = A[i][i] - 1.0;
    return f;
}

TEST(InbreedingEngines, AllAgreeWithTheTabularMethodIncludingTinyCoefficients)
{
    const Pedigree p = make_pedigree();
    const int n = p.n();
    const std::vector<double> ref = tabular_f(p);

    // The loop's offspring is the small positive case every engine must count as inbred.
    ASSERT_NEAR(ref[p.loop_child], std::ldexp(1.0, -11), 1e-15);
    long expected_inbred = 0;
    for (int i = 1; i <= n; ++i)
        expected_inbred += ref[i] > 0.0 && p.sire[i] && p.dam[i];

    const InbreedingResult pipeline = compute_inbreeding(n, p.sire, p.dam, 0, [](const QString &) {});

    solver::Pedigree sped;
    sped.n = n;
    sped.sire.assign(p.sire.begin(), p.sire.end());
    sped.dam.assign(p.dam.begin(), p.dam.end());
    sped.listed.assign(static_cast<std::size_t>(n) + 1, 1);
    parallel::ThreadPool pool(2);
    const solver::Inbreeding solved = solver::compute_inbreeding(sped, pool);

    ParentMap parents;
    auto name = [](int i) { return std::string("P") + std::to_string(i); };
    std::vector<int> targets;
    for (int i = 1; i <= n; ++i) {
        auto parent = [&](int x) { return x ? std::optional<std::string>(name(x)) : std::nullopt; };
        const auto s = parent(p.sire[i]), d = parent(p.dam[i]);
        parents.set_parents(name(i), s ? std::optional<std::string_view>(*s) : std::nullopt,
                            d ? std::optional<std::string_view>(*d) : std::nullopt);
    }
    for (int i = 1; i <= n; ++i)
        targets.push_back(*parents.find(name(i)));
    const AncestryOrder order = order_ancestry(parents, targets);
    RecursiveKinship recursion(parents);

    for (int i = 1; i <= n; ++i) {
        SCOPED_TRACE("animal " + std::to_string(i));
        const int index = *parents.find(name(i));
        EXPECT_NEAR(pipeline.f[i], ref[i], 1e-14);
        EXPECT_NEAR(solved.f[i], ref[i], 1e-14);
        EXPECT_NEAR(order.f[order.local(index)], ref[i], 1e-14);
        EXPECT_NEAR(recursion.F(index), ref[i], 1e-14);
    }
    EXPECT_EQ(pipeline.inbred, expected_inbred);
    EXPECT_EQ(solved.inbred, expected_inbred);
}

} // namespace
} // namespace quellin::test
