/*
 * Condenses carcasses into the report's table rows, chart values and HTML summary.
 * build_grade_report adds each carcass to the figures of its group and to a grand total in the
 * same pass, then formats both. The totals are thus means over carcasses and not means of the
 * group means.
 */
#include "tools/carcass_grade/grade_report.h"

#include "core/number_format.h"
#include "tools/carcass_grade/grading.h"

#include <map>
#include <string>
#include <utility>

namespace quellin {

QStringList report_headers()
{
    return {QStringLiteral("일자/연도"), QStringLiteral("도축장명"), QStringLiteral("출하두수"),
            QStringLiteral("1+두수"), QStringLiteral("1두수"), QStringLiteral("2두수"),
            QStringLiteral("등외두수"), QStringLiteral("1등급 이상 비율(%)"), QStringLiteral("평균 도체중(kg)"),
            QStringLiteral("평균 등지방(mm)"), QStringLiteral("평균 지육률(%)")};
}

QString no_report_data_html()
{
    return QStringLiteral("<b>선택한 조건에 해당하는 데이터가 없습니다.</b>");
}

namespace {

// Running sums for one group or the total. Each mean has its own count, because a carcass may lack
// one measurement and still count for the others.
struct Figures {
    long long n = 0, plus = 0, one = 0, two = 0, out = 0;
    double weight_sum = 0, backfat_sum = 0, dressing_sum = 0;
    long long weight_n = 0, backfat_n = 0, dressing_n = 0;

    void add(const ReportCarcass &c)
    {
        ++n;
        // A missing or blank grade, like an unknown one, falls through to the last count, so the
        // four grade counts add up to n.
        const QString grade = c.grade ? c.grade->trimmed() : QString();
        if (grade == GRADE_1PLUS)
            ++plus;
        else if (grade == GRADE_1)
            ++one;
        else if (grade == GRADE_2)
            ++two;
        else
            ++out;
        if (c.carcass_weight) {
            weight_sum += *c.carcass_weight;
            ++weight_n;
        }
        if (c.backfat) {
            backfat_sum += *c.backfat;
            ++backfat_n;
        }
        std::optional<double> dressing = c.dressing;
        // A stored dressing value wins; otherwise it is worked out from the weights, so 88 kg from
        // 110 kg live gives 80. The test for a positive live weight prevents a division by zero.
        if (!dressing && c.carcass_weight && c.live_weight && *c.live_weight > 0)
            dressing = *c.carcass_weight / *c.live_weight * 100.0;
        if (dressing) {
            dressing_sum += *dressing;
            ++dressing_n;
        }
    }
    // Two 1+ and three 1 among ten carcasses give 50. An empty group gives 0 here and in the next
    // two means.
    double top_share() const { return n ? double(plus + one) / double(n) * 100.0 : 0.0; }
    double mean_weight() const { return weight_n ? weight_sum / double(weight_n) : 0.0; }
    double mean_backfat() const { return backfat_n ? backfat_sum / double(backfat_n) : 0.0; }
    // Stays empty without values, so that callers can tell "unknown" from a real 0.
    std::optional<double> mean_dressing() const
    {
        return dressing_n ? std::optional<double>(dressing_sum / double(dressing_n)) : std::nullopt;
    }
};

} // namespace

GradeReport build_grade_report(const std::vector<ReportCarcass> &carcasses, const QString &farm,
                               const QString &year, const QString &month, const QString &slaughterhouse)
{
    const bool by_year = year == ALL_CHOICE;
    // Keys in UTF-8 so groups sort in the store's binary text order.
    std::map<std::pair<std::string, std::string>, Figures> groups;
    Figures total;
    for (const ReportCarcass &c : carcasses) {
        QString first, second;
        if (by_year) {
            // Undated carcasses share one group, and since "?" sorts after the digits it follows
            // the numbered years.
            first = c.slaughter_date.isEmpty() ? QStringLiteral("????") : c.slaughter_date.left(4);
            // The filter's text is the same for every carcass, so by year the houses are not split
            // and the column shows what was chosen.
            second = slaughterhouse;
        } else {
            first = c.slaughter_date;
            second = c.slaughterhouse;
        }
        groups[{first.toStdString(), second.toStdString()}].add(c);
        total.add(c);
    }
    GradeReport report;
    for (const auto &[key, f] : groups) {
        const QString label = QString::fromStdString(key.first);
        const std::optional<double> dressing = f.mean_dressing();
        report.rows.push_back({label, QString::fromStdString(key.second), fmt_int_grade(f.n), fmt_int_grade(f.plus),
                               fmt_int_grade(f.one), fmt_int_grade(f.two), fmt_int_grade(f.out),
                               qfixed(f.top_share(), 1), fmt_float_grade(f.mean_weight()),
                               fmt_float_grade(f.mean_backfat()), dressing ? qfixed(*dressing, 1) : QString()});
        // Labels and both value lists grow together with rows, so one index means the same group
        // in all four. A date with two slaughterhouses appears twice.
        report.labels << label;
        report.mean_backfats.push_back(f.mean_backfat());
        report.top_shares.push_back(f.top_share());
    }
    // With all years chosen the month plays no part, so the summary does not show one.
    const QString shown_month = by_year ? ALL_CHOICE : month;
    report.summary_html =
        QStringLiteral("<b>조건</b>: 농장=%1, 연도=%2, 월=%3, 도축장=%4<br><br>")
            .arg(farm.toHtmlEscaped(), year.toHtmlEscaped(), shown_month.toHtmlEscaped(),
                 slaughterhouse.toHtmlEscaped())
        + QStringLiteral("<b>총 출하두수</b>: %1두<br>").arg(fmt_int_grade(total.n))
        + QStringLiteral("<b>1등급 이상(1+,1) 두수</b>: %1두 (%2%)<br>")
              .arg(fmt_int_grade(total.plus + total.one), qfixed(total.top_share(), 1))
        + QStringLiteral("<b>평균 도체중</b>: %1 kg<br>").arg(fmt_float_grade(total.mean_weight()))
        + QStringLiteral("<b>평균 등지방두께</b>: %1 mm<br>").arg(fmt_float_grade(total.mean_backfat()))
        // No carcass with a dressing value (no live weights): a dash, as the table's empty
        // cell says, rather than a mean of 0.0 %.
        + (total.mean_dressing() ? QStringLiteral("<b>평균 지육률</b>: %1 %").arg(fmt_float_grade(*total.mean_dressing()))
                                 : QStringLiteral("<b>평균 지육률</b>: \u2014"));
    return report;
}

} // namespace quellin
