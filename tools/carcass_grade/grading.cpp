/*
 * Turns a carcass's weight and backfat into a grade and converts the texts around it: sexes, dates
 * and numbers. grade_pig picks the rule set by carcass type, and effective_grade starts from its
 * result and lets the typed entries override it. The functions keep no results between calls, so
 * they need no particular order. Text that cannot be read gives an empty optional, a fallback
 * class or the text itself, not an exception.
 */
#include "tools/carcass_grade/grading.h"

#include "core/number_format.h"

#include <QDate>
#include <QRegularExpression>
#include <cmath>

namespace quellin {

std::optional<double> PigRecord::dressing() const
{
    if (dressing_manual)
        return dressing_manual;
    // A live weight of 0 must not reach the division. 90 kg from 120 kg live gives 75.0.
    if (live_weight && *live_weight > 0)
        return carcass_weight / *live_weight * 100.0;
    return std::nullopt;
}

QString grade_tangbak(double w, double b)
{
    // Weight alone decides "등외"; the boxes below then run from the narrowest to the widest. At 85
    // kg, 20 mm gives 1+, 26 mm gives 1 and 30 mm gives 2.
    if (w < 65 || w >= 110)
        return GRADE_OUT;
    if (w >= 83 && w < 93 && b >= 17 && b < 25)
        return GRADE_1PLUS;
    if (w >= 80 && w < 98 && b >= 15 && b < 28)
        return GRADE_1; // the 1+ core was taken above
    return GRADE_2;
}

QString grade_bakpi(double w, double b)
{
    if (w < 60 || w >= 100)
        return GRADE_OUT;
    // Upper bounds are exclusive: 83 kg with 15 mm just misses this box and gets grade 1 from the
    // next one.
    if (w >= 74 && w < 83 && b >= 12 && b < 20)
        return GRADE_1PLUS;
    if (w >= 71 && w < 88 && b >= 10 && b < 23)
        return GRADE_1;
    return GRADE_2;
}

QString grade_pig(const PigRecord &record, const QString &carcass_type)
{
    return carcass_type == TYPE_TANGBAK ? grade_tangbak(record.carcass_weight, record.backfat)
                                        : grade_bakpi(record.carcass_weight, record.backfat);
}

GradeBox top_grade_box(const QString &carcass_type)
{
    // These limits repeat the literals in grade_tangbak and grade_bakpi, so both places have to
    // change together.
    return carcass_type == TYPE_TANGBAK ? GradeBox{80, 98, 15, 28} : GradeBox{71, 88, 10, 23};
}

GradeBox plus_grade_box(const QString &carcass_type)
{
    return carcass_type == TYPE_TANGBAK ? GradeBox{83, 93, 17, 25} : GradeBox{74, 83, 12, 20};
}

QString effective_grade(const PigRecord &record, const QString &carcass_type, const QString &typed_sex,
                        const QString &typed_grade)
{
    QString grade = grade_pig(record, carcass_type);
    const QString typed = typed_grade.trimmed();
    // A typed text that matches none of these leaves the computed grade standing. The sex test
    // comes last and so beats even a typed "1+".
    if (typed.compare(QStringLiteral("D"), Qt::CaseInsensitive) == 0)
        grade = GRADE_OUT;
    else if (typed == GRADE_1PLUS || typed == GRADE_1 || typed == GRADE_2 || typed == GRADE_OUT)
        grade = typed;
    // A typed "수" marks an entire male, which never grades.
    if (typed_sex.trimmed() == QStringLiteral("수"))
        grade = GRADE_OUT;
    return grade;
}

QString classify_sex(const std::optional<QString> &text)
{
    if (!text || text->trimmed().isEmpty())
        return SEX_UNKNOWN;
    const QString s = text->trimmed().toLower();
    // Castrates are tested first because a text such as "거세수" also contains the sign for a male.
    if (s.contains(QStringLiteral("거")) || s.contains(QStringLiteral("cas")))
        return SEX_CASTRATE;
    if (s.contains(QStringLiteral("암")) || s.startsWith(QLatin1Char('f')))
        return SEX_FEMALE;
    if (s.contains(QStringLiteral("수")) || s.startsWith(QLatin1Char('m')) || s.contains(QStringLiteral("boar")))
        return SEX_MALE;
    return SEX_UNKNOWN;
}

std::optional<QString> normalize_date(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    const QString s = text->trimmed();
    if (s.isEmpty())
        return std::nullopt;
    // The \2 demands the same separator twice: "2024-7-5" matches, "2024-7.5" does not.
    static const QRegularExpression four(QStringLiteral("^(\\d{4})([-/.])(\\d{1,2})\\2(\\d{1,2})$"));
    static const QRegularExpression two(QStringLiteral("^(\\d{2})([-/.])(\\d{1,2})\\2(\\d{1,2})$"));
    static const QRegularExpression eight(QStringLiteral("^(\\d{4})(\\d{2})(\\d{2})$"));
    for (const QRegularExpression *re : {&four, &two, &eight}) {
        const QRegularExpressionMatch m = re->match(s);
        if (!m.hasMatch())
            continue;
        int year = m.captured(1).toInt();
        if (re == &two)
            year += 2000;
        // With a separator, group 2 holds it and month and day move up to groups 3 and 4. "24.7.5"
        // becomes 2024-07-05, while "20240230" matches but is no valid date and ends as none.
        const bool has_sep = re != &eight;
        const QDate date(year, m.captured(has_sep ? 3 : 2).toInt(), m.captured(has_sep ? 4 : 3).toInt());
        if (date.isValid())
            return date.toString(QStringLiteral("yyyy-MM-dd"));
    }
    return std::nullopt;
}

QString fmt_int_grade(long long n)
{
    return qthousands(n);
}

QString fmt_int_grade(const QString &n)
{
    bool ok = false;
    const long long value = n.trimmed().toLongLong(&ok);
    return ok ? fmt_int_grade(value) : n;
}

QString fmt_float_grade(std::optional<double> x, int digits)
{
    if (!x)
        return QString();
    if (!std::isfinite(*x))
        return QString::fromStdString(format_fixed(*x, digits));
    std::string text = format_fixed(*x, digits);
    const bool negative = !text.empty() && text[0] == '-';
    const std::size_t start = negative ? 1 : 0;
    std::size_t end = text.find('.');
    if (end == std::string::npos)
        end = text.size();
    std::string out = text.substr(0, start);
    // A comma goes before a digit when the whole digits left are a multiple of three: 1234567.8
    // becomes 1,234,567.8. Starting after the sign keeps -123.4 from becoming -,123.4.
    for (std::size_t i = start; i < end; ++i) {
        if (i > start && (end - i) % 3 == 0)
            out += ',';
        out += text[i];
    }
    out += text.substr(end);
    return QString::fromStdString(out);
}

std::optional<double> parse_decimal(const QString &text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace quellin
