/*
 * Draws one bar per batch with its value above and a slanted label below. Each call of
 * `show_chart` builds a new chart and swaps it for the old one; `_place_labels` then positions the
 * texts, and does so again whenever the plot area changes. The bars in `current_` and the two
 * label lists run parallel by index, so they must be refilled together.
 */
#include "tools/boar_usage/batch_chart_view.h"

#include "common/chart_fit.h"
#include "common/display_text.h"
#include "common/fonts.h"
#include "core/number_format.h"

#include <QFontMetricsF>
#include <QGraphicsLayout>
#include <QGraphicsSimpleTextItem>
#include <QTransform>
#include <QtCharts/QBarCategoryAxis>
#include <QtCharts/QBarSet>
#include <QtCharts/QStackedBarSeries>
#include <QtCharts/QValueAxis>
#include <algorithm>
#include <cmath>

namespace quellin {

using namespace QtCharts;

namespace {

// A negative angle turns counter-clockwise in Qt, so labels rise to the right and end under their
// bar. The height estimate in `show_chart` uses the sine of the same 45 degrees; change both
// together.
constexpr double LABEL_ANGLE = -45.0;
constexpr double LABEL_GAP = 4.0;
constexpr int PLOT_FRAME = 90; // the value axis and margins beside the bars, in pixels

// The parent item owns the text, so deleting a chart deletes its labels too.
QGraphicsSimpleTextItem *text_item(const QString &text, const QFont &font, QGraphicsItem *parent)
{
    auto *item = new QGraphicsSimpleTextItem(text, parent);
    item->setFont(font);
    return item;
}

} // namespace

// Returns the smallest of 1, 2, 5 or 10 times a power of ten that is at least an eighth of `top`.
// For 100 the eighth is 12.5 and the power 10, so 10 is too small and 20 is returned. Up to 8 the
// step is 1, which also keeps zero away from the logarithm.
double nice_tick_step(double top)
{
    if (top <= 8)
        return 1;
    const double raw = top / 8;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double factor : {1.0, 2.0, 5.0, 10.0}) {
        if (factor * power >= raw)
            return factor * power;
    }
    return 10 * power;
}

BatchChartView::BatchChartView(QWidget *parent) : QChartView(parent)
{
    setRenderHint(QPainter::Antialiasing);
    setMinimumSize(300, 200);
    setBackgroundBrush(QColor(QStringLiteral("#0d1117")));
    clear_chart();
}

void BatchChartView::clear_chart()
{
    show_chart(BatchChart{});
}

void BatchChartView::show_chart(const BatchChart &chart)
{
    current_ = chart;
    // These lists don't own their items; the old chart does, until it is deleted at the end.
    value_labels_.clear();
    batch_labels_.clear();
    x_title_ = nullptr;

    auto *figure = new QChart;
    figure->setMargins(QMargins(0, 0, 0, 0));
    figure->layout()->setContentsMargins(0, 0, 0, 0);
    figure->setBackgroundRoundness(0);
    figure->legend()->hide();
    figure->setTitle(chart_text(chart.title));
    figure->setTitleFont(chart_font(11));
    if (chart.bars.empty()) {
        // Nothing to plot: the area keeps the window's dark background, not a white block.
        figure->setBackgroundBrush(QColor(QStringLiteral("#0d1117")));
        figure->setBackgroundPen(QPen(QColor(QStringLiteral("#1a3a4a"))));
        figure->setTitleBrush(QColor(QStringLiteral("#8b949e")));
    }
    if (!chart.bars.empty()) {
        // Two stacked sets give each bar its own colour: every bar lives in exactly one.
        auto *below = new QBarSet(QStringLiteral("below"));
        auto *above = new QBarSet(QStringLiteral("above"));
        below->setColor(QColor(QString::fromLatin1(BELOW_COLOR)));
        above->setColor(QColor(QString::fromLatin1(ABOVE_COLOR)));
        below->setBorderColor(Qt::transparent);
        above->setBorderColor(Qt::transparent);
        QStringList labels;
        double top = 0;
        // Both sets need a value for every bar. The zero in the other set leaves the height of the
        // stack equal to the bar's value.
        for (const BatchChartBar &bar : chart.bars) {
            *below << (bar.at_threshold ? 0.0 : bar.value);
            *above << (bar.at_threshold ? bar.value : 0.0);
            labels << chart_text(bar.label);
            top = std::max(top, bar.value);
        }
        auto *series = new QStackedBarSeries;
        series->append(below);
        series->append(above);
        series->setBarWidth(0.8);
        figure->addSeries(series);

        auto *x_axis = new QBarCategoryAxis;
        x_axis->append(labels);
        // The turned text items made below take the place of the axis labels.
        x_axis->setLabelsVisible(false);
        auto *y_axis = new QValueAxis;
        const double step = nice_tick_step(top);
        // Leaves at least a tenth of headroom, rounded up to a full step: a top of 100 with step
        // 20 gives 110, hence an axis up to 120.
        y_axis->setRange(0, std::ceil(top * 1.1 / step) * step);
        // Dynamic ticks with anchor 0 fall on multiples of the step. The step is a whole number of
        // at least 1, so the integer label format loses nothing.
        y_axis->setTickType(QValueAxis::TicksDynamic);
        y_axis->setTickAnchor(0);
        y_axis->setTickInterval(step);
        y_axis->setLabelFormat(QStringLiteral("%d"));
        y_axis->setTitleText(QStringLiteral("Used Boars"));
        y_axis->setLabelsFont(chart_font(8));
        y_axis->setTitleFont(chart_font(9));
        figure->addAxis(x_axis, Qt::AlignBottom);
        figure->addAxis(y_axis, Qt::AlignLeft);
        // The axes must already belong to the chart before the series can be attached to them.
        series->attachAxis(x_axis);
        series->attachAxis(y_axis);

        const QFont value_font = chart_font(9);
        const QFont label_font = chart_font(8);
        const QFont title_font = chart_font(9);
        double widest = 0;
        for (const BatchChartBar &bar : chart.bars) {
            value_labels_.push_back(text_item(QString::fromStdString(format_shortest(bar.value)), value_font, figure));
            QGraphicsSimpleTextItem *label = text_item(bar.label, label_font, figure);
            label->setRotation(LABEL_ANGLE);
            batch_labels_.push_back(label);
            widest = std::max(widest, label->boundingRect().width());
        }
        x_title_ = text_item(QStringLiteral("Batch (YY-WW)"), title_font, figure);
        // Room below the plot for the turned labels and the axis title.
        const double label_height = (widest + QFontMetricsF(label_font).height()) * std::sin(M_PI / 4);
        // With a widest label of 60, a font height of 16 and a title 16 high, the labels take 76 *
        // 0.707 = 53.7; three gaps of 4 and the title bring the margin to 82 pixels.
        const int bottom = static_cast<int>(std::ceil(LABEL_GAP + label_height + LABEL_GAP
                                                      + x_title_->boundingRect().height() + LABEL_GAP));
        figure->setMargins(QMargins(0, 0, 0, bottom));
        // Resizing moves the bars, and free text items don't follow by themselves.
        connect(figure, &QChart::plotAreaChanged, this, &BatchChartView::_place_labels);
    }
    setMinimumWidth(chart_width_for(static_cast<int>(chart.bars.size()), PLOT_FRAME, 300));
    // `setChart` gives the previous chart back to the caller, so it has to be deleted here, after
    // the view has let go of it.
    QChart *old = this->chart();
    setChart(figure);
    delete old;
    _place_labels();
}

void BatchChartView::_place_labels()
{
    QChart *figure = chart();
    // An empty chart has no text items and a null `x_title_`, so nothing below may run for it.
    if (!figure || figure->series().isEmpty() || current_.bars.empty())
        return;
    QAbstractSeries *series = figure->series().first();
    const QRectF plot = figure->plotArea();
    const QTransform turn = QTransform().rotate(LABEL_ANGLE);
    // Many batches: every n-th label, and values only where they fit above their bars.
    const double slot = plot.width() / static_cast<double>(current_.bars.size());
    // The widest value decides for all, so the values are shown or hidden together.
    double widest_value = 0;
    for (const QGraphicsSimpleTextItem *value : value_labels_)
        widest_value = std::max(widest_value, value->boundingRect().width());
    const bool values_fit = value_labels_fit(slot, widest_value);
    const int stride = turned_label_stride(slot, batch_labels_.front()->boundingRect().height());
    double lowest = plot.bottom();
    for (std::size_t i = 0; i < current_.bars.size(); ++i) {
        const double x = static_cast<double>(i);
        // Categories lie at whole positions from 0, so the bar's index is its x value.
        const QPointF bar_top = figure->mapToPosition(QPointF(x, current_.bars[i].value), series);
        QGraphicsSimpleTextItem *value = value_labels_[i];
        const QRectF value_box = value->boundingRect();
        value->setPos(bar_top.x() - value_box.width() / 2, bar_top.y() - value_box.height());
        value->setVisible(values_fit);

        // The label's right end, at mid height, sits just below its bar.
        QGraphicsSimpleTextItem *label = batch_labels_[i];
        // A stride of 3 shows labels 0, 3, 6 and so on.
        label->setVisible(i % static_cast<std::size_t>(stride) == 0);
        const QRectF box = label->boundingRect();
        const QPointF anchor(bar_top.x(), plot.bottom() + LABEL_GAP);
        // Items turn about their own origin, so this is the offset from the label's position to
        // its right end. For a 40 by 10 box, (40, 5) turns into about (31.8, -24.7); subtracting
        // it puts the origin left of and below the anchor, and the end right on it.
        const QPointF end = turn.map(QPointF(box.width(), box.height() / 2));
        label->setPos(anchor - end);
        // After the turn the left edge hangs lowest. Hidden labels count too, so the title's
        // height doesn't depend on the stride.
        lowest = std::max(lowest, label->mapToParent(label->boundingRect().bottomLeft()).y());
        lowest = std::max(lowest, label->mapToParent(QPointF(0, 0)).y());
    }
    const QRectF title_box = x_title_->boundingRect();
    x_title_->setPos(plot.center().x() - title_box.width() / 2, lowest + LABEL_GAP);
}

} // namespace quellin
