/*
 * Draws two lines over the same groups on one chart, each against its own value axis, with
 * hand-placed texts around the plot. The constructor makes the axes and the fixed texts once;
 * plot_summary then replaces the series and tick labels and rescales the axes. _place_texts
 * derives the text positions from the plot area, and runs after each plot and whenever the chart
 * reports a new plot area. Groups sit at x = 0, 1, 2 and so on, a numbering that the series, the
 * tick labels and group_count_ have to share.
 */
#include "tools/carcass_grade/report_plot_canvas.h"

#include "common/chart_fit.h"
#include "common/fonts.h"
#include "common/theme.h"

#include <QGraphicsLayout>
#include <QGraphicsSimpleTextItem>
#include <QtCharts/QLegendMarker>
#include <QtCharts/QLineSeries>
#include <QtCharts/QScatterSeries>
#include <QtCharts/QValueAxis>
#include <algorithm>

namespace quellin {

using namespace QtCharts;

namespace {

const QColor BACKFAT_COLOR(QStringLiteral("#1f77b4"));
const QColor SHARE_COLOR(QStringLiteral("#ff7f0e"));
const QPen GRID_PEN(QColor(0, 0, 0, 77), 1.0, Qt::DashLine);
constexpr int LABEL_ROOM = 50; // below the plot for the turned labels and the title
constexpr int PLOT_FRAME = 260; // both value axes and the legend beside the plot, in pixels

// The axis has no owner until addAxis hands it to the chart.
QValueAxis *value_axis()
{
    auto *axis = new QValueAxis;
    axis->setTitleFont(chart_font(9));
    axis->setLabelsFont(chart_font(8));
    axis->setLabelFormat(QStringLiteral("%g"));
    axis->setGridLinePen(GRID_PEN);
    return axis;
}

void set_title(QValueAxis *axis, const QString &title, const QColor &color)
{
    axis->setTitleText(title);
    axis->setLabelsColor(color);
    axis->setTitleBrush(color);
}

// Needs at least one value, since both iterators are dereferenced; plot_summary returns early when
// there are no groups. The padding is a tenth of the spread but at least 1, so equal values still
// get a range: 20 alone gives 19 to 21, and 20 with 40 gives 18 to 42, before applyNiceNumbers
// rounds the ends.
void fit(QValueAxis *axis, const std::vector<double> &values)
{
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    const double pad = std::max(1.0, (*hi - *lo) * 0.1);
    axis->setRange(std::max(0.0, *lo - pad), *hi + pad);
    axis->applyNiceNumbers();
}

// Copies the points the line holds at this moment, so the line must be filled first.
QXYSeries *with_markers(QXYSeries *line, const QColor &color, QScatterSeries::MarkerShape shape)
{
    auto *marks = new QScatterSeries;
    marks->setMarkerShape(shape);
    marks->setMarkerSize(7);
    marks->setColor(color);
    marks->setBorderColor(color);
    marks->append(line->points());
    return marks;
}

} // namespace

ReportPlotCanvas::ReportPlotCanvas(QWidget *parent) : QChartView(new QChart, parent)
{
    setRenderHint(QPainter::Antialiasing);
    setMinimumSize(300, 120); // low enough for the 3:2 split with the table at the window's size
    chart()->setFont(chart_font());
    chart()->legend()->setFont(chart_font(8));
    chart()->legend()->setAlignment(Qt::AlignRight);
    chart()->setMargins(QMargins(2, 2, 2, LABEL_ROOM));
    chart()->layout()->setContentsMargins(0, 0, 0, 0);
    chart()->setBackgroundRoundness(0);
    credit_ = new QGraphicsSimpleTextItem(QString::fromUtf8(WATERMARK_TEXT), chart());
    credit_->setFont(chart_font(8));
    credit_->setBrush(QColor(128, 128, 128));
    credit_->setOpacity(0.4);
    credit_->setZValue(10);
    x_title_ = new QGraphicsSimpleTextItem(QStringLiteral("도축일자/연도"), chart());
    x_title_->setFont(chart_font(9));
    x_ = new QValueAxis;
    x_->setLabelsVisible(false);
    x_->setGridLinePen(GRID_PEN);
    // Dynamic ticks anchored at 0 with a step of 1 put one grid line on each group's index,
    // however wide the range is.
    x_->setTickType(QValueAxis::TicksDynamic);
    x_->setTickAnchor(0);
    x_->setTickInterval(1);
    left_ = value_axis();
    right_ = value_axis();
    // The two value axes have different scales, so a second set of horizontal grid lines would not
    // line up with the first.
    right_->setGridLineVisible(false);
    chart()->addAxis(x_, Qt::AlignBottom);
    chart()->addAxis(left_, Qt::AlignLeft);
    chart()->addAxis(right_, Qt::AlignRight);
    // The plot area also moves when axis labels or the legend change size, not only when the
    // window does.
    connect(chart(), &QChart::plotAreaChanged, this, [this] { _place_texts(); });
    // Has to come last: it goes through plot_summary and _place_texts, which use the axes and both
    // text items.
    clear();
}

QString ReportPlotCanvas::group_label(const QString &label)
{
    // "2024-07-15" becomes "07-15"; "2024" is too short to be cut.
    return label.size() >= 10 ? label.mid(5) : label;
}

QStringList ReportPlotCanvas::tick_labels() const
{
    QStringList out;
    for (const QGraphicsSimpleTextItem *item : ticks_)
        out << item->text();
    return out;
}

void ReportPlotCanvas::clear()
{
    plot_summary({}, {}, {});
}

void ReportPlotCanvas::plot_summary(const QStringList &labels, const std::vector<double> &mean_backfats,
                                    const std::vector<double> &top_shares)
{
    // Deletes the series but leaves the axes on the chart, ready for the new ones.
    chart()->removeAllSeries();
    for (QGraphicsSimpleTextItem *item : ticks_)
        delete item;
    // Emptied along with the deletion, before the width change below can resize the chart and
    // bring _place_texts to the deleted items.
    ticks_.clear();
    group_count_ = int(labels.size());
    setMinimumWidth(chart_width_for(group_count_, PLOT_FRAME, 300));

    QValueAxis *x = x_, *left = left_, *right = right_;
    // Half a unit on either side gives each group a slot of equal width: three groups span -0.5 to
    // 2.5. _place_texts relies on this to find the slot centres.
    x->setRange(-0.5, std::max(0, group_count_ - 1) + 0.5);
    // Without groups only an untitled frame from 0 to 1 remains, and fit is not reached.
    if (labels.isEmpty()) {
        set_title(left, QString(), Qt::black);
        left->setRange(0, 1);
        right->hide();
        chart()->legend()->hide();
        _place_texts();
        return;
    }
    set_title(left, QStringLiteral("등지방 (mm)"), BACKFAT_COLOR);
    set_title(right, QStringLiteral("1등급 이상 비율(%)"), SHARE_COLOR);
    right->show();

    auto *backfat = new QLineSeries;
    backfat->setName(QStringLiteral("평균 등지방(mm)"));
    backfat->setPen(QPen(BACKFAT_COLOR, 2.0));
    auto *share = new QLineSeries;
    share->setName(QStringLiteral("1등급 이상 비율(%)"));
    share->setPen(QPen(SHARE_COLOR, 2.0, Qt::DashLine));
    // Both value vectors need an entry for each label; they are indexed without a check.
    for (int i = 0; i < group_count_; ++i) {
        backfat->append(i, mean_backfats[std::size_t(i)]);
        share->append(i, top_shares[std::size_t(i)]);
        auto *tick = new QGraphicsSimpleTextItem(group_label(labels[i]), chart());
        tick->setFont(chart_font(8));
        tick->setRotation(-45);
        ticks_.push_back(tick);
    }
    // Markers ride on scatter series of their own, left out of the legend.
    QXYSeries *backfat_marks = with_markers(backfat, BACKFAT_COLOR, QScatterSeries::MarkerShapeCircle);
    QXYSeries *share_marks = with_markers(share, SHARE_COLOR, QScatterSeries::MarkerShapeRectangle);
    for (QXYSeries *series : {static_cast<QXYSeries *>(backfat), backfat_marks, static_cast<QXYSeries *>(share),
                              share_marks}) {
        // The series must belong to the chart before an axis can be attached. Each marker series
        // follows its line and so is drawn over it.
        chart()->addSeries(series);
        series->attachAxis(x);
        series->attachAxis(series == backfat || series == backfat_marks ? left : right);
    }
    // Legend markers exist only once their series has been added, hence a second loop.
    for (QXYSeries *marks : {backfat_marks, share_marks}) {
        for (QLegendMarker *marker : chart()->legend()->markers(marks))
            marker->setVisible(false);
    }
    fit(left, mean_backfats);
    fit(right, top_shares);
    chart()->legend()->show();
    _place_texts();
}

void ReportPlotCanvas::_place_texts()
{
    const QRectF area = chart()->plotArea();
    const QRectF credit = credit_->boundingRect();
    // In the chart's lower right corner, below the plot: inside it, it sat on the lines.
    const QSizeF whole = chart()->size();
    credit_->setPos(whole.width() - credit.width() - 4, whole.height() - credit.height() - 2);
    // Width of one group's slot: 600 pixels for three groups gives 200, with centres at 100, 300
    // and 500 from the left edge, matching the range of the x axis.
    const double step = group_count_ > 0 ? area.width() / group_count_ : 0.0;
    // Many groups: every n-th label, so that the turned labels never touch.
    const int stride = ticks_.empty() ? 1 : turned_label_stride(step, ticks_.front()->boundingRect().height());
    double lowest = area.bottom();
    for (std::size_t i = 0; i < ticks_.size(); ++i) {
        // Right-aligned: the label's end sits under its group, the text running down-left.
        QGraphicsSimpleTextItem *tick = ticks_[i];
        tick->setVisible(i % static_cast<std::size_t>(stride) == 0);
        const QRectF r = tick->boundingRect();
        const double cx = area.left() + step * (double(i) + 0.5);
        // Sine and cosine of 45 degrees. The label turns about its top left corner and runs up to
        // the right, so a label 100 pixels wide starts about 71 pixels left of and below the point
        // where it ends.
        const double k = 0.70710678;
        tick->setPos(cx - r.width() * k, area.bottom() + 4 + r.width() * k);
        // Moves the label back by half its height, across the text's direction, so that its middle
        // line and not its top edge points at the group.
        tick->setPos(tick->pos() - QPointF(r.height() * k / 2, r.height() * k / 2));
        lowest = std::max(lowest, area.bottom() + 4 + r.width() * k + r.height() * k);
    }
    // The cap keeps long labels from pushing the title out of the bottom margin: the title starts
    // between 6 and 32 pixels below the plot, even if it then overlaps the label ends.
    lowest = std::min(lowest, area.bottom() + LABEL_ROOM - 16);
    const QRectF title = x_title_->boundingRect();
    x_title_->setPos(area.center().x() - title.width() / 2, std::max(lowest, area.bottom() + 8) - 2);
}

} // namespace quellin
