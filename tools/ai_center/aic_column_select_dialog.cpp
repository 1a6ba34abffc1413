/*
 * Finds out which source column plays each role in an input file and returns a map from role key
 * to column name. run_aic_column_select opens the dialog unless a replacement runner is set. The
 * dialog preselects the matches from aic_guess_columns, and _on_ok fills the result after checking
 * that each role has a column. Any mode other than "file1" is treated as File 2 throughout.
 */
#include "tools/ai_center/aic_column_select_dialog.h"

#include "common/message_boxes.h"
#include "common/theme.h"
#include "tools/ai_center/aic_data.h"
#include "tools/ai_center/aic_table_model.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace quellin {

namespace {

// Holds the one replacement runner for the whole program. It is created empty on first use, and
// empty means that the real dialog is shown.
AicColumnSelectRunner &runner_slot()
{
    static AicColumnSelectRunner runner;
    return runner;
}

bool any_of(const QString &name, std::initializer_list<const char *> parts)
{
    for (const char *p : parts)
        if (name.contains(QLatin1String(p)))
            return true;
    return false;
}

} // namespace

// Searches each lower-cased heading for short fragments and writes the match into the map, so a
// later column overwrites an earlier one: with "Ear Tag" followed by "Ear Notch", the second is
// chosen. A role without a match has no entry, and one column may match several roles.
AicColumnMap aic_guess_columns(const QStringList &columns, const QString &mode)
{
    AicColumnMap out;
    for (const QString &column : columns) {
        const QString n = column.toLower();
        if (mode == QLatin1String("file1")) {
            if (any_of(n, {"center", "aic", "ai"}))
                out["ai_center"] = column.toStdString();
            if (any_of(n, {"ear", "notch"}))
                out["ear_notch"] = column.toStdString();
        } else {
            if (any_of(n, {"ear", "notch"}))
                out["ear_notch"] = column.toStdString();
            if (any_of(n, {"ped", "blood"}))
                out["pedigree"] = column.toStdString();
            if (any_of(n, {"birth", "born"}))
                out["birth_date"] = column.toStdString();
        }
    }
    return out;
}

AICColumnSelectDialog::AICColumnSelectDialog(const Table &table, const QString &mode, QWidget *parent)
    : QDialog(parent), preview_rows_(table.head(8))
{
    const bool file1 = mode == QLatin1String("file1");
    setWindowTitle(file1 ? QStringLiteral("Select File 1 Columns") : QStringLiteral("Select File 2 Columns"));
    setMinimumWidth(640);
    apply_cyber_theme(this);
    auto *layout = new QVBoxLayout(this);
    auto *preview_box = new QGroupBox(QStringLiteral("Preview (Top 8 rows)"), this);
    auto *preview_layout = new QVBoxLayout(preview_box);
    auto *view = new QTableView(preview_box);
    preview_model_ = new AICPreviewModel(preview_rows_, this);
    view->setModel(preview_model_);
    view->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    view->setMaximumHeight(210);
    preview_layout->addWidget(view);
    layout->addWidget(preview_box);

    auto *assign_box = new QGroupBox(QStringLiteral("Assign Columns"), this);
    auto *form = new QFormLayout(assign_box);
    // This order is also the order of the form rows and of the checks in _on_ok. The combos start
    // as null and are created in the loop below, which takes each role by reference so that the
    // pointer is stored.
    if (file1)
        roles_ = {{"ai_center", QStringLiteral("AI Center (required)"), QStringLiteral("Please select AI Center column for File 1."), nullptr},
                  {"ear_notch", QStringLiteral("Ear Notch (required)"), QStringLiteral("Please select Ear Notch column for File 1."), nullptr}};
    else
        roles_ = {{"ear_notch", QStringLiteral("Ear Notch (required)"), QStringLiteral("Please select Ear Notch column for File 2."), nullptr},
                  {"pedigree", QStringLiteral("Pedigree Number (required)"), QStringLiteral("Please select Pedigree Number column for File 2."), nullptr},
                  {"birth_date", QStringLiteral("Birth Date (required)"), QStringLiteral("Please select Birth Date column for File 2."), nullptr}};
    const QStringList columns = table.qcolumn_names();
    const AicColumnMap guess = aic_guess_columns(columns, mode);
    for (Role &role : roles_) {
        role.combo = new QComboBox(assign_box);
        role.combo->addItem(QString::fromLatin1(AIC_NOT_SELECTED));
        role.combo->addItems(columns);
        // Entry 0 is the "not selected" text, so column 2 of the table is entry 3 here. A name
        // that is not found gives -1 + 1 = 0 and leaves the role unselected.
        if (auto it = guess.find(role.key); it != guess.end())
            role.combo->setCurrentIndex(columns.indexOf(QString::fromStdString(it->second)) + 1);
        form->addRow(role.label, role.combo);
    }
    layout->addWidget(assign_box);
    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &AICColumnSelectDialog::_on_ok);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    apply_cyber_theme(this);
}

// Gives null for a key that does not belong to the current mode, such as "pedigree" for File 1.
QComboBox *AICColumnSelectDialog::combo(const std::string &key) const
{
    for (const Role &role : roles_)
        if (role.key == key)
            return role.combo;
    return nullptr;
}

void AICColumnSelectDialog::_on_ok()
{
    // Choices are collected in a local map, so a warning halfway through leaves result_ untouched
    // and the dialog open.
    AicColumnMap chosen;
    for (const Role &role : roles_) {
        // Covers the placeholder at 0 as well as -1, which a combo without a selection reports.
        if (role.combo->currentIndex() <= 0) {
            show_warning(this, role.missing, QStringLiteral("Missing"));
            return;
        }
        chosen[role.key] = role.combo->currentText().toStdString();
    }
    result_ = chosen;
    accept();
}

AicColumnSelectRunner set_aic_column_select_runner(AicColumnSelectRunner runner)
{
    // The old runner is moved out before the slot is overwritten, so the caller can put it back
    // later; passing an empty runner brings the real dialog back.
    AicColumnSelectRunner old = std::move(runner_slot());
    runner_slot() = std::move(runner);
    return old;
}

std::optional<AicColumnMap> run_aic_column_select(const Table &table, const QString &mode, QWidget *parent)
{
    if (runner_slot())
        return runner_slot()(table, mode, parent);
    AICColumnSelectDialog dialog(table, mode, parent);
    // Closing the window counts as a cancel too, and callers then get nullopt instead of an empty
    // map.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.result();
}

} // namespace quellin
