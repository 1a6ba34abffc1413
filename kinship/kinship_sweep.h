#pragma once
#include "kinship/parent_map.h"

#include <vector>

namespace quellin {

// The ancestry of some animals numbered so that parents come before their offspring
// (1..m; 0 means unknown), with F and the Mendelian sampling variances d of A = L D L'.
// Animals on a loop of ancestry, or below one, cannot be numbered: they are flagged.
struct AncestryOrder {
    static constexpr int LOOPED = -1;
    std::vector<int> local_of;  // by ParentMap index: 1..m, 0 outside the ancestry, LOOPED
    std::vector<int> animal_of; // by local number; index 0 unused
    std::vector<int> sire, dam; // by local number, 0 = unknown
    std::vector<double> f, d;   // by local number

    int m() const { return static_cast<int>(animal_of.size()) - 1; }
    int local(int animal) const { return animal < 0 ? 0 : local_of[static_cast<std::size_t>(animal)]; }
};

// Numbers the targets and all their ancestors and computes F and d for them; parents
// come first in depth-first order, or generation by generation.
AncestryOrder order_ancestry(const ParentMap &parents, const std::vector<int> &targets, bool by_generation = false);

// Generation number of every animal (by ParentMap index): 1 + the larger of its parents'
// numbers, an unknown parent counting 0, so a founder is 1; LOOPED_GENERATION for animals
// on or below a loop of ancestry. Linear in the size of the pedigree.
inline constexpr int LOOPED_GENERATION = -1;
std::vector<int> generation_numbers(const ParentMap &parents);

// Work space for relationship columns; one per thread.
class ColumnSweep {
public:
    explicit ColumnSweep(const AncestryOrder &order);
    // The column of the relationship matrix A for local animal `b`, valid for local numbers
    // up to `last`; read it with relationship(). Costs one upward sweep over b's ancestors
    // and one downward sweep from the oldest of them to `last`.
    void compute(int b, int last);
    double relationship(int local) const { return w_[static_cast<std::size_t>(local)]; }

private:
    const AncestryOrder &order_;
    std::vector<double> u_, w_;
    int lo_ = 1, hi_ = 0;
};

} // namespace quellin
