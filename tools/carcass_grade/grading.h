#pragma once
#include "tools/carcass_grade/pig_record.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace quellin {

// Grading of scalded ("탕박") and skinned ("박피") carcasses by weight (kg) and backfat (mm).
QString grade_tangbak(double carcass_weight, double backfat);
QString grade_bakpi(double carcass_weight, double backfat);
// "탕박" grades as scalded; every other text as skinned.
QString grade_pig(const PigRecord &record, const QString &carcass_type);

// The rectangle of a grade region: lower bounds inclusive, upper exclusive.
struct GradeBox {
    double w_min, w_max, b_min, b_max;
    bool contains(double w, double b) const { return w >= w_min && w < w_max && b >= b_min && b < b_max; }
};
// Grade 1 or better, and the 1+ region, of a carcass type.
GradeBox top_grade_box(const QString &carcass_type);
GradeBox plus_grade_box(const QString &carcass_type);

// The grade a row ends with: the computed grade, replaced by a recognised typed grade
// ("D"/"d" meaning "등외"), and "등외" for a typed sex of exactly "수".
QString effective_grade(const PigRecord &record, const QString &carcass_type, const QString &typed_sex,
                        const QString &typed_grade);

// "수컷", "암컷", "거세" or "미지정".
QString classify_sex(const std::optional<QString> &text);
inline QString classify_sex(const QString &text) { return classify_sex(std::optional<QString>(text)); }

// A slaughter date as YYYY-MM-DD, or none when the text holds no recognised date.
std::optional<QString> normalize_date(const std::optional<QString> &text);
inline std::optional<QString> normalize_date(const QString &text)
{
    return normalize_date(std::optional<QString>(text));
}

// Integers with thousands separators; text that is no integer comes back unchanged.
QString fmt_int_grade(long long n);
QString fmt_int_grade(const QString &n);
// Thousands separators and `digits` decimals, ties to even; empty for none.
QString fmt_float_grade(std::optional<double> x, int digits = 1);

// A decimal number as the sheet's cells hold it (blanks around allowed); none otherwise.
std::optional<double> parse_decimal(const QString &text);

} // namespace quellin
