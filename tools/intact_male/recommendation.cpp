/*
 * Turns a due list and a map of selection indexes into a ranked results table with a summary.
 * Litters inside the date range become rows, with an expected index where both parents have one,
 * and are grouped by ISO week and breed; each group goes through select_group on its own. The rows
 * are then sorted and written to the results, from which build_summary counts litters and picks
 * per group. It finds them by column name and selected mark, so a change to either has to be made
 * on both sides.
 */
#include "tools/intact_male/recommendation.h"

#include "core/number_format.h"
#include "core/table_ops.h"
#include "core/text_codec.h"
#include "core/weeks.h"
#include "tools/intact_male/select_group.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <map>

namespace quellin {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

struct ResultRow {
    std::string week;
    DateTime due;
    std::string breed;
    std::string sow_line, sow_notch;
    double parity;
    std::string boar_line, boar_notch;
    std::optional<DateTime> mating;
    std::optional<double> sow_index, boar_index, expected;
    bool selected = false;
};

Table results_table(const std::vector<ResultRow> &rows)
{
    std::vector<Column> c;
    // The values are appended below by position, so the order of the names fixes what c[0] to
    // c[12] stand for.
    for (const char *name : {"Week", "DueDate", "Breed", "SowLine", "SowNotch"})
        c.emplace_back(name, ColumnKind::Text);
    c.emplace_back("Parity", ColumnKind::Number);
    for (const char *name : {"BoarLine", "BoarNotch", "MatingDate"})
        c.emplace_back(name, ColumnKind::Text);
    for (const char *name : {"SowIndex", "BoarIndex", "ExpectedIndex"})
        c.emplace_back(name, ColumnKind::Number);
    c.emplace_back("Selected", ColumnKind::Text);
    for (const ResultRow &row : rows) {
        c[0].append_text(row.week);
        c[1].append_text(format_date(row.due));
        c[2].append_text(row.breed);
        c[3].append_text(row.sow_line);
        c[4].append_text(row.sow_notch);
        c[5].append_number(row.parity);
        c[6].append_text(row.boar_line);
        c[7].append_text(row.boar_notch);
        if (row.mating)
            c[8].append_text(format_date(*row.mating));
        else
            c[8].append_missing();
        c[9].append_number(row.sow_index.value_or(NaN));
        c[10].append_number(row.boar_index.value_or(NaN));
        c[11].append_number(row.expected.value_or(NaN));
        c[12].append_text(row.selected ? SELECTED_MARK : "");
    }
    return Table(std::move(c));
}

ResultRow litter_row(const Table &due, std::size_t r, const SelectionMap &map)
{
    ResultRow row;
    // Dereferenced without a check: the caller passes only rows whose due date it has read.
    row.due = *due.column(DUE_DATE_COL).date(r);
    row.week = week_key(row.due);
    row.breed = std::string(trim_view(due.column("Breed").text(r)));
    row.sow_line = std::string(trim_view(due.column("Sow Pedigree ID").text(r)));
    row.sow_notch = std::string(due.column("Sow Ear Notch").text(r));
    row.parity = due.column("Parity").number(r);
    row.boar_line = std::string(trim_view(due.column("Semen Pedigree ID").text(r)));
    row.boar_notch = std::string(due.column("Semen Ear Notch").text(r));
    row.mating = due.column("Mating Date").date(r);
    row.sow_index = map.index_of(row.sow_line);
    row.boar_index = map.index_of(row.boar_line);
    // The mean of both parents: 112 and 98 give 105. One known parent is not enough for a value.
    if (row.sow_index && row.boar_index)
        row.expected = (*row.sow_index + *row.boar_index) / 2.0;
    return row;
}

} // namespace

// The year is that of the ISO week, not of the calendar date: 2025-12-29 gives "2026-W01". Padding
// the week to two digits makes the texts sort in time order, W09 before W10.
std::string week_key(DateTime date)
{
    const IsoWeek week = iso_week(date);
    char text[24];
    std::snprintf(text, sizeof text, "%d-W%02d", week.year, week.week);
    return text;
}

Recommendation compute_recommendations(const Table &due_list, const SelectionMap &map, QDate start, QDate end)
{
    const auto first = DateTime::from_qdate(start).days();
    const auto last = DateTime::from_qdate(end).days();
    const Column &due = due_list.column(DUE_DATE_COL);

    // Groups by week and breed in order of their first litter, litters in list order.
    std::vector<ResultRow> rows;
    std::map<std::pair<std::string, std::string>, std::size_t> group_of;
    std::vector<std::vector<std::size_t>> groups;
    for (std::size_t r = 0; r < due_list.row_count(); ++r) {
        // Both ends of the range are included; rows without a readable due date are left out and
        // reach neither the results nor the missing counts.
        const auto date = due.date(r);
        if (!date || date->days() < first || date->days() > last)
            continue;
        rows.push_back(litter_row(due_list, r, map));
        const auto key = std::make_pair(rows.back().week, rows.back().breed);
        // For a known key emplace changes nothing and returns the stored group number; for a new
        // one the number is the index of the group appended next.
        const auto [it, fresh] = group_of.emplace(key, groups.size());
        if (fresh)
            groups.emplace_back();
        groups[it->second].push_back(rows.size() - 1);
    }

    std::vector<ResultRow> ordered;
    ordered.reserve(rows.size());
    for (const auto &group : groups) {
        std::vector<GroupLitter> litters;
        // Boar line and notch are joined with a separator, so "A1" with "2" stays distinct from
        // "A" with "12".
        for (std::size_t i : group)
            litters.push_back({rows[i].due, rows[i].boar_line + "|" + rows[i].boar_notch, rows[i].expected});
        const std::vector<bool> picked = select_group(litters);
        // The flags are read by position, so select_group has to return one per litter in the
        // order it was given them.
        for (std::size_t k = 0; k < group.size(); ++k) {
            ordered.push_back(rows[group[k]]);
            ordered.back().selected = picked[k];
        }
    }

    Recommendation out;
    for (const ResultRow &row : ordered) {
        out.missing_sow += row.sow_index ? 0 : 1;
        out.missing_boar += row.boar_index ? 0 : 1;
    }
    // Within a week and breed the selected litters lead, then the higher expected index. A missing
    // one ranks as -1e18 and so comes last in its part, and the stable sort keeps equal rows in
    // list order.
    std::stable_sort(ordered.begin(), ordered.end(), [](const ResultRow &a, const ResultRow &b) {
        if (a.week != b.week)
            return a.week < b.week;
        if (a.breed != b.breed)
            return a.breed < b.breed;
        if (a.selected != b.selected)
            return a.selected;
        return a.expected.value_or(-1e18) > b.expected.value_or(-1e18);
    });
    out.results = results_table(ordered);
    out.summary = build_summary(out.results);
    return out;
}

// The ordered map gives one row per week and breed, in the same order of groups as the sorted
// results.
Table build_summary(const Table &results)
{
    struct Count {
        double total = 0;
        double selected = 0;
    };
    std::map<std::pair<std::string, std::string>, Count> counts;
    const Column &week = results.column("Week");
    const Column &breed = results.column("Breed");
    const Column &selected = results.column("Selected");
    for (std::size_t r = 0; r < results.row_count(); ++r) {
        Count &count = counts[{std::string(week.text(r)), std::string(breed.text(r))}];
        count.total += 1;
        if (selected.text(r) == SELECTED_MARK)
            count.selected += 1;
    }
    Column c_week("Week", ColumnKind::Text), c_breed("Breed", ColumnKind::Text);
    Column c_total("Total", ColumnKind::Number), c_selected("Selected", ColumnKind::Number);
    Column c_target("Target30pct", ColumnKind::Number), c_floor("ExpectedFloor", ColumnKind::Number);
    for (const auto &[key, count] : counts) {
        c_week.append_text(key.first);
        c_breed.append_text(key.second);
        c_total.append_number(count.total);
        c_selected.append_number(count.selected);
        const double share = count.total * SELECTION_SHARE;
        c_target.append_number(round_half_even(share, 2));
        // At least one pick is expected however small the group. With a share of 0.3, for
        // instance, 3 litters would give 0.9 and a floor of 1, and 7 a target of 2.1 and a floor
        // of 2.
        c_floor.append_number(count.total > 0 ? std::max(std::floor(share), 1.0) : 0.0);
    }
    return Table({std::move(c_week), std::move(c_breed), std::move(c_total), std::move(c_selected),
                  std::move(c_target), std::move(c_floor)});
}

} // namespace quellin
