#pragma once
#include "solver/data_set.h"
#include "solver/model_definition.h"
#include "solver/pedigree.h"

#include <vector>

namespace quellin::solver {

// Approximate prediction error variances of the animal effect, for herds whose equations are
// too large to factorise. The method follows the record, progeny and parent-average
// contributions of Misztal and Wiggans (J. Dairy Sci. 71, Suppl. 2: 27, 1988) and VanRaden and
// Wiggans (J. Dairy Sci. 74: 2737, 1991), in traits x traits blocks:
//  1. own records: R^-1 of each record, each observation weighted by prod (1 - 1/n) over the
//     fixed-effect levels it is in (n observations in the level), identity-covariance effects
//     absorbed level by level;
//  2. progeny, youngest first: a progeny k passes 1/4 (M_k^-1 + G/alpha_k + G/4)^-1 to each
//     known parent, M_k being its own and its progeny's information;
//  3. parents, oldest first: PEV_k = (M_k + (G/alpha_k + (PEV_sire + PEV_dam)/4)^-1)^-1.
// Gives [animal level * traits + t].
std::vector<double> approximate_animal_pev(const ModelDefinition &definition, const Pedigree &ped, const Inbreeding &inb,
                                           const DataSet &data);

} // namespace quellin::solver
