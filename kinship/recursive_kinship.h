#pragma once
#include "kinship/parent_map.h"

#include <cstdint>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace quellin {

// Evaluation nested deeper than the limit (always the case when an animal is among its
// own ancestors); what() is the description shown after "Save error: ".
class DepthError : public std::runtime_error {
public:
    DepthError() : std::runtime_error("maximum recursion depth exceeded") {}
};

// The kinship recursion taken literally, memoised by animal and by ordered pair: open up
// the animal that is not an ancestor of the other. Runs on its own stack, so the depth
// limit is a count of nested evaluations, never the thread's stack. Serves pedigrees with
// loops of ancestry, and as the plain reference the fast sweeps are measured against.
class RecursiveKinship {
public:
    static constexpr int DEFAULT_DEPTH_LIMIT = 10000;

    explicit RecursiveKinship(const ParentMap &parents, int depth_limit = DEFAULT_DEPTH_LIMIT)
        : parents_(parents), depth_limit_(depth_limit)
    {
    }

    // Indices of `parents`, ParentMap::UNKNOWN for an unknown animal. Throw DepthError.
    double F(int animal);
    double phi(int a, int b);

    int depth_limit() const { return depth_limit_; }
    // generation_numbers() of the pedigree, computed on first use (not thread-safe).
    const std::vector<int> &generations();

    void clear_F_memo() { f_memo_.clear(); }
    void clear_phi_memo() { phi_memo_.clear(); }
    std::size_t phi_memo_size() const { return phi_memo_.size(); }

private:
    struct Frame {
        int i, j;
        bool is_f;
        std::uint8_t stage;
        int x2, y2; // second pair of an opened-up kinship
        double acc;
    };

    double _run(Frame first);
    bool _is_ancestor(int ancestor, int animal);
    static std::uint64_t _key(int a, int b)
    {
        return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(a)) << 32) | static_cast<std::uint32_t>(b);
    }

    const ParentMap &parents_;
    int depth_limit_;
    std::unordered_map<int, double> f_memo_;
    std::unordered_map<std::uint64_t, double> phi_memo_;
    std::unordered_map<int, std::unordered_set<int>> ancestors_; // animals on or below a loop
    std::vector<int> generations_;
    std::unordered_map<int, std::unordered_set<int>> descendants_; // found so far, by ancestor
    std::vector<std::uint32_t> seen_; // visit marks of the upward search, by epoch
    std::uint32_t epoch_ = 0;
};

} // namespace quellin
