/*
 * Builds the console's decoration texts as plain strings, without printing them or reading a
 * clock; callers supply times already formatted.
 */
#include "evaluation/console_sink.h"

namespace quellin {

QStringList banner_lines(const QString &title, const QString &subtitle)
{
    // Two leading spaces plus at least two trailing: "QC" over "Report" gives 6 + 4 = 10 columns
    // between the side borders.
    const int w = static_cast<int>(std::max(title.size(), subtitle.size())) + 4;
    const QString edge(w, QChar(0x2550));
    auto row = [w](const QString &text) {
        return QChar(0x2551) + (QStringLiteral("  ") + text).leftJustified(w, QLatin1Char(' ')) + QChar(0x2551);
    };
    QStringList lines;
    lines << QChar(0x2554) + edge + QChar(0x2557);
    lines << row(title);
    if (!subtitle.isEmpty())
        lines << row(subtitle);
    lines << QChar(0x255A) + edge + QChar(0x255D);
    return lines;
}

QString console_rule() { return QString(46, QChar(0x2501)); }

QString stage_header_title(int step, int total, const QString &description)
{
    // The description is substituted last, so a "%1" within it stays literal.
    return QStringLiteral("  STEP %1/%2 \u25B8 %3").arg(step).arg(total).arg(description);
}

QString stage_header_started(const QString &hhmmss)
{
    return QStringLiteral("[%1] Starting...").arg(hhmmss);
}

QString completion_text(const QString &hhmmss)
{
    return QStringLiteral("\u2713 ANALYSIS COMPLETE [%1]").arg(hhmmss);
}

QString failed_completion_text(const QString &hhmmss)
{
    return QStringLiteral("\u2717 ANALYSIS FAILED [%1]").arg(hhmmss);
}

} // namespace quellin
