// The web report page: sections, score cards, heat map and navigation.
#include "tools/ai_center/aic_data.h"
#include "tools/ai_center/aic_html_page.h"
#include "tools/ai_center/aic_html_report.h"

#include "core/number_format.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace quellin {

namespace {

using Scores = std::vector<std::optional<double>>;

QString esc(const std::string &s) { return aic_html_escape(s); }
QString count_text(std::size_t n) { return qthousands(static_cast<long long>(n)); }
// An em dash marks a missing score, which keeps it apart from a real 0.0.
QString one_decimal(const std::optional<double> &v) { return v ? qfixed(*v, 1) : QStringLiteral("\u2014"); }

// The center must be in the summary, because at() throws for an unknown one; center_section checks
// has_center first. Scores and means are read by the position of the trait in s.traits.
QString score_cards(const AicCenterSummary &s, const std::string &center)
{
    QString h = QStringLiteral("<div class=\"cards\">");
    const Scores &scores = s.center_scores.at(center);
    const Scores &means = s.center_means.at(center);
    for (std::size_t i = 0; i < s.traits.size(); ++i) {
        const auto &sc = scores[i];
        // The class comes from the unrounded score: 7.0 and above is good, 4.0 up to 7.0 average,
        // below that low, so 6.96 is still average. A missing score takes the neutral average look
        // instead of being shown as weak.
        const QString cls = sc && *sc >= 7.0 ? QStringLiteral("card-good")
                            : (!sc || *sc >= 4.0) ? QStringLiteral("card-avg") : QStringLiteral("card-low");
        const QString mean = means[i] ? aic_thousands_fixed(*means[i], 3) : QStringLiteral("\u2014");
        // Passing the texts in one arg call fills the markers in a single pass, so a trait name
        // holding something like "%3" is not itself substituted.
        h += QStringLiteral("<div class=\"card %1\"><div class=\"trait\">%2</div><div class=\"score\">%3 / 10</div>"
                            "<div class=\"mean\">Mean BV: %4</div></div>")
                 .arg(cls, esc(s.traits[i]), one_decimal(sc), aic_html_escape(mean));
    }
    return h + QStringLiteral("</div>");
}

// Builds one center's section: header, cards, radar image, summary table and ranking. The number i
// must be the center's position in the report's list, because the navigation, heat map links and
// print choices address the section as "sec-" plus that number.
QString center_section(const AicReportInput &in, const AicCenterSummary &s, const std::string &center, std::size_t i)
{
    const std::size_t n = aic_boar_count(*in.merged, center);
    QString h = QStringLiteral("<section class=\"section center-section\" id=\"sec-%1\">").arg(i);
    h += QStringLiteral("<div class=\"section-header\"><h2>%1</h2><span class=\"badge\">%2 boar%3 registered</span></div>")
             .arg(esc(center), count_text(n), n == 1 ? QString() : QStringLiteral("s"));
    // A center without an entry in the summary still gets its section, just without cards.
    if (s.has_center(center))
        h += score_cards(s, center);
    // The callback is optional, and calling an empty one would throw. What it returns goes
    // straight into a PNG data URL, so it has to be base64 text.
    const QString img = in.center_radar ? in.center_radar(center, in.traits) : QString();
    h += QStringLiteral("<div class=\"radar\"><img class=\"center-radar\" src=\"data:image/png;base64,%1\" alt=\"%2\"></div>")
             .arg(img, esc("Radar chart for " + center));
    h += QStringLiteral("<div class=\"block\"><h3>Center Performance Summary</h3><p class=\"caption\">Mean breeding value "
                        "and direction-adjusted score (0&ndash;10, higher is better) of each trait, against the mean of "
                        "all loaded boars.</p><div class=\"table-wrap\">");
    h += aic_table_to_html(aic_make_result_table(*in.merged, s, center), QString::fromStdString("result-" + center), true);
    h += QStringLiteral("</div></div><div class=\"block\"><h3>Individual Boar Ranking</h3><p class=\"caption\">Boars ranked by "
                        "Selection Index within the center. Higher index = greater overall genetic merit.</p>"
                        "<div class=\"table-wrap\">");
    h += aic_table_to_html(aic_make_ranking_table(*in.merged, center, in.traits, in.extras),
                           QString::fromStdString("ranking-" + center), false);
    return h + QStringLiteral("</div></div></section>");
}

// One line of the heat map. The position is the center's place in the list before sorting, kept so
// that the link still reaches the right section after the rows have moved; sort_value alone
// decides the order.
struct HeatRow {
    std::size_t position;
    std::string center;
    Scores scores;
    double average;
    double sort_value;
};

// Builds the rows in list order and then sorts them by falling sort_value. Scores are matched to
// in.traits by position, which holds because aic_build_html_report computes the summary from that
// same list.
std::vector<HeatRow> heat_rows(const AicReportInput &in, const AicCenterSummary &s, const std::vector<std::string> &centers)
{
    const auto index_it = std::find(in.traits.begin(), in.traits.end(), "Index");
    std::vector<HeatRow> rows;
    for (std::size_t i = 0; i < centers.size(); ++i) {
        // The scores start as one empty entry per trait, so a center missing from the summary
        // still fills its columns with dashes.
        HeatRow row{i, centers[i], Scores(in.traits.size()), 0.0, 0.0};
        if (s.has_center(centers[i]))
            row.scores = s.center_scores.at(centers[i]);
        // The average covers only the scores that exist: 8, missing and 4 give 6.0, not 4.0. With
        // none present it stays 0.0, which also avoids dividing by zero.
        std::vector<double> present;
        for (const auto &v : row.scores)
            if (v)
                present.push_back(*v);
        if (!present.empty())
            row.average = std::accumulate(present.begin(), present.end(), 0.0) / static_cast<double>(present.size());
        // When Index is among the traits its score alone ranks the centers, and a missing one
        // counts as 0.0. Otherwise the average ranks them.
        if (index_it != in.traits.end()) {
            const auto &v = row.scores[static_cast<std::size_t>(index_it - in.traits.begin())];
            row.sort_value = v ? *v : 0.0;
        } else {
            row.sort_value = row.average;
        }
        rows.push_back(std::move(row));
    }
    // Stable, so centers with equal values stay in the order of the given list.
    std::stable_sort(rows.begin(), rows.end(), [](const HeatRow &a, const HeatRow &b) { return a.sort_value > b.sort_value; });
    return rows;
}

QString heatmap(const AicReportInput &in, const AicCenterSummary &s, const std::vector<std::string> &centers)
{
    // Must stay the same test as in heat_rows, or the caption would name a different ranking from
    // the one applied.
    const bool by_index = std::find(in.traits.begin(), in.traits.end(), "Index") != in.traits.end();
    QString h = QStringLiteral("<div class=\"block\"><h3>Performance Heatmap</h3><p class=\"caption\">%1 Green = strong, "
                               "yellow = average, red = weak. All scores are direction-adjusted: higher is always better."
                               "</p><div class=\"table-wrap\"><table class=\"heatmap\"><thead><tr><th>Rank</th><th>AI Center"
                               "</th><th>Boars</th>")
                    .arg(by_index ? QStringLiteral("Centers ranked by Index score.") : QStringLiteral("Centers ranked by average score."));
    for (const auto &t : in.traits)
        h += QLatin1String("<th>") + esc(t) + QLatin1String("</th>");
    h += QStringLiteral("<th>AVG</th></tr></thead><tbody>");
    int rank = 0;
    for (const HeatRow &row : heat_rows(in, s, centers)) {
        // The two numbers are filled in first and the texts last in one call, so percent signs in
        // a center name cannot be taken for markers. The second marker appears twice and receives
        // the same position both times.
        h += QStringLiteral("<tr><td>%1</td><td><a href=\"#sec-%2\" onclick=\"return goTo('sec-%2')\">%3</a></td><td>%4</td>")
                 .arg(++rank).arg(row.position).arg(esc(row.center), count_text(aic_boar_count(*in.merged, row.center)));
        // Score cells and the average share this lambda, so colors and the dash for missing values
        // follow one rule. The plain double average converts to a filled optional.
        auto cell = [](const std::optional<double> &v) {
            return QStringLiteral("<td class=\"score\" style=\"background:%1;color:%2\">%3</td>")
                .arg(aic_score_color(v), aic_text_color(v), one_decimal(v));
        };
        for (const auto &v : row.scores)
            h += cell(v);
        h += cell(row.average);
        h += QStringLiteral("</tr>");
    }
    return h + QStringLiteral("</tbody></table></div></div>");
}

// For each trait, names the centers with the highest and lowest score.
QString chips(const AicReportInput &in, const AicCenterSummary &s, const std::vector<std::string> &centers)
{
    QString h = QStringLiteral("<div class=\"chips\">");
    for (std::size_t t = 0; t < in.traits.size(); ++t) {
        std::optional<std::size_t> best, low;
        std::vector<std::optional<double>> v(centers.size());
        for (std::size_t c = 0; c < centers.size(); ++c) {
            if (s.has_center(centers[c]))
                v[c] = s.center_scores.at(centers[c])[t];
            if (!v[c])
                continue;
            // Strict comparisons let the first center in the list win a tie: scores 6, 8, 8 give
            // the second as best and the first as lowest. If only one center has a score, it is
            // both.
            if (!best || *v[c] > *v[*best])
                best = c;
            if (!low || *v[c] < *v[*low])
                low = c;
        }
        // The first score found sets best and low together, so this one test also covers the use
        // of low below. A trait nobody has a score for gets no chips.
        if (!best)
            continue;
        h += QStringLiteral("<span class=\"chip hl-good\">%1: Best = %2 (%3)</span>")
                 .arg(esc(in.traits[t]), esc(centers[*best]), qfixed(*v[*best], 1));
        h += QStringLiteral("<span class=\"chip hl-low\">%1: Lowest = %2 (%3)</span>")
                 .arg(esc(in.traits[t]), esc(centers[*low]), qfixed(*v[*low], 1));
    }
    return h + QStringLiteral("</div>");
}

QString overview(const AicReportInput &in, const AicCenterSummary &s, const std::vector<std::string> &centers)
{
    QString h = QStringLiteral("<section class=\"section\" id=\"sec-overview\"><div class=\"section-header\"><h2>All Centers "
                               "Comparison</h2><span class=\"badge\">%1 centers &middot; %2 total boars</span></div>")
                    .arg(count_text(centers.size()), count_text(in.merged->row_count()));
    h += QStringLiteral("<div class=\"block\"><h3>All Centers Radar Chart</h3>");
    // The image needs both a trait to draw and a callback; without them the heading stays and the
    // heat map follows directly.
    if (!in.traits.empty() && in.all_radar)
        h += QStringLiteral("<div class=\"radar\"><img class=\"all-radar\" src=\"data:image/png;base64,%1\" "
                            "alt=\"Radar chart for all centers\"></div>")
                 .arg(in.all_radar(centers, in.traits));
    h += QStringLiteral("</div>") + heatmap(in, s, centers) + chips(in, s, centers);
    return h + QStringLiteral("</section>");
}

QString methodology(const AicReportInput &in)
{
    QString h = QStringLiteral(
        "<div class=\"method-box\"><h3>Methodology &amp; Trait Interpretation</h3><p>Each breeding value is turned into a "
        "direction-adjusted score from 0 to 10 against all loaded boars, so a higher score is always better, whether the "
        "trait itself should rise or fall. A score of 7.0 and above marks a top-tier center; below 4.0 leaves room for "
        "improvement. The selection index (Index) combines the traits into one economic merit value.</p>"
        "<table><thead><tr><th>Trait</th><th>Direction</th></tr></thead><tbody>");
    // The direction shown comes from the trait's name through aic_guess_direction, so "D90_bv"
    // reads as lower is better and "Index" as higher.
    for (const auto &t : in.traits)
        h += QStringLiteral("<tr><td>%1</td><td>%2</td></tr>")
                 .arg(esc(t), aic_guess_direction(t) ? QStringLiteral("Higher is better") : QStringLiteral("Lower is better"));
    return h + QStringLiteral("</tbody></table></div>");
}

// The option values double as element ids: doPrint in the page script looks up the chosen value,
// with "all" as the one special case.
QString print_bar(const std::vector<std::string> &centers)
{
    QString h = QStringLiteral("<div class=\"print-bar\"><h1>AI Center Report</h1><label for=\"printScope\">Print scope:</label>"
                               "<select id=\"printScope\"><option value=\"all\">All (Full Report)</option>");
    // The same condition decides whether aic_build_html_report writes the overview section, so
    // this option never points at a missing element.
    if (centers.size() > 1)
        h += QStringLiteral("<option value=\"sec-overview\">Overview Only</option>");
    for (std::size_t i = 0; i < centers.size(); ++i)
        h += QStringLiteral("<option value=\"sec-%1\">%2</option>").arg(i).arg(esc(centers[i]));
    return h + QStringLiteral("</select><button type=\"button\" onclick=\"location.reload()\">Refresh</button>"
                              "<button type=\"button\" class=\"primary\" onclick=\"doPrint()\">Print</button></div>");
}

} // namespace

// Assembles the page from top to bottom. The summary is computed once and handed to each section,
// so cards, heat map and chips show the same scores. in.merged is dereferenced without a test and
// must be set.
QString aic_build_html_report(const AicReportInput &in)
{
    const AicCenterSummary s = aic_compute_center_summary(*in.merged, in.traits);
    // Formatted once, so the header and the footer carry the same time.
    const QString time = in.now.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    const std::vector<std::string> centers = aic_report_centers(in.centers, in.center);
    const bool many = centers.size() > 1;

    QString h = QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"UTF-8\">"
                               "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">");
    h += QStringLiteral("<title>%1</title><style>").arg(aic_html_escape(QStringLiteral("AI Center Report \u2014 ") + QString::fromStdString(in.center)));
    // Style and script are joined by concatenation and never pass through arg, which leaves their
    // percent signs alone.
    h += aic_html_style() + QStringLiteral("</style></head><body>\n");
    h += print_bar(centers) + QStringLiteral("\n<script>") + aic_html_script() + QStringLiteral("</script>\n");
    h += QStringLiteral("<div class=\"container\"><div class=\"report-header\"><h1>Vietnam AI Center Genetic Performance "
                        "Report</h1><div class=\"subtitle\">Artificial Insemination Center \u2014 Boar Breeding Value Analysis "
                        "&amp; Ranking</div><div class=\"generated\">Generated: %1</div></div>\n")
             .arg(time);
    h += methodology(in);
    // With a single center there is nothing to compare, so both navigation and overview are left
    // out.
    if (many) {
        h += QStringLiteral("<nav class=\"nav-bar\"><a href=\"#sec-overview\" onclick=\"return goTo('sec-overview')\">All Centers</a>");
        for (std::size_t i = 0; i < centers.size(); ++i)
            h += QStringLiteral("<a href=\"#sec-%1\" onclick=\"return goTo('sec-%1')\">%2</a>").arg(i).arg(esc(centers[i]));
        h += QStringLiteral("</nav>\n") + overview(in, s, centers);
    }
    for (std::size_t i = 0; i < centers.size(); ++i) {
        // The break comes before a section only when something precedes it: the overview or an
        // earlier center. A lone center follows the methodology box directly.
        if (i > 0 || many)
            h += QStringLiteral("<hr class=\"page-break\">");
        h += center_section(in, s, centers[i], i) + QLatin1Char('\n');
    }
    h += QStringLiteral("<div class=\"footer\">Written by Tamsk | Report generated %1</div></div></body></html>\n").arg(time);
    return h;
}

} // namespace quellin
