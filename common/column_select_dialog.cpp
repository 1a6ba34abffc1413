/*
 * Asks the user to assign source columns to the roles of a mode and returns the choice as a
 * mapping from role key to column name. The mode decides the title, the roles, their labels and
 * any preselection; OK closes the dialog only when each required role has a column. Callers go
 * through run_column_select, where an installed runner can answer in place of the dialog.
 */
#include "common/column_select_dialog.h"

#include "common/message_boxes.h"
#include "common/preview_table_model.h"
#include "common/theme.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace quellin {

// `mode_` is a reference into the static table behind column_select_mode, so it stays valid for
// the dialog's whole life. An unknown mode name gives the "sow" entry.
ColumnSelectDialog::ColumnSelectDialog(const Table &table, const QString &mode, QWidget *parent)
    : QDialog(parent), mode_(column_select_mode(mode))
{
    setWindowTitle(mode_.title);
    setMinimumWidth(400);
    setModal(true);
    auto *layout = new QVBoxLayout(this);

    auto *preview_box = new QGroupBox(QStringLiteral("Data Preview (Top 5 rows)"), this);
    auto *preview_layout = new QVBoxLayout(preview_box);
    preview_ = new QTableView(preview_box);
    // The model is a child of the view and is deleted with it.
    preview_->setModel(new PreviewTableModel(table.head(5), preview_));
    // Needs the model in place, as the widths come from its contents.
    preview_->resizeColumnsToContents();
    preview_->setMaximumHeight(150);
    preview_layout->addWidget(preview_);
    layout->addWidget(preview_box);

    auto *assign_box = new QGroupBox(QStringLiteral("Column Assignment"), this);
    auto *form = new QFormLayout(assign_box);
    const QStringList columns = table.qcolumn_names();
    for (const ColumnRole &role : mode_.roles) {
        auto *combo = new QComboBox(assign_box);
        // This entry comes first in each box, so source column n sits at index n + 1 and index 0
        // means no choice. _on_ok relies on this.
        combo->addItem(QString::fromUtf8(NOT_SELECTED));
        combo->addItems(columns);
        // A match in the third column has indexOf 2 and selects item 3; without a match the box
        // stays on item 0.
        if (const auto start = preselected_column(mode_, role, columns))
            combo->setCurrentIndex(columns.indexOf(*start) + 1);
        form->addRow(mode_.label(role), combo);
        combos_[role.key] = combo;
    }
    if (mode_.named_roles)
        form->addRow(new QLabel(QStringLiteral("* = Required"), assign_box));
    layout->addWidget(assign_box);

    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &ColumnSelectDialog::_on_ok);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    apply_cyber_theme(this);
}

// Null for a key that is no role of this mode.
QComboBox *ColumnSelectDialog::combo(const QString &key) const
{
    const auto it = combos_.find(key);
    return it == combos_.end() ? nullptr : it->second;
}

void ColumnSelectDialog::_on_ok()
{
    // Index 0 is "(Not Selected)"; the item's position, not its text, tells them apart
    // so that a source column of that very name could still be chosen.
    ColumnMapping chosen;
    for (const auto &[key, combo] : combos_) {
        // Roles left open get no entry at all, which first_missing_role reads as empty.
        if (combo->currentIndex() > 0)
            chosen.insert(key, combo->currentText());
    }
    // The check follows the mode's role order, not the key order of `combos_`, so the warning
    // names the uppermost missing role. The dialog stays open with its choices kept.
    if (const auto message = first_missing_role(mode_, chosen)) {
        show_warning(this, *message, QStringLiteral("Error"));
        return;
    }
    // Stored before accept(), because the caller reads the result as soon as exec() returns.
    result_ = chosen;
    accept();
}

namespace {

// A function-local static is created at first use, so it exists even when a runner is set during
// static initialization.
ColumnSelectRunner &runner_slot()
{
    static ColumnSelectRunner runner;
    return runner;
}

} // namespace

// Returns the old runner so that the caller can put it back; an empty one brings back the real
// dialog.
ColumnSelectRunner set_column_select_runner(ColumnSelectRunner runner)
{
    ColumnSelectRunner previous = std::move(runner_slot());
    runner_slot() = std::move(runner);
    return previous;
}

std::optional<ColumnMapping> run_column_select(const Table &table, const QString &mode, QWidget *parent)
{
    if (const ColumnSelectRunner &runner = runner_slot())
        return runner(table, mode, parent);
    ColumnSelectDialog dialog(table, mode, parent);
    // Cancelling gives nullopt, which differs from an accepted mapping.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.result();
}

} // namespace quellin
