#pragma once
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QWidget;

namespace quellin {

// The questions the grade tool asks during a load or a store save, behind one seam that
// tests answer without modal loops. Empty members use the real dialogs.
struct GradePrompts {
    // The farm to save under; nullopt when cancelled.
    std::function<std::optional<QString>(QWidget *, const QStringList &farms)> choose_farm;
    // "overwrite", "skip" or "cancel".
    std::function<QString(QWidget *, const QString &farm, const QStringList &dates)> resolve_conflicts;
    // The post-load warning: true for "계속 진행".
    std::function<bool(QWidget *, const QString &text)> continue_load;
};

// Replaces the prompts; returns the previous ones.
GradePrompts set_grade_prompts(GradePrompts prompts);

std::optional<QString> prompt_farm(QWidget *parent, const QStringList &farms);
QString prompt_conflicts(QWidget *parent, const QString &farm, const QStringList &dates);
bool prompt_continue_load(QWidget *parent, const QString &text);

} // namespace quellin
