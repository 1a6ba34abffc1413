#pragma once
#include "tools/carcass_grade/grade_store.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace quellin {

inline const QString ALL_CHOICE = QStringLiteral("전체");

// The report table's eleven headings.
QStringList report_headers();

// The report of one filter choice, ready to show.
struct GradeReport {
    std::vector<QStringList> rows; // eleven texts per group
    QStringList labels;            // group date or year
    std::vector<double> mean_backfats;
    std::vector<double> top_shares;
    QString summary_html;
};

// Groups by year (when `year` is "전체") or by date and slaughterhouse, figures per group
// and totals over all carcasses. Every choice is given as its shown text.
GradeReport build_grade_report(const std::vector<ReportCarcass> &carcasses, const QString &farm,
                               const QString &year, const QString &month, const QString &slaughterhouse);
QString no_report_data_html();

} // namespace quellin
