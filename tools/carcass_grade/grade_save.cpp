/*
 * Turns graded sheet rows into what the grade store takes, without touching the database. Rows get
 * a normalised date or are dropped, and their distinct dates can be counted in the store. Those
 * counts and the user's answer settle which rows go in and which dates are cleared first, and the
 * remaining rows become flat store records.
 */
#include "tools/carcass_grade/grade_save.h"

#include "tools/carcass_grade/grading.h"

#include <set>

namespace quellin {

std::vector<DatedGradeRow> rows_with_dates(const std::vector<GradeRow> &rows)
{
    std::vector<DatedGradeRow> kept;
    for (const GradeRow &row : rows) {
        if (const std::optional<QString> date = normalize_date(row.date_text))
            kept.push_back({row, *date});
    }
    return kept;
}

QStringList distinct_dates(const std::vector<DatedGradeRow> &rows)
{
    // The set removes repeats and sorts; for YYYY-MM-DD text, string order is also calendar order.
    std::set<QString> dates;
    for (const DatedGradeRow &row : rows)
        dates.insert(row.date);
    return QStringList(dates.begin(), dates.end());
}

ConflictChoice conflict_choice(const QString &answer)
{
    // The match is exact, so "Skip" with a capital, or an empty text, cancels too.
    if (answer == QLatin1String("skip"))
        return ConflictChoice::Skip;
    if (answer == QLatin1String("overwrite"))
        return ConflictChoice::Overwrite;
    return ConflictChoice::Cancel;
}

std::optional<GradeSavePlan> plan_grade_save(std::vector<DatedGradeRow> rows,
                                             const std::map<QString, long long> &stored, ConflictChoice choice)
{
    GradeSavePlan plan;
    // Only the keys of `stored` count, and Overwrite turns each into a whole-date delete, so they
    // must come from these rows' own dates. With rows of 2025-01-01 and 2025-01-02 and only the
    // first stored, Skip keeps the second row; Overwrite lists the first date and keeps both rows.
    if (!stored.empty()) {
        if (choice == ConflictChoice::Cancel)
            return std::nullopt;
        if (choice == ConflictChoice::Skip) {
            std::erase_if(rows, [&](const DatedGradeRow &r) { return stored.count(r.date) > 0; });
        } else {
            for (const auto &entry : stored)
                plan.replace_dates << entry.first;
        }
    }
    plan.rows = std::move(rows);
    return plan;
}

std::vector<StoredCarcass> stored_carcasses(const QString &farm, const QString &carcass_type,
                                            const std::vector<DatedGradeRow> &rows)
{
    std::vector<StoredCarcass> stored;
    stored.reserve(rows.size());
    for (const auto &[row, date] : rows) {
        // Filled by position, so the order must follow the fields of StoredCarcass. The farm is
        // the argument, not the name typed in the row.
        stored.push_back({farm, row.slaughterhouse, date, carcass_type, row.pig_id, row.sex_class,
                          row.record.carcass_weight, row.record.backfat, row.record.live_weight,
                          effective_grade(row.record, carcass_type, row.sex_text, row.grade_text),
                          row.record.dressing()});
    }
    return stored;
}

} // namespace quellin
