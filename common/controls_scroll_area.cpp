/*
 * Wraps a column of controls in a frameless, see-through scroll area that scrolls only vertically.
 */
#include "common/controls_scroll_area.h"

#include <QScrollBar>

namespace quellin {

ControlsScrollArea::ControlsScrollArea(QWidget *controls, QWidget *parent) : QScrollArea(parent)
{
    setObjectName(QStringLiteral("controlsScrollArea"));
    setWidget(controls);
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The selector names this object, so the style does not spread to scroll areas inside the
    // controls.
    setStyleSheet(QStringLiteral("QScrollArea#controlsScrollArea { background: transparent; }"));
    viewport()->setAutoFillBackground(false);
    // Must follow setWidget, which turns this fill on.
    controls->setAutoFillBackground(false);
}

QSize ControlsScrollArea::minimumSizeHint() const
{
    QSize hint = QScrollArea::minimumSizeHint();
    // The scroll bar's width is always counted, so its appearance cannot cover the controls while
    // horizontal scrolling is off.
    if (const QWidget *controls = widget())
        hint.setWidth(controls->minimumSizeHint().width() + verticalScrollBar()->sizeHint().width() + 2 * frameWidth());
    return hint;
}

} // namespace quellin
