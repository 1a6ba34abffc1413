#pragma once
#include <QString>
#include <optional>

namespace quellin {

// Carcass types, grades and sex classes as stored and shown.
inline const QString TYPE_TANGBAK = QStringLiteral("탕박");
inline const QString TYPE_BAKPI = QStringLiteral("박피");
inline const QString GRADE_1PLUS = QStringLiteral("1+");
inline const QString GRADE_1 = QStringLiteral("1");
inline const QString GRADE_2 = QStringLiteral("2");
inline const QString GRADE_OUT = QStringLiteral("등외");
inline const QString SEX_MALE = QStringLiteral("수컷");
inline const QString SEX_FEMALE = QStringLiteral("암컷");
inline const QString SEX_CASTRATE = QStringLiteral("거세");
inline const QString SEX_UNKNOWN = QStringLiteral("미지정");

// One carcass.
struct PigRecord {
    double carcass_weight = 0.0; // kg
    double backfat = 0.0;        // mm
    std::optional<double> live_weight;     // kg, only when above 0
    std::optional<double> dressing_manual; // % typed by the user

    // The typed percentage, else carcass ÷ live weight × 100, else none.
    std::optional<double> dressing() const;
};

} // namespace quellin
