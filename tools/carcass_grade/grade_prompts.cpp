/*
 * Asks the user the questions of a load or save, through a callback where one is installed and
 * through a modal dialog otherwise. The callbacks live in one slot shared by the whole process,
 * and each prompt looks there at the moment it is called.
 */
#include "tools/carcass_grade/grade_prompts.h"

#include "tools/carcass_grade/conflict_dates_dialog.h"
#include "tools/carcass_grade/farm_select_dialog.h"

#include <QMessageBox>
#include <QPushButton>

namespace quellin {

namespace {

GradePrompts &prompts()
{
    static GradePrompts slot;
    return slot;
}

} // namespace

// Pass the returned value back in to restore the earlier prompts.
GradePrompts set_grade_prompts(GradePrompts next)
{
    GradePrompts previous = std::move(prompts());
    prompts() = std::move(next);
    return previous;
}

std::optional<QString> prompt_farm(QWidget *parent, const QStringList &farms)
{
    if (prompts().choose_farm)
        return prompts().choose_farm(parent, farms);
    FarmSelectDialog dialog(parent, farms);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.selected_farm;
}

QString prompt_conflicts(QWidget *parent, const QString &farm, const QStringList &dates)
{
    if (prompts().resolve_conflicts)
        return prompts().resolve_conflicts(parent, farm, dates);
    ConflictDatesDialog dialog(parent, farm, dates);
    // Leaving the dialog without accepting counts as "cancel", whatever choice it holds.
    return dialog.exec() == QDialog::Accepted ? dialog.choice : QStringLiteral("cancel");
}

bool prompt_continue_load(QWidget *parent, const QString &text)
{
    if (prompts().continue_load)
        return prompts().continue_load(parent, text);
    QMessageBox box(QMessageBox::Warning, QStringLiteral("데이터 이상치/등급/성별 확인"), text, QMessageBox::NoButton,
                    parent);
    QPushButton *go_on = box.addButton(QStringLiteral("계속 진행"), QMessageBox::AcceptRole);
    box.addButton(QStringLiteral("파일 로드 취소"), QMessageBox::RejectRole);
    box.exec();
    // Only the continue button gives true, so closing the box by other means cancels the load.
    return box.clickedButton() == go_on;
}

} // namespace quellin
