#pragma once
// Whether a person looking at a table view sees a whole column: either the view's own
// column inside its viewport and not covered, or a table view laid over the viewport that
// shows that column (with the same rows beside each other as in the view).
#include <QHeaderView>
#include <QTableView>
#include <gtest/gtest.h>

namespace sight_test {

// `view`'s viewport rectangle of `shown`'s column, in `view`'s viewport coordinates.
inline QRect column_rect(const QTableView &view, const QTableView &shown, int column)
{
    const QPoint origin = view.viewport()->mapFromGlobal(shown.viewport()->mapToGlobal(QPoint(0, 0)));
    return QRect(origin.x() + shown.columnViewportPosition(column), origin.y(), shown.columnWidth(column),
                 shown.viewport()->height());
}

inline ::testing::AssertionResult column_in_sight(const QTableView &view, int column)
{
    const QRect port(QPoint(0, 0), view.viewport()->size());
    QList<const QTableView *> overlays;
    for (const QTableView *child : view.findChildren<QTableView *>())
        if (child->isVisible())
            overlays << child;
    QString why;
    const auto check = [&](const QTableView &shown) {
        if (shown.isColumnHidden(column))
            return false;
        const QRect rect = column_rect(view, shown, column);
        if (!port.contains(rect)) {
            why += QStringLiteral(" at x %1..%2 of %3;").arg(rect.left()).arg(rect.right()).arg(port.width());
            return false;
        }
        // The width its cells ask for (public through the base class).
        if (shown.columnWidth(column) < static_cast<const QAbstractItemView &>(shown).sizeHintForColumn(column)) {
            why += QStringLiteral(" cut to %1 px;").arg(shown.columnWidth(column));
            return false;
        }
        if (&shown == &view) {
            for (const QTableView *over : overlays) {
                const QRect covered(view.viewport()->mapFromGlobal(over->mapToGlobal(QPoint(0, 0))), over->size());
                // A cell's last pixel is its grid line, which another view's edge may cover.
                if (covered.intersects(rect.adjusted(0, 0, -1, 0))) {
                    why += QStringLiteral(" covered;");
                    return false;
                }
            }
            return true;
        }
        // The rows beside each other: the middle row of the view sits at the same height.
        const int row = view.rowAt(port.height() / 2);
        if (row >= 0 && rect.top() + shown.rowViewportPosition(row) != view.rowViewportPosition(row)) {
            why += QStringLiteral(" its rows are out of step;");
            return false;
        }
        return true;
    };
    if (check(view))
        return ::testing::AssertionSuccess();
    for (const QTableView *over : overlays)
        if (check(*over))
            return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "column " << column << " ("
           << view.model()->headerData(column, Qt::Horizontal).toString().toStdString() << ") is out of sight:"
           << why.toStdString();
}

} // namespace sight_test
