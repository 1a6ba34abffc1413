#pragma once
#include "core/log.h"
#include "evaluation/ai_diagnosis.h"
#include "evaluation/data_validation.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <vector>

namespace quellin {

// Collects the findings of task 0 and logs each one as it is made.
class ValidationFindings {
public:
    explicit ValidationFindings(LogFn log);

    void critical(const QString &message, const QStringList &items = {});
    void warning(const QString &message, const QStringList &items = {});
    void ok(const QString &message);
    // A plain report line.
    void line(const QString &text) const;
    // An empty line, the section title and the light rule.
    void section(const QString &title) const;

    const ValidationResult &result() const { return result_; }
    const std::vector<DiagnosisFinding> &diagnosed() const { return diagnosed_; }
    DiagnosisCounts counts;

private:
    void _finding(const QString &cls, const QString &mark, const QString &message, const QStringList &items);

    LogFn log_;
    ValidationResult result_;
    std::vector<DiagnosisFinding> diagnosed_;
};

// Example items of a finding: the first `limit` distinct texts offered, in order.
class DistinctItems {
public:
    explicit DistinctItems(int limit) : limit_(limit) {}
    void add(const QString &item);
    bool full() const { return items_.size() >= limit_; }
    const QStringList &items() const { return items_; }

private:
    int limit_;
    QStringList items_;
    QSet<QString> seen_;
};

// The first `limit` texts offered, repeats included.
class FirstItems {
public:
    explicit FirstItems(int limit) : limit_(limit) {}
    void add(const QString &item)
    {
        if (items_.size() < limit_)
            items_.append(item);
    }
    bool full() const { return items_.size() >= limit_; }
    const QStringList &items() const { return items_; }

private:
    int limit_;
    QStringList items_;
};

// Rules of the report: 60 heavy and 60 light box-drawing characters.
QString heavy_rule();
QString light_rule();

} // namespace quellin
