/*
 * Reads carcass rows out of sheet cells, counts suspicious values among them, and writes the
 * rich-text summary of a graded set. Cells are addressed by the GradeColumn indexes throughout,
 * and a short row reads as if its missing cells were empty. Reading and checking are independent:
 * a value the check flags is still read as it stands. The summary takes rows and grades as two
 * parallel lists, adds them up in one pass, and leaves the breakdown by sex to a helper that makes
 * its own pass.
 */
#include "tools/carcass_grade/grade_sheet.h"

#include "core/number_format.h"
#include "tools/carcass_grade/grading.h"

#include <array>

namespace quellin {

// The order must match GradeColumn, because cells are looked up by those indexes and not by header
// text.
QStringList grade_headers()
{
    return {QStringLiteral("농장명"),    QStringLiteral("도축장명"),  QStringLiteral("도축일자"),
            QStringLiteral("ID"),        QStringLiteral("성별"),      QStringLiteral("도체중(kg)"),
            QStringLiteral("등지방(mm)"), QStringLiteral("생체중(kg)"), QStringLiteral("등급"),
            QStringLiteral("지육률(%)")};
}

// Compared exactly and with case, after trimming. Both "D" and "d" are listed for that reason,
// while a text such as "2+" is flagged.
QStringList valid_grades()
{
    return {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("D"),
            QStringLiteral("d"), QStringLiteral("등외"), QStringLiteral("1+")};
}

QStringList valid_sex_upload()
{
    return {QStringLiteral("수"), QStringLiteral("암"), QStringLiteral("거세"), QStringLiteral("수컷"),
            QStringLiteral("암컷")};
}

// Stops after the live weight: eight cells for ten columns, with grade and dressing left off.
QStringList example_row()
{
    return {QStringLiteral("예시농장"), QStringLiteral("예시도축장"), QStringLiteral("2025-01-01"),
            QStringLiteral("예시1"),    QStringLiteral("거세"),       QStringLiteral("88"),
            QStringLiteral("18"),       QStringLiteral("115")};
}

std::optional<GradeRow> read_grade_row(const QStringList &cells, int table_row)
{
    // Guards the index, so a row that ends early gives empty text instead of reading past the
    // list.
    auto cell = [&](int c) { return c < cells.size() ? cells[c].trimmed() : QString(); };
    const std::optional<double> weight = parse_decimal(cell(COL_CARCASS));
    const std::optional<double> backfat = parse_decimal(cell(COL_BACKFAT));
    // These two numbers are the only requirement. Every other field may be empty, and no range is
    // applied here.
    if (!weight || !backfat)
        return std::nullopt;
    GradeRow row;
    row.table_row = table_row;
    row.farm = cell(COL_FARM);
    row.slaughterhouse = cell(COL_SLAUGHTERHOUSE);
    row.date_text = cell(COL_DATE);
    // The fallback uses the sheet position, so table row 0 without an ID becomes "ROW1". Rows
    // skipped for lack of numbers still use up their position, which keeps the label pointing at
    // the visible row.
    row.pig_id = cell(COL_ID).isEmpty() ? QStringLiteral("ROW%1").arg(table_row + 1) : cell(COL_ID);
    row.sex_text = cell(COL_SEX);
    // The class is derived for grouping, and the typed text is kept beside it because grading at
    // save time takes the text.
    row.sex_class = classify_sex(row.sex_text);
    row.grade_text = cell(COL_GRADE);
    row.record.carcass_weight = *weight;
    row.record.backfat = *backfat;
    // Zero or a negative live weight counts as not given, so it stays out of the live weight mean.
    if (const auto live = parse_decimal(cell(COL_LIVE)); live && *live > 0)
        row.record.live_weight = live;
    row.record.dressing_manual = parse_decimal(cell(COL_DRESSING));
    return row;
}

// Counts rows, not cells: a weight of 150 with a backfat of 45 is one outlier. The limits
// themselves are accepted, so 50 and 140 pass while 49.9 is flagged. Cells that are empty or don't
// read as numbers are no outliers, and one row can add to all three counters.
LoadIssues check_loaded_rows(const std::vector<QStringList> &rows)
{
    LoadIssues issues;
    for (const QStringList &cells : rows) {
        auto cell = [&](int c) { return c < cells.size() ? cells[c].trimmed() : QString(); };
        const auto weight = parse_decimal(cell(COL_CARCASS));
        const auto backfat = parse_decimal(cell(COL_BACKFAT));
        if ((weight && (*weight < CARCASS_WEIGHT_MIN_SUSPECT || *weight > CARCASS_WEIGHT_MAX_SUSPECT))
            || (backfat && (*backfat < BACKFAT_MIN_SUSPECT || *backfat > BACKFAT_MAX_SUSPECT)))
            ++issues.outliers;
        if (!cell(COL_GRADE).isEmpty() && !valid_grades().contains(cell(COL_GRADE)))
            ++issues.bad_grades;
        if (!cell(COL_SEX).isEmpty() && !valid_sex_upload().contains(cell(COL_SEX)))
            ++issues.bad_sexes;
    }
    return issues;
}

QString load_issues_text(const LoadIssues &issues)
{
    QStringList lines{QStringLiteral("업로드한 데이터에서 다음과 같은 이상 값/오류가 발견되었습니다."), QString()};
    // A kind of issue without hits gets no line, so the text is meant for when LoadIssues::any()
    // is true; otherwise only the opening and the question remain.
    if (issues.outliers)
        lines << QStringLiteral("- 도체중/등지방 이상치 의심 행: %1개").arg(issues.outliers);
    if (issues.bad_grades)
        lines << QStringLiteral("- 허용되지 않은 등급 값: %1개").arg(issues.bad_grades);
    if (issues.bad_sexes)
        lines << QStringLiteral("- 허용되지 않은 성별 값: %1개").arg(issues.bad_sexes);
    lines << QString() << QStringLiteral("이 값을 포함해서 계속 진행하시겠습니까?");
    return lines.join(QLatin1Char('\n'));
}

namespace {

// The double parameters keep integer counts from dividing as integers: 3 of 8 gives 37.5. An empty
// whole yields 0 instead of a division by zero.
QString pct(double part, double whole)
{
    return qfixed(whole > 0 ? part / whole * 100.0 : 0.0, 1);
}

QString mean_text(double sum, int count)
{
    return fmt_float_grade(count > 0 ? sum / count : 0.0, 1);
}

// The 'g' format drops trailing zeros, so a bound of 83.0 shows as "83" and 17.5 stays "17.5".
QString bound_text(double value)
{
    return QString::number(value, 'g', 6);
}

// Running totals of one sex class. Means and shares are worked out only when its line is written,
// once the count is known to be above zero.
struct SexFigures {
    int count = 0;
    int top = 0;
    double weight_sum = 0.0;
    double backfat_sum = 0.0;
};

// Takes a percentage from 0 to 100, not a fraction. The lower limits belong to the better band: 70
// gets the best text, 69.9 the middle one.
QString grade_comment(double top_share)
{
    if (top_share >= 70)
        return QStringLiteral("1등급 이상 비율이 매우 높은 편으로, 전반적으로 도체 품질이 우수한 상태입니다.");
    if (top_share >= 40)
        return QStringLiteral("1등급 이상 비율이 중간 수준으로, 일부 구간 개선 여지가 있습니다.");
    return QStringLiteral("1등급 이상 비율이 낮은 편으로, 체중·등지방 관리 강화가 필요해 보입니다.");
}

// Only the backfat side of the box is used, and a mean exactly on either bound counts as inside.
QString backfat_comment(double mean_backfat, const GradeBox &box)
{
    if (mean_backfat < box.b_min)
        return QStringLiteral("평균 등지방이 다소 마른 쪽으로 치우쳐 있습니다.");
    if (mean_backfat > box.b_max)
        return QStringLiteral("평균 등지방이 다소 과비 쪽으로 치우쳐 있습니다.");
    return QStringLiteral("평균 등지방 두께가 1+ 박스에 근접해 있어 지방 수준이 비교적 안정적입니다.");
}

// Returns the lines per sex and hands the comparison sentence back through `comment`, which is set
// on every path. `grades` must hold an entry for each row, as both are read with the same index.
QStringList sex_lines(const std::vector<GradeRow> &rows, const QStringList &grades, QString &comment)
{
    // This order fixes both the order of the lines and who wins a tie in the comparison below.
    const std::array<QString, 4> order{SEX_MALE, SEX_FEMALE, SEX_CASTRATE, SEX_UNKNOWN};
    std::array<SexFigures, 4> figures{};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        for (std::size_t k = 0; k < order.size(); ++k) {
            if (rows[i].sex_class != order[k])
                continue;
            SexFigures &f = figures[k];
            ++f.count;
            // The comparison adds 1 or 0, so `top` counts the rows graded 1+ or 1.
            f.top += grades[int(i)] == GRADE_1PLUS || grades[int(i)] == GRADE_1;
            f.weight_sum += rows[i].record.carcass_weight;
            f.backfat_sum += rows[i].record.backfat;
        }
    }
    QStringList lines;
    int known_classes = 0;
    std::optional<std::size_t> fattest;
    for (std::size_t k = 0; k < order.size(); ++k) {
        const SexFigures &f = figures[k];
        if (f.count == 0)
            continue;
        // One arg() call fills all places at once, so a percent sign inside an inserted text can't
        // be taken for a later placeholder. The share of the herd is taken over all rows, the last
        // share over this class only.
        lines << QStringLiteral("- %1 (<b>%2두</b>, 전체의 %3%): 평균 도체중 %4 kg, 평균 등지방 %5 mm, 1등급 이상 비율 %6%")
                     .arg(order[k], fmt_int_grade(f.count), pct(f.count, double(rows.size())),
                          mean_text(f.weight_sum, f.count), mean_text(f.backfat_sum, f.count), pct(f.top, f.count));
        // Rows of unknown sex get their line but take no part in the comparison.
        if (order[k] == SEX_UNKNOWN)
            continue;
        ++known_classes;
        const double mean = f.backfat_sum / f.count;
        // The strict comparison keeps the earlier class on a tie. With means of 20 for males, 22
        // for females and 22 for castrates, females are named.
        if (!fattest || mean > figures[*fattest].backfat_sum / figures[*fattest].count)
            fattest = k;
    }
    if (lines.isEmpty())
        lines << QStringLiteral("성별 정보가 거의 없어 성별별 요약을 제공하기 어렵습니다.");
    // Two known classes guarantee that `fattest` is set, which makes the dereference valid.
    comment = known_classes >= 2
                  ? QStringLiteral("현재 데이터에서는 평균 등지방이 <b>%1</b> 그룹에서 가장 두껍게 나타납니다.")
                        .arg(order[*fattest])
                  : QStringLiteral("성별별 표본 수가 적거나 한 성별에 치우쳐 있어, 성별 간 차이는 추가 데이터로 확인이 필요합니다.");
    return lines;
}

QString count_line(const QString &label, int count, int n)
{
    // Runs of blanks line the "1" and "2" labels up under "1+"; rich text would fold them.
    const QString shown = label.contains(QStringLiteral("  "))
                              ? QStringLiteral("<span style=\"white-space:pre\">%1</span>").arg(label)
                              : label;
    return QStringLiteral("- %1 <b>%2두</b> (%3%)").arg(shown, fmt_int_grade(count), pct(count, n));
}

} // namespace

QString empty_grade_summary()
{
    return QStringLiteral("Summary: 도체중/등지방 데이터가 없습니다.");
}

// `grades` must be at least as long as `rows`. A grade outside the four counted here still adds to
// the total and the means, so the grade lines need not add up to the number of animals.
QString build_grade_summary(const std::vector<GradeRow> &rows, const QStringList &grades,
                            const QString &carcass_type)
{
    const int n = static_cast<int>(rows.size());
    int plus = 0, one = 0, two = 0, out = 0, in_box = 0, dressed = 0, weighed = 0;
    double weight_sum = 0, backfat_sum = 0, live_sum = 0, dressing_sum = 0;
    const GradeBox box = plus_grade_box(carcass_type);
    for (int i = 0; i < n; ++i) {
        const PigRecord &r = rows[std::size_t(i)].record;
        const QString &g = grades[i];
        plus += g == GRADE_1PLUS;
        one += g == GRADE_1;
        two += g == GRADE_2;
        out += g == GRADE_OUT;
        weight_sum += r.carcass_weight;
        backfat_sum += r.backfat;
        in_box += box.contains(r.carcass_weight, r.backfat);
        // Live weight and dressing are optional, so each has its own count; dividing by `n` would
        // pull their means down.
        if (r.live_weight) {
            ++weighed;
            live_sum += *r.live_weight;
        }
        if (const auto d = r.dressing()) {
            ++dressed;
            dressing_sum += *d;
        }
    }
    const int top = plus + one;
    QStringList lines;
    lines << QStringLiteral("<b>1) 기본 분포 요약</b>")
          << QStringLiteral("- 총 개체수: <b>%1두</b>").arg(fmt_int_grade(n))
          << count_line(QStringLiteral("1+ 등급:"), plus, n) << count_line(QStringLiteral("1   등급:"), one, n)
          << count_line(QStringLiteral("1등급 이상 합계:"), top, n) << count_line(QStringLiteral("2   등급:"), two, n)
          << count_line(QStringLiteral("등외:"), out, n) << QString();
    lines << QStringLiteral("<b>2) 평균 값</b>")
          << QStringLiteral("- 평균 도체중: <b>%1 kg</b>").arg(mean_text(weight_sum, n))
          << QStringLiteral("- 평균 등지방두께: <b>%1 mm</b>").arg(mean_text(backfat_sum, n));
    // The live weight mean appears only inside this branch, so it is left out when no row has a
    // dressing value, even if live weights were entered.
    if (dressed > 0) {
        lines << QStringLiteral("- 지육률이 산출된 개체 수: <b>%1두</b> (전체의 %2%)").arg(fmt_int_grade(dressed), pct(dressed, n));
        if (weighed > 0)
            lines << QStringLiteral("- 평균 생체중(입력 개체 기준): <b>%1 kg</b>").arg(mean_text(live_sum, weighed));
        lines << QStringLiteral("- 평균 지육률: <b>%1 %</b>").arg(mean_text(dressing_sum, dressed));
    } else {
        lines << QStringLiteral("- 지육률(%) 정보가 거의 없어 지육률 통계를 계산할 수 없습니다.");
    }
    lines << QString() << QStringLiteral("<b>3) 1+ 중심 박스(%1) 내 분포</b>").arg(carcass_type)
          << QStringLiteral("- 도체중: %1 ~ %2 kg, 등지방: %3 ~ %4 mm")
                 .arg(bound_text(box.w_min), bound_text(box.w_max), bound_text(box.b_min), bound_text(box.b_max))
          << count_line(QStringLiteral("해당 박스 위치 개체:"), in_box, n) << QString();
    // With 3 rows of 1+ and 4 of 1 among 10, the share is 7 * 100.0 / 10 = 70, which reaches the
    // best band. Without rows both figures fall back to 0 and avoid the division.
    lines << QStringLiteral("<b>4) 등급 관점 해석</b>")
          << QStringLiteral("- ") + grade_comment(n ? top * 100.0 / n : 0.0)
          << QStringLiteral("- ") + backfat_comment(n ? backfat_sum / n : 0.0, box) << QString();
    QString sex_comment;
    const QStringList per_sex = sex_lines(rows, grades, sex_comment);
    lines << QStringLiteral("<b>5) 성별별 요약</b>") << per_sex << QString();
    lines << QStringLiteral("<b>6) 성별 관점 코멘트</b>") << QStringLiteral("- ") + sex_comment;
    // The empty strings added between sections become blank lines once everything is joined with
    // breaks.
    return lines.join(QStringLiteral("<br>"));
}

} // namespace quellin
