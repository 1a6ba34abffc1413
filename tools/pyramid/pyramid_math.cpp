/*
 * Computes the three tiers from top to bottom, each taking its sow count from the supply of the
 * tier above. Every head count is rounded before the next step uses it, so the shown figures agree
 * with each other. The text helper then adds separators and the unit.
 */
#include "tools/pyramid/pyramid_math.h"

#include "core/number_format.h"

#include <algorithm>
#include <string>

namespace quellin {

namespace {

double round_whole(double x)
{
    return round_half_even(x, 0);
}

// Sows a tier can stock from the heads supplied to it.
double stocked_sows(double supply, double replacement)
{
    // `replacement` is a fraction here, not a percentage. A supply of 3350 at 0.4 gives 3350 / 0.4
    // x 0.8 = 6700 sows; the test for 0 avoids a division by zero.
    return replacement != 0 ? round_whole(supply / replacement * 0.8) : 0.0;
}

} // namespace

PyramidResults compute_pyramid(const PyramidInputs &in)
{
    const double r = in.ggp_replacement / 100.0;
    const double s = in.ggp_selection / 100.0;
    const double r2 = in.gp_replacement / 100.0;
    const double s2 = in.gp_selection / 100.0;
    const double r3 = in.ps_replacement / 100.0;

    PyramidResults out;
    out.ggp_need = round_whole(in.ggp_sows * r);
    out.ggp_female_piglets = round_whole(in.ggp_msy * 0.5 * in.ggp_sows);
    out.ggp_selected = round_whole(out.ggp_female_piglets * s);
    // If 300 are selected but 400 are needed, the supply is 0 rather than -100, which keeps
    // negative herds out of the lower tiers.
    out.ggp_supply = std::max(0.0, out.ggp_selected - out.ggp_need);

    out.gp_sows = stocked_sows(out.ggp_supply, r2);
    out.gp_need = round_whole(out.gp_sows * r2);
    out.gp_female_piglets = round_whole(in.gp_msy * 0.5 * out.gp_sows);
    out.gp_supply = round_whole(out.gp_female_piglets * s2);

    out.ps_sows = stocked_sows(out.gp_supply, r3);
    out.ps_need = round_whole(out.ps_sows * r3);
    out.ps_female_piglets = round_whole(in.ps_msy * 0.5 * out.ps_sows);
    // Computed from the sows, not by doubling the rounded female count: 3 sows at MSY 25 give 38
    // females but 75 market pigs, not 76.
    out.ps_market_pigs = round_whole(in.ps_msy * out.ps_sows);
    return out;
}

QString heads_text(double heads)
{
    // Figures may pass the range of a 64-bit integer, so the grouping works on the digits.
    const std::string digits = format_fixed(heads, 0);
    std::string grouped;
    const std::size_t start = (!digits.empty() && digits[0] == '-') ? 1 : 0;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in front of a digit when the digits left, itself included, are a multiple
        // of three: "12500" becomes "12,500". Comparing with `start` prevents a leading comma,
        // also after a minus sign.
        if (i > start && (digits.size() - i) % 3 == 0)
            grouped.push_back(',');
        grouped.push_back(digits[i]);
    }
    return QString::fromStdString(grouped) + QStringLiteral(" heads");
}

} // namespace quellin
