/*
 * Turns the stacking order into animal numbers 1..n and rewrites each parent link from an id to a
 * number, counting on the way how many parents are known.
 */
#include "pedigree/ped_recode.h"

namespace quellin {

Recoded recode_pedigree(const StackResult &stack)
{
    const std::size_t n = stack.order.size();
    Recoded rc;
    rc.number_of.assign(stack.sire.size(), 0);
    rc.id_of.assign(n + 1, IdTable::NONE);
    for (std::size_t k = 0; k < n; ++k) {
        rc.number_of[static_cast<std::size_t>(stack.order[k])] = static_cast<int>(k + 1);
        rc.id_of[k + 1] = stack.order[k];
    }
    rc.sire.assign(n + 1, 0);
    rc.dam.assign(n + 1, 0);
    // A second pass, because an animal on a loop of ancestry can stand before its own parent in
    // the order, and that parent's number must already be set.
    for (std::size_t num = 1; num <= n; ++num) {
        const auto id = static_cast<std::size_t>(rc.id_of[num]);
        const int s = stack.sire[id];
        const int d = stack.dam[id];
        rc.sire[num] = s == IdTable::NONE ? 0 : rc.number_of[static_cast<std::size_t>(s)];
        rc.dam[num] = d == IdTable::NONE ? 0 : rc.number_of[static_cast<std::size_t>(d)];
        if (s != IdTable::NONE && d != IdTable::NONE)
            ++rc.stats.both;
        else if (s != IdTable::NONE)
            ++rc.stats.sire_only;
        else if (d != IdTable::NONE)
            ++rc.stats.dam_only;
        else
            ++rc.stats.none;
    }
    return rc;
}

} // namespace quellin
