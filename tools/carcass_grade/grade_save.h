#pragma once
#include "tools/carcass_grade/grade_sheet.h"
#include "tools/carcass_grade/grade_store.h"

#include <QString>
#include <QStringList>
#include <map>
#include <optional>
#include <vector>

namespace quellin {

// A sheet row on its way into the grade store, with its slaughter date as stored.
struct DatedGradeRow {
    GradeRow row;
    QString date; // YYYY-MM-DD
};

// The rows whose date text holds a recognised date (normalize_date), in sheet order;
// the others are not stored.
std::vector<DatedGradeRow> rows_with_dates(const std::vector<GradeRow> &rows);
// Their dates, each once, in ascending order.
QStringList distinct_dates(const std::vector<DatedGradeRow> &rows);

// The answer to "the farm already has rows of these dates".
enum class ConflictChoice { Skip, Overwrite, Cancel };
// The conflict dialog's answer text: "skip", "overwrite", anything else cancels.
ConflictChoice conflict_choice(const QString &answer);

// What goes into the store: the rows to insert and the dates whose stored rows of the
// farm are deleted first.
struct GradeSavePlan {
    std::vector<DatedGradeRow> rows;
    QStringList replace_dates;
};

// The conflict rule. `stored` holds the farm's stored row count per date (dates without
// stored rows absent). Without such a date every row goes in and nothing is replaced,
// whatever the choice. Otherwise Skip leaves out the rows of the stored dates (possibly
// all of them), Overwrite replaces those dates whole with the sheet's rows, and Cancel
// stores nothing (nullopt).
std::optional<GradeSavePlan> plan_grade_save(std::vector<DatedGradeRow> rows,
                                             const std::map<QString, long long> &stored, ConflictChoice choice);

// The store records of the rows for `farm`: each row's own slaughterhouse, pig, sex class
// and weights, the carcass type of the sheet, the row's effective grade and dressing.
std::vector<StoredCarcass> stored_carcasses(const QString &farm, const QString &carcass_type,
                                            const std::vector<DatedGradeRow> &rows);

} // namespace quellin
