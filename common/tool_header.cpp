/*
 * Builds the parts that tool windows share: the title row, the outer margins, the watermark and
 * the look of result tables. Table sizes go through _dp, which looks up the DPI of the view's
 * screen and leaves the arithmetic to dp_for_dpi. WatermarkLabel places itself once when built,
 * then again from a filter on its parent's events at each resize.
 */
#include "common/tool_header.h"

#include "common/theme.h"

#include <QBoxLayout>
#include <QEvent>
#include <QHeaderView>
#include <QScreen>
#include <QTableView>
#include <QWindow>
#include <cmath>

namespace quellin {

int dp_for_dpi(int pixels, double dpi)
{
    // At 120 DPI, 6 gives 7.5 and becomes 8, while 10 gives 12.5 and becomes 12.
    return static_cast<int>(std::nearbyint(pixels * dpi / 96.0));
}

int _dp(int pixels, const QWidget *widget)
{
    double dpi = 96.0;
    if (widget) {
        // The handle is null until the window has been created natively, so a size computed before
        // that stays at 96 DPI.
        const QWindow *handle = widget->window()->windowHandle();
        if (handle && handle->screen())
            dpi = handle->screen()->logicalDotsPerInch();
    }
    return dp_for_dpi(pixels, dpi);
}

QLabel *make_tool_title(const QString &title, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::RichText);
    // The label reads its text as HTML, so the title is escaped; otherwise a "<" or "&" in it
    // would be taken as markup.
    label->setText(QStringLiteral("<div style=\"margin:0; font-size:16px; font-weight:700; color:#00d4ff; "
                                  "font-family:Consolas, monospace; letter-spacing:1px;\">%1</div>")
                       .arg(title.toHtmlEscaped()));
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    label->setObjectName(QStringLiteral("toolTitle"));
    return label;
}

QHBoxLayout *make_tool_header(const QString &title, QWidget *parent)
{
    auto *row = new QHBoxLayout;
    row->addWidget(make_tool_title(title, parent));
    row->addStretch();
    return row;
}

void set_tool_margins(QBoxLayout *layout)
{
    layout->setContentsMargins(12, 6, 12, 10);
}

WatermarkLabel::WatermarkLabel(QWidget *parent, int right_margin, int bottom_margin, bool raise_on_move)
    : QLabel(QString::fromUtf8(WATERMARK_TEXT), parent), right_(right_margin), bottom_(bottom_margin),
      raise_(raise_on_move)
{
    setObjectName(QStringLiteral("watermark"));
    setStyleSheet(QStringLiteral("color: rgba(255,255,255,0.1); font-size: 12px; font-family: Consolas, monospace;"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (parent)
        parent->installEventFilter(this);
    place();
}

void WatermarkLabel::place()
{
    QWidget *owner = parentWidget();
    if (!owner)
        return;
    // The label must have its final size before the move, which subtracts it. With a parent of
    // 400x300, a label of 120x16 and margins 12 and 8, it lands at (268, 276).
    adjustSize();
    move(owner->width() - width() - right_, owner->height() - height() - bottom_);
    if (raise_)
        raise();
}

bool WatermarkLabel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    // The resize is only observed here; passing it to the base class lets the parent still handle
    // it.
    return QLabel::eventFilter(watched, event);
}

void tune_result_table(QTableView *view, TableTuning tuning)
{
    view->setWordWrap(false);
    view->setTextElideMode(Qt::ElideNone);
    view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    QHeaderView *header = view->horizontalHeader();
    header->setMinimumSectionSize(_dp(80, view));
    header->setStretchLastSection(false);
    if (tuning == TableTuning::ByBatch) {
        header->setSectionResizeMode(QHeaderView::Interactive);
        return;
    }
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    if (tuning == TableTuning::BoarUsage) {
        // The font's line height plus padding wins over the scaled 24 when the font is large, so
        // that text is not cut off.
        const int row = std::max(_dp(24, view), view->fontMetrics().height() + _dp(6, view));
        view->verticalHeader()->setMinimumSectionSize(row);
        view->verticalHeader()->setDefaultSectionSize(row);
    }
}

} // namespace quellin
