/*
 * Logs each finding of task 0 the moment it is made and keeps it for later use. The message is
 * stored by severity in the result, and critical and warning findings also go, with their items,
 * into the list for the diagnosis. Without a log function the findings are still collected.
 */
#include "evaluation/validation_findings.h"

namespace quellin {

namespace {
// Shortens the log only: of 12 items the log shows 8, while the DiagnosisFinding keeps all 12.
constexpr int LOGGED_ITEMS = 8;
constexpr int RULE_WIDTH = 60;
} // namespace

QString heavy_rule() { return QString(RULE_WIDTH, QChar(0x2501)); }
QString light_rule() { return QString(RULE_WIDTH, QChar(0x2500)); }

ValidationFindings::ValidationFindings(LogFn log) : log_(std::move(log)) {}

void ValidationFindings::line(const QString &text) const
{
    if (log_)
        log_(text);
}

void ValidationFindings::section(const QString &title) const
{
    line(QString());
    line(title);
    line(light_rule());
}

void ValidationFindings::_finding(const QString &cls, const QString &mark, const QString &message,
                                  const QStringList &items)
{
    QString text = QStringLiteral("  ") + mark + QLatin1Char(' ') + message;
    if (!items.isEmpty())
        text += QStringLiteral("\n     \u21b3 ") + items.mid(0, LOGGED_ITEMS).join(QStringLiteral(", "));
    line(text);
    diagnosed_.push_back(DiagnosisFinding{cls, message, items});
}

void ValidationFindings::critical(const QString &message, const QStringList &items)
{
    result_.critical.append(message);
    _finding(QStringLiteral("CRITICAL"), QStringLiteral("🔴"), message, items);
}

void ValidationFindings::warning(const QString &message, const QStringList &items)
{
    result_.warning.append(message);
    _finding(QStringLiteral("WARNING"), QStringLiteral("🟡"), message, items);
}

void ValidationFindings::ok(const QString &message)
{
    result_.ok.append(message);
    line(QStringLiteral("  🟢 ") + message);
}

void DistinctItems::add(const QString &item)
{
    // Once the limit is reached seen_ stops growing too, so memory stays small however many rows
    // offer an item.
    if (items_.size() >= limit_ || seen_.contains(item))
        return;
    seen_.insert(item);
    items_.append(item);
}

} // namespace quellin
