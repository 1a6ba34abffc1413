#pragma once
#include "kinship/parent_map.h"
#include "kinship/recursive_kinship.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quellin {

// An ID or unknown.
using MaybeId = std::optional<std::string_view>;

// Kinship of every sire with every dam in computation order (sire by sire, dam by dam
// within); after a depth error it holds the pairs before the failing one.
struct KinshipGrid {
    std::vector<double> kinship;
    bool depth_error = false;
};

// The in-memory pedigree with the inbreeding coefficient F and the kinship coefficient phi.
// An ID that is not a key of the mapping is a founder. The values are those of the
// recursive definition (kinship of i and j opens up the one that is not an ancestor of the
// other; F is the kinship of the parents); they are computed from a numbering of the
// ancestry and columns of the relationship matrix. Evaluations that could nest deeper than
// the depth limit (judged from generation numbers) and animals on or below a loop of
// ancestry fall back to the literal recursion, which enforces the limit.
class Pedigree {
public:
    explicit Pedigree(ParentMap parents = ParentMap(), int depth_limit = RecursiveKinship::DEFAULT_DEPTH_LIMIT);
    Pedigree(const Pedigree &) = delete;
    Pedigree &operator=(const Pedigree &) = delete;

    const ParentMap &parents() const { return parents_; }
    std::pair<std::optional<std::string>, std::optional<std::string>> get_parents(MaybeId id) const;

    // Throw DepthError.
    double F(MaybeId id);
    double phi(MaybeId a, MaybeId b);
    void clear_F_memo();
    void clear_phi_memo();

    // F of each key (by ParentMap index). Throws DepthError.
    std::vector<double> individual_F(const std::vector<int> &animals);
    // `threads` 0: the hardware's, at most 8.
    KinshipGrid kinship_grid(const std::vector<std::string> &sires, const std::vector<std::string> &dams,
                             int threads = 0);

private:
    std::optional<int> _index(MaybeId id) const;
    bool _phi_needs_recursion(int a, int b);
    bool _F_needs_recursion(int a);
    bool _too_deep_to_number(int a);

    ParentMap parents_;
    RecursiveKinship recursion_;
    std::unordered_map<int, double> f_memo_;
    std::unordered_map<std::uint64_t, double> phi_memo_;
};

} // namespace quellin
