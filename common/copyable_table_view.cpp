/*
 * Lets a table's selection be copied to the clipboard as text that spreadsheets can paste. The
 * context menu action and the key handler both end in copy_selection_to_clipboard, which passes
 * the selected indexes to selection_as_tsv. That function depends only on a model and indexes, so
 * it works without a view.
 */
#include "common/copyable_table_view.h"

#include "common/pinned_columns.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QStringList>
#include <algorithm>

namespace quellin {

QString selection_as_tsv(const QAbstractItemModel &model, const QModelIndexList &selected)
{
    if (selected.isEmpty())
        return QString();
    int top = selected.first().row(), bottom = top;
    int left = selected.first().column(), right = left;
    // The indexes come in no promised order, so the bounds are taken over all of them.
    for (const QModelIndex &index : selected) {
        top = std::min(top, index.row());
        bottom = std::max(bottom, index.row());
        left = std::min(left, index.column());
        right = std::max(right, index.column());
    }
    QStringList lines;
    for (int r = top; r <= bottom; ++r) {
        QStringList fields;
        // Selecting only row 1, column 1 and row 2, column 3 gives two lines of three fields each,
        // unselected cells included. Keeping the full rectangle keeps columns aligned when pasted.
        for (int c = left; c <= right; ++c)
            fields << model.data(model.index(r, c), Qt::DisplayRole).toString();
        lines << fields.join(QLatin1Char('\t'));
    }
    return lines.join(QLatin1Char('\n'));
}

CopyableTableView::CopyableTableView(QWidget *parent) : QTableView(parent)
{
    setHorizontalHeader(new CoverableHeader(this));
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // With this policy the view builds its context menu from its own actions, so addAction below
    // is enough.
    setContextMenuPolicy(Qt::ActionsContextMenu);
    // The part after the tab is only shown as the shortcut text; the key itself is handled in
    // keyPressEvent.
    auto *copy = new QAction(QStringLiteral("Copy\tCtrl+C"), this);
    connect(copy, &QAction::triggered, this, &CopyableTableView::copy_selection_to_clipboard);
    addAction(copy);
}

void CopyableTableView::copy_selection_to_clipboard()
{
    if (!model() || !selectionModel())
        return;
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    // Leaves the clipboard as it was instead of emptying it.
    if (selected.isEmpty())
        return;
    QApplication::clipboard()->setText(selection_as_tsv(*model(), selected));
}

void CopyableTableView::keyPressEvent(QKeyEvent *event)
{
    // Tests for Ctrl among the modifiers, so Ctrl+Shift+C copies too.
    const bool ctrl_c = event->key() == Qt::Key_C && (event->modifiers() & Qt::ControlModifier);
    if (event->matches(QKeySequence::Copy) || ctrl_c) {
        copy_selection_to_clipboard();
        event->accept();
        return;
    }
    // Other keys must reach the base class, or moving and selecting by keyboard would stop.
    QTableView::keyPressEvent(event);
}

} // namespace quellin
