#pragma once
#include <QString>

namespace quellin {

// Inputs of the three tiers; rates in percent.
struct PyramidInputs {
    double ggp_sows = 0;        // m
    double ggp_replacement = 0; // r
    double ggp_msy = 0;
    double ggp_selection = 0;   // s
    double gp_replacement = 0;  // r2
    double gp_msy = 0;          // m2
    double gp_selection = 0;    // s2
    double ps_replacement = 0;  // r3
    double ps_msy = 0;          // m3
};

// Head counts of the three tiers, each rounded half to even.
struct PyramidResults {
    double ggp_need = 0;
    double ggp_female_piglets = 0;
    double ggp_selected = 0;
    double ggp_supply = 0;
    double gp_sows = 0;
    double gp_need = 0;
    double gp_female_piglets = 0;
    double gp_supply = 0;
    double ps_sows = 0;
    double ps_need = 0;
    double ps_female_piglets = 0;
    double ps_market_pigs = 0;
};

// The GGP supply is what its selected gilts leave after its own replacement need; the GP
// supply is not reduced by the GP's need. A lower tier's sow count is 80 % of the supply
// over its replacement rate, 0 when that rate is 0.
PyramidResults compute_pyramid(const PyramidInputs &in);

// A head count as the calculator shows it: "1,234 heads".
QString heads_text(double heads);

} // namespace quellin
