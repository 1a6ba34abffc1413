// Center summary, result table and boar ranking.
#include "tools/ai_center/aic_data.h"

#include "core/column_convert.h"
#include "core/number_format.h"
#include "core/table_ops.h"
#include "core/table_stats.h"

#include <algorithm>
#include <cmath>

namespace quellin {

// A column the table lacks comes back as a numeric column of the same row count with every cell
// missing. Callers can then treat an absent trait or index as data without values instead of
// branching on it.
static Column numbers_or_missing(const Table &t, const std::string &name)
{
    if (!t.has_column(name))
        return Column::missing(name, ColumnKind::Number, t.row_count());
    return to_number(t.column(name));
}

// Works in three steps: means per center, then mean and spread over the whole table, then center
// scores. The last step measures each center against the overall figures, so it can't be merged
// into the first loop. Every vector of means, deviations and scores runs parallel to `traits`;
// code that reads them by index relies on that. `AI_Center` is read without a check, so the table
// must have it.
AicCenterSummary aic_compute_center_summary(const Table &merged, const std::vector<std::string> &traits)
{
    AicCenterSummary s;
    s.traits = traits;
    std::vector<Column> values;
    for (const auto &t : traits)
        values.push_back(numbers_or_missing(merged, t));
    GroupOptions options;
    // `s.centers` takes over the order of these groups, and with it the row order of the result
    // table for "All".
    options.sort_keys = true;
    const auto groups = group_rows(merged, {"AI_Center"}, options);
    const Column &center_col = merged.column("AI_Center");
    for (const auto &rows : groups) {
        // The rows of a group share one `AI_Center` value, so the first row can name it.
        const std::string name(center_col.text(rows.front()));
        s.centers.push_back(name);
        auto &means = s.center_means[name];
        for (const Column &v : values)
            means.push_back(mean_of(numbers_of(v, rows)));
    }
    for (std::size_t i = 0; i < traits.size(); ++i) {
        // Taken over the rows of all centers together, not as an average of center means. Three
        // boars at 1 in one center and one boar at 5 in another give 2, not 3.
        const auto all = numbers_of(values[i]);
        s.overall_means.push_back(mean_of(all));
        s.overall_sds.push_back(std_population_of(all));
        const bool higher = aic_guess_direction(traits[i]);
        // The overall mean is scored against itself, so its deviation is zero; this gives the
        // reference value that center scores are compared with.
        s.overall_scores.push_back(aic_score_0_10(s.overall_means[i], s.overall_means[i], s.overall_sds[i], higher));
    }
    for (const auto &c : s.centers) {
        auto &scores = s.center_scores[c];
        for (std::size_t i = 0; i < traits.size(); ++i)
            scores.push_back(aic_score_0_10(s.center_means[c][i], s.overall_means[i], s.overall_sds[i],
                                            aic_guess_direction(traits[i])));
    }
    return s;
}

// An absent value becomes NaN, because the numeric columns here are built from plain doubles and
// have no other way to carry a gap.
static double rounded(const std::optional<double> &v, int decimals)
{
    return v ? round_half_even(*v, decimals) : std::nan("");
}

// The first row is the overall mean, followed by one row per center or by the chosen center alone.
// `groups`, `means` and `scores` grow together, one entry per row. The last two hold pointers into
// `summary`, which must stay unchanged while the table is built.
Table aic_make_result_table(const Table &merged, const AicCenterSummary &summary, const std::string &center)
{
    (void)merged;
    std::vector<std::string> groups{"Overall Mean"};
    std::vector<const std::vector<std::optional<double>> *> means{&summary.overall_means};
    std::vector<const std::vector<std::optional<double>> *> scores{&summary.overall_scores};
    // Stands in for a center the summary doesn't know. Being empty, it fails the size test below
    // for every trait, so that center still gets its row, filled with NaN.
    static const std::vector<std::optional<double>> none;
    auto add = [&](const std::string &c) {
        groups.push_back(c);
        const bool has = summary.has_center(c);
        means.push_back(has ? &summary.center_means.at(c) : &none);
        scores.push_back(has ? &summary.center_scores.at(c) : &none);
    };
    if (center == AIC_ALL)
        for (const auto &c : summary.centers)
            add(c);
    else
        add(center);
    std::vector<Column> cols{Column::from_texts("Group", groups)};
    const std::size_t n = summary.traits.size();
    // Means come first, then scores: traits A and B give the columns Group, A, B, A_score,
    // B_score.
    for (int pass = 0; pass < 2; ++pass)
        for (std::size_t i = 0; i < n; ++i) {
            std::vector<double> v;
            for (std::size_t r = 0; r < groups.size(); ++r) {
                const auto &src = pass == 0 ? *means[r] : *scores[r];
                // Means keep 3 decimals and scores 2, so 1.23456 is stored as 1.235 in the first
                // pass and as 1.23 in the second.
                v.push_back(i < src.size() ? rounded(src[i], pass == 0 ? 3 : 2) : std::nan(""));
            }
            cols.push_back(Column::from_numbers(pass == 0 ? summary.traits[i] : summary.traits[i] + "_score", v));
        }
    return aic_format_dates(Table(std::move(cols)));
}

static bool contains(const std::vector<std::string> &v, const std::string &s)
{
    return std::find(v.begin(), v.end(), s) != v.end();
}

// Trait columns of the ranking in their order; `extras_added` gets the extras among them.
static std::vector<std::string> ranking_trait_columns(const Table &t, const std::vector<std::string> &traits,
                                                      const std::vector<std::string> &extras,
                                                      const std::vector<std::string> &base,
                                                      std::vector<std::string> &extras_added)
{
    // The order is "_bv" traits sorted by name, then "Index", then the other traits as given, then
    // extras. Traits nba_bv, weight, bf_bv with extra type_A give bf_bv, nba_bv, Index, weight,
    // type_A, provided the table has them all.
    std::vector<std::string> bv, out;
    for (const auto &tr : traits)
        if (tr.size() >= 3 && tr.compare(tr.size() - 3, 3, "_bv") == 0)
            bv.push_back(tr);
    aic_sort_lower(bv);
    for (const auto &tr : bv)
        if (t.has_column(tr) && !contains(out, tr))
            out.push_back(tr);
    // "Index" is shown whenever the table has it, even if the caller didn't list it as a trait.
    if (t.has_column("Index") && !contains(out, "Index"))
        out.push_back("Index");
    // Picks up the traits not placed yet; the check against `out` also drops names listed twice.
    for (const auto &tr : traits)
        if (t.has_column(tr) && !contains(out, tr))
            out.push_back(tr);
    for (const auto &e : extras)
        if (t.has_column(e) && !contains(base, e) && !contains(out, e)) {
            // A name that is both trait and extra was placed above and isn't recorded here, so the
            // caller treats it as a number. Extras already among the base columns are skipped to
            // avoid showing them twice.
            out.push_back(e);
            extras_added.push_back(e);
        }
    return out;
}

Table aic_make_ranking_table(const Table &merged, const std::string &center, const std::vector<std::string> &traits,
                             const std::vector<std::string> &extras)
{
    const bool all = center == AIC_ALL;
    // For "All" the mask stays true throughout, and ranking is then done within each center.
    std::vector<bool> mask(merged.row_count(), true);
    if (!all) {
        const Column &c = merged.column("AI_Center");
        for (std::size_t r = 0; r < mask.size(); ++r)
            mask[r] = c.text(r) == center;
    }
    const Table sub = merged.filter(mask);
    static const std::vector<std::string> base{"AI_Center", "Ear_Notch", "Pedigree_Number", "Birth_Date", "AgeMonths"};
    std::vector<std::string> extras_added;
    const auto trait_cols = ranking_trait_columns(sub, traits, extras, base, extras_added);

    std::vector<Column> cols;
    for (const auto &b : base)
        if (sub.has_column(b)) {
            // The only base column converted to numbers and rounded; the others are copied with
            // their cells as they are.
            if (b == "AgeMonths") {
                Column age = to_number(sub.column(b));
                std::vector<double> v(age.size());
                for (std::size_t r = 0; r < v.size(); ++r)
                    v[r] = round_half_even(age.number(r), 2);
                cols.push_back(Column::from_numbers(b, v));
            } else {
                cols.push_back(sub.column(b));
            }
        }
    for (const auto &name : trait_cols) {
        // Extras may hold text such as a type letter, so they bypass the number conversion and
        // rounding applied to traits.
        if (contains(extras_added, name)) {
            cols.push_back(sub.column(name));
            continue;
        }
        Column num = to_number(sub.column(name));
        std::vector<double> v(num.size());
        for (std::size_t r = 0; r < v.size(); ++r)
            v[r] = round_half_even(num.number(r), 3);
        cols.push_back(Column::from_numbers(name, v));
    }
    // The key is the unrounded index.
    Column key = numbers_or_missing(sub, "Index");
    // A name of its own keeps the key apart from the rounded "Index" shown to the user. Ranking on
    // the rounded one would tie 161.6401 with 161.6404, since both show as 161.64.
    key.set_name("__key");
    cols.push_back(key);
    Table t(std::move(cols));
    // Dense ranks leave no gap after a tie, as in 1, 2, 2, 3. For "All" the center is the grouping
    // column, so each center has its own ranks.
    Column rank = dense_rank(t, "__key", true, "__rank", all ? std::vector<std::string>{"AI_Center"}
                                                               : std::vector<std::string>{});
    t.add_column(rank);
    std::vector<SortKey> keys;
    // Ranks repeat from center to center, so sorting by center first keeps each center's boars
    // together.
    if (all)
        keys.push_back({"AI_Center", true});
    keys.push_back({"__rank", true});
    t = t.take(sorted_order(t, keys));
    std::vector<std::string> rank_text(t.row_count());
    // `rk` refers into `t`, so the texts must be finished before the column is removed. They are
    // read after the sort, which keeps them in step with the rows.
    const Column &rk = t.column("__rank");
    // A row without a rank keeps an empty text.
    for (std::size_t r = 0; r < rank_text.size(); ++r)
        if (!rk.is_missing(r))
            rank_text[r] = format_shortest(rk.number(r));
    t.remove_column("__rank");
    t.remove_column("__key");
    t.insert_column(0, Column::from_texts("Rank", rank_text));
    return aic_format_dates(t);
}

} // namespace quellin
