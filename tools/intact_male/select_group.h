#pragma once
#include "core/date_format.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace quellin {

// Share of the litters of one week and breed that keep their males intact.
inline constexpr double SELECTION_SHARE = 0.3;

// What the group selection needs of one litter.
struct GroupLitter {
    DateTime due_date;
    std::string boar_key;                 // semen pedigree ID "|" semen ear notch
    std::optional<double> expected_index; // mean of sow and boar index
};

// Recommendations of one group: the whole part of 0.3 x n, at least one.
std::size_t group_quota(std::size_t litters);

// The litters of one week and breed, in due-list order; true for each recommended one.
// Best expected index first (earlier due date, then list order on ties), one litter per
// boar first; litters without an expected index only when the others do not fill the quota.
std::vector<bool> select_group(const std::vector<GroupLitter> &litters);

} // namespace quellin
