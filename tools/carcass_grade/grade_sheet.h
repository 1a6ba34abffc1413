#pragma once
#include "tools/carcass_grade/pig_record.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace quellin {

// The sheet's ten columns.
QStringList grade_headers();
enum GradeColumn {
    COL_FARM = 0,
    COL_SLAUGHTERHOUSE,
    COL_DATE,
    COL_ID,
    COL_SEX,
    COL_CARCASS,
    COL_BACKFAT,
    COL_LIVE,
    COL_GRADE,
    COL_DRESSING,
    GRADE_COLUMN_COUNT
};

inline constexpr double CARCASS_WEIGHT_MIN_SUSPECT = 50.0;
inline constexpr double CARCASS_WEIGHT_MAX_SUSPECT = 140.0;
inline constexpr double BACKFAT_MIN_SUSPECT = 5.0;
inline constexpr double BACKFAT_MAX_SUSPECT = 40.0;
QStringList valid_grades();     // VALID_GRADES
QStringList valid_sex_upload(); // VALID_SEX_UPLOAD

// The example row of a fresh sheet and of the template.
QStringList example_row();

// One carcass read from the sheet.
struct GradeRow {
    int table_row = 0; // 0-based
    QString farm;
    QString slaughterhouse;
    QString date_text;
    QString pig_id;    // typed, or "ROW{n}" with the 1-based row
    QString sex_class;
    QString sex_text;
    QString grade_text;
    PigRecord record;
};

// A row of trimmed cell texts (missing cells count as empty); none unless weight and
// backfat both read as numbers.
std::optional<GradeRow> read_grade_row(const QStringList &cells, int table_row);

// Rows that the post-load check flags.
struct LoadIssues {
    int outliers = 0;
    int bad_grades = 0;
    int bad_sexes = 0;
    bool any() const { return outliers || bad_grades || bad_sexes; }
};
LoadIssues check_loaded_rows(const std::vector<QStringList> &rows);
QString load_issues_text(const LoadIssues &issues);

// The rich-text summary of a calculation; `grades` holds the effective grade per row.
QString build_grade_summary(const std::vector<GradeRow> &rows, const QStringList &grades,
                            const QString &carcass_type);
QString empty_grade_summary();

} // namespace quellin
