/*
 * Builds the AI-center summary as ordered JSON. The builder picks the standard traits and extras
 * found in the table, has the center summary computed once, and then writes totals, trait
 * directions, overall figures and each center's means, scores and ranking. The helpers decide how
 * gaps are written, so that no NaN or infinity gets into the document.
 */
#include "tools/ai_center/aic_summary_json.h"

#include "core/number_format.h"
#include "tools/ai_center/aic_data.h"

#include <algorithm>
#include <cmath>

namespace quellin {

namespace {

using Json = nlohmann::ordered_json;

Json number_or_null(const std::optional<double> &v, int decimals)
{
    if (!v || !std::isfinite(*v))
        return nullptr;
    return round_half_even(*v, decimals);
}

// Each trait gets a member even when `values` is shorter than `traits`; the absent ones become
// null.
Json trait_object(const std::vector<std::string> &traits, const std::vector<std::optional<double>> &values, int decimals)
{
    Json o = Json::object();
    for (std::size_t i = 0; i < traits.size(); ++i)
        o[traits[i]] = number_or_null(i < values.size() ? values[i] : std::nullopt, decimals);
    return o;
}

// The ranking arrives sorted by rank, so the limit of 50 rows cuts off its tail.
Json ranking_rows(const Table &ranking)
{
    Json rows = Json::array();
    const std::size_t n = std::min<std::size_t>(50, ranking.row_count());
    for (std::size_t r = 0; r < n; ++r) {
        Json row = Json::object();
        for (const Column &col : ranking.columns()) {
            const CellView c = col.cell(r);
            Json v;
            // A number that isn't finite becomes null, while a missing cell becomes an empty
            // string.
            if (c.type == CellType::Number)
                v = std::isfinite(c.number) ? Json(c.number) : Json(nullptr);
            else if (c.type == CellType::Missing)
                v = "";
            else if (col.name() == "AI_Center")
                v = aic_clean_name(std::string(c.text));
            else
                v = std::string(c.text);
            row[col.name()] = v;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace

nlohmann::ordered_json aic_build_summary_json(const Table &merged, const QDateTime &now)
{
    std::vector<std::string> traits;
    for (const auto &s : AIC_STANDARD_TRAITS)
        if (merged.has_column(s))
            traits.push_back(s);
    const AicCenterSummary summary = aic_compute_center_summary(merged, traits);
    std::vector<std::string> centers = summary.centers;
    // Sorting here makes the center order of the document independent of the order in the summary.
    std::sort(centers.begin(), centers.end());
    std::vector<std::string> extras;
    for (const auto &e : AIC_STANDARD_EXTRAS)
        if (merged.has_column(e))
            extras.push_back(e);

    // Members are written in insertion order, so moving an assignment changes the layout of the
    // document.
    Json doc = Json::object();
    doc["updated"] = now.toString(QStringLiteral("yyyy-MM-dd HH:mm")).toStdString();
    doc["total_boars"] = merged.row_count();
    doc["n_centers"] = centers.size();
    Json list = Json::array();
    for (const auto &c : centers)
        list.push_back(aic_clean_name(c));
    doc["centers_list"] = list;
    doc["traits"] = traits;
    Json directions = Json::object();
    for (const auto &t : traits)
        directions[t] = aic_guess_direction(t) ? "higher_better" : "lower_better";
    doc["trait_directions"] = directions;
    Json overall = Json::object();
    overall["means"] = trait_object(traits, summary.overall_means, 3);
    overall["scores"] = trait_object(traits, summary.overall_scores, 1);
    doc["overall"] = overall;
    Json per_center = Json::object();
    Json rankings = Json::object();
    for (const auto &c : centers) {
        // The cleaned name serves only as output key. Lookups in the summary and the table need
        // the raw name `c`, under which they were filled.
        const std::string clean = aic_clean_name(c);
        Json entry = Json::object();
        entry["n_boars"] = aic_boar_count(merged, c);
        entry["means"] = trait_object(traits, summary.center_means.at(c), 3);
        entry["scores"] = trait_object(traits, summary.center_scores.at(c), 1);
        per_center[clean] = entry;
        rankings[clean] = ranking_rows(aic_make_ranking_table(merged, c, traits, extras));
    }
    doc["centers"] = per_center;
    doc["rankings"] = rankings;
    return doc;
}

} // namespace quellin
