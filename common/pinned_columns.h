#pragma once
#include <QList>
#include <QObject>
#include <QPointer>
#include <QHeaderView>
#include <QTableView>

namespace quellin {

// A horizontal header whose sections may lie partly under a pinned copy: the part of such a
// section still in sight carries its heading, drawn in that part, so a column cut by the
// copy keeps its name.
class CoverableHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit CoverableHeader(QWidget *parent = nullptr);

    // Header x from which the header is covered; negative: nothing is.
    void set_covered_from(int x);
    int covered_from() const { return covered_from_; }

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logical_index) const override;

private:
    int covered_from_ = -1;
};

// Keeps the trailing columns a decision is read from in sight. While the columns of the
// view are wider than its viewport, a narrow view showing only those columns lies over the
// right edge of the viewport, with the same model and selection, and scrolls up and down
// with the view. Column order, copying and exports are those of the view itself; scrolled
// fully right, the pinned copy lies exactly over the columns it shows.
class PinnedColumns : public QObject {
    Q_OBJECT
public:
    // Call after the view has its model.
    explicit PinnedColumns(QTableView *view);

    // The columns to keep in sight, the last columns of the model; empty: none.
    void set_columns(const QList<int> &columns);
    QTableView *pinned_view() const { return pinned_.data(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _update();
    bool _alive() const;

    QTableView *view_;
    QPointer<QTableView> pinned_;
    QList<int> columns_;
    QList<QObject *> pinned_ports_; // where clicks on the pinned copy arrive
    bool clicking_ = false;  // a mouse button went down on the pinned copy
    int held_position_ = 0; // the view's horizontal position at that moment
};

} // namespace quellin
