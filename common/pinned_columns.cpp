/*
 * Lays a second table view over the right edge of a view and keeps it in step with that view. The
 * constructor copies the look, shares model and selection, and wires scroll bars, headers, model
 * signals and event filters. Nearly all of these lead to _update(), which picks the visible
 * columns, copies their widths and places or hides the overlay. It also tells a CoverableHeader
 * where the cover begins, so that a heading cut by the overlay is drawn in what remains in sight.
 */
#include "common/pinned_columns.h"

#include <QEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <QTableView>

namespace quellin {

namespace {

// The line that sets the pinned columns apart from the ones scrolling under them; one pixel,
// so that it covers only the grid line of the column before them, in the grid's colour.
constexpr int EDGE = 1;

} // namespace

CoverableHeader::CoverableHeader(QWidget *parent) : QHeaderView(Qt::Horizontal, parent)
{
    // As the table view's own header.
    setSectionsClickable(true);
    setHighlightSections(true);
}

void CoverableHeader::set_covered_from(int x)
{
    if (x == covered_from_)
        return;
    covered_from_ = x;
    viewport()->update();
}

void CoverableHeader::paintSection(QPainter *painter, const QRect &rect, int logical_index) const
{
    if (covered_from_ > rect.left() && covered_from_ <= rect.right()) {
        QRect shown = rect;
        // QRect::right() is the last pixel inside, hence the -1: a section from 100 to 199 with
        // the cover starting at 150 is drawn from 100 to 149.
        shown.setRight(covered_from_ - 1);
        QHeaderView::paintSection(painter, shown, logical_index);
        return;
    }
    QHeaderView::paintSection(painter, rect, logical_index);
}

PinnedColumns::PinnedColumns(QTableView *view) : QObject(view), view_(view)
{
    pinned_ = new QTableView(view);
    pinned_->setObjectName(QStringLiteral("pinnedColumns"));
    pinned_->setModel(view->model());
    // Must follow setModel(), which gives the view a fresh selection model of its own; sharing
    // this one makes a selection in either view appear in both.
    pinned_->setSelectionModel(view->selectionModel());
    pinned_->setFocusPolicy(Qt::NoFocus);
    pinned_->verticalHeader()->hide();
    pinned_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pinned_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A scroll bar value counts rows or pixels depending on this mode, so copying values between
    // the bars works only while both views use the same one.
    pinned_->setVerticalScrollMode(view->verticalScrollMode());
    pinned_->setSelectionBehavior(view->selectionBehavior());
    pinned_->setSelectionMode(view->selectionMode());
    pinned_->setAlternatingRowColors(view->alternatingRowColors());
    pinned_->setWordWrap(view->wordWrap());
    pinned_->setTextElideMode(view->textElideMode());
    pinned_->setShowGrid(view->showGrid());
    QHeaderView *header = pinned_->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Fixed);
    // The default minimum could widen a narrow column in the copy, which would then no longer
    // match the width _update() reserves for it.
    header->setMinimumSectionSize(1);
    header->setStretchLastSection(false);
    header->setDefaultAlignment(view->horizontalHeader()->defaultAlignment());
    pinned_->setStyleSheet(QStringLiteral("QTableView#pinnedColumns { border: none; border-left: %1px solid #1a3a4a; }")
                               .arg(EDGE));
    pinned_->hide();

    // These two connections feed each other but come to rest, since a scroll bar emits
    // valueChanged only when its value really changes.
    connect(view->verticalScrollBar(), &QScrollBar::valueChanged, pinned_->verticalScrollBar(), &QScrollBar::setValue);
    connect(pinned_->verticalScrollBar(), &QScrollBar::valueChanged, view->verticalScrollBar(), &QScrollBar::setValue);
    // The copy's range is set only once it is laid out; it then takes the view's position.
    connect(pinned_->verticalScrollBar(), &QScrollBar::rangeChanged, this,
            [this] {
                if (_alive())
                    pinned_->verticalScrollBar()->setValue(view_->verticalScrollBar()->value());
            });
    connect(view->verticalHeader(), &QHeaderView::sectionResized, pinned_,
            [this](int row, int, int size) {
                if (_alive())
                    pinned_->setRowHeight(row, size);
            });
    connect(view->horizontalHeader(), &QHeaderView::sectionResized, this, &PinnedColumns::_update);
    connect(view->horizontalHeader(), &QHeaderView::geometriesChanged, this, &PinnedColumns::_update);
    if (QAbstractItemModel *model = view->model()) {
        connect(model, &QAbstractItemModel::modelReset, this, &PinnedColumns::_update);
        connect(model, &QAbstractItemModel::columnsInserted, this, &PinnedColumns::_update);
        connect(model, &QAbstractItemModel::columnsRemoved, this, &PinnedColumns::_update);
        connect(model, &QAbstractItemModel::layoutChanged, this, &PinnedColumns::_update);
    }
    // A click on a pinned cell or heading makes it the view's current cell, and the view would scroll
    // its own copy of that column into sight, sliding the other columns away.
    if (QItemSelectionModel *selection = view->selectionModel()) {
        // Slots run in the order they were connected; the view connected its own to this signal
        // earlier, so it has already scrolled when the held position is put back.
        connect(selection, &QItemSelectionModel::currentChanged, this, [this] {
            if (clicking_ && _alive())
                view_->horizontalScrollBar()->setValue(held_position_);
        });
    }
    view->installEventFilter(this);
    view->viewport()->installEventFilter(this);
    pinned_ports_ = {pinned_->viewport(), pinned_->horizontalHeader()->viewport()};
    for (QObject *port : pinned_ports_)
        port->installEventFilter(this);
}

void PinnedColumns::set_columns(const QList<int> &columns)
{
    columns_ = columns;
    _update();
}

// Only observes: the base implementation returns false, so each event still reaches its target.
// Events from the pinned copy track the mouse button, while those from the view and its viewport
// trigger a new layout.
bool PinnedColumns::eventFilter(QObject *watched, QEvent *event)
{
    if (pinned_ports_.contains(watched)) {
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
            clicking_ = true;
            held_position_ = view_->horizontalScrollBar()->value();
        } else if (event->type() == QEvent::MouseButtonRelease) {
            clicking_ = false;
        }
        return QObject::eventFilter(watched, event);
    }
    if (event->type() == QEvent::Resize || event->type() == QEvent::Show || event->type() == QEvent::LayoutRequest)
        _update();
    return QObject::eventFilter(watched, event);
}

bool PinnedColumns::_alive() const
{
    // The views' headers and scroll bars still signal while ~QWidget hides them; by then
    // the objects are table views no more.
    return qobject_cast<QTableView *>(static_cast<QObject *>(view_))
           && qobject_cast<QTableView *>(static_cast<QObject *>(pinned_.data()));
}

// Can be called at any time and repeatedly, as it derives everything from the current state of the
// view.
void PinnedColumns::_update()
{
    if (!_alive())
        return;
    QHeaderView *header = view_->horizontalHeader();
    const int count = view_->model() ? view_->model()->columnCount() : 0;
    int width = 0;
    for (int column = 0; column < count; ++column) {
        const bool shown = columns_.contains(column) && !view_->isColumnHidden(column);
        // True when the copy's hidden state is the opposite of what is wanted; columns already
        // right are left alone to avoid needless relayouts.
        if (pinned_->isColumnHidden(column) == shown)
            pinned_->setColumnHidden(column, !shown);
        if (!shown)
            continue;
        const int size = header->sectionSize(column);
        if (pinned_->columnWidth(column) != size)
            pinned_->setColumnWidth(column, size);
        width += size;
    }
    const QRect port = view_->viewport()->geometry();
    // Everything fits: the columns are in sight where they are.
    auto *coverable = qobject_cast<CoverableHeader *>(header);
    // A zero width means that no requested column is visible, so there is nothing to pin.
    if (width == 0 || header->length() <= port.width()) {
        pinned_->hide();
        if (coverable)
            coverable->set_covered_from(-1);
        return;
    }
    const QHeaderView *rows = view_->verticalHeader();
    pinned_->verticalHeader()->setMinimumSectionSize(rows->minimumSectionSize());
    pinned_->verticalHeader()->setDefaultSectionSize(rows->defaultSectionSize());
    // Starting at the header's top makes the copy cover the headings too; with a hidden header it
    // starts at the viewport and its own header shrinks to nothing.
    const int top = header->isVisible() ? header->geometry().top() : port.top();
    pinned_->horizontalHeader()->setFixedHeight(header->isVisible() ? header->height() : 0);
    // The copy is a child of the view, so it shares coordinates with the viewport geometry. With a
    // viewport from 40 to 639 and 120 pixels of columns, x is 639 + 1 - 120 - 1 = 519 and the
    // width 121, ending at 639.
    pinned_->setGeometry(port.right() + 1 - width - EDGE, top, width + EDGE, port.bottom() + 1 - top);
    pinned_->verticalScrollBar()->setValue(view_->verticalScrollBar()->value());
    pinned_->show();
    pinned_->raise();
    // Converted to header coordinates, which start at the viewport's left edge: 519 - 40 = 479 in
    // the example above.
    if (coverable)
        coverable->set_covered_from(pinned_->geometry().left() - port.left());
}

} // namespace quellin
