/*
 * Draws carcasses as points of weight against backfat over the rectangles of the grade regions,
 * and lets the user zoom, pan, pick a point and save the picture. clear_axes empties the plot;
 * draw_grade_boxes and plot_points add to what is there, and each refits the axes. points_ keeps
 * the drawn values, and both fitting and picking work from it rather than from the chart's series.
 * The mouse handlers choose by navigation mode between panning, picking and the base class's
 * rubber band.
 */
#include "tools/carcass_grade/grade_plot_canvas.h"

#include "common/display_text.h"
#include "common/file_dialogs.h"
#include "common/fonts.h"
#include "common/message_boxes.h"
#include "common/theme.h"
#include "core/atomic_file.h"
#include "tools/carcass_grade/grading.h"

#include <QBuffer>
#include <QGraphicsLayout>
#include <QGraphicsSimpleTextItem>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <QtCharts/QLegend>
#include <QtCharts/QLegendMarker>
#include <QtCharts/QLineSeries>
#include <QtCharts/QScatterSeries>
#include <QtCharts/QValueAxis>
#include <algorithm>
#include <cmath>

namespace quellin {

using namespace QtCharts;

namespace {

constexpr qreal MARKER_SIZE = 9.0;
// The square of 10 pixels; distances are compared squared, which spares a root for each point.
constexpr double PICK_RADIUS_SQ = 100.0;

// A marker drawn into an image, for shapes the scatter series lacks.
QImage marker_image(const QColor &color, bool diamond)
{
    // With a marker size of 9 the diamond's centre line is at 4.5 and its corners lie at 0.5 and
    // 8.5, half a pixel inside the image so that smoothing does not cut them off.
    const int size = int(MARKER_SIZE);
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    if (diamond) {
        const qreal h = size / 2.0;
        const QPointF pts[4] = {{h, 0.5}, {size - 0.5, h}, {h, size - 0.5}, {0.5, h}};
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPolygon(pts, 4);
    } else {
        p.setPen(QPen(color, 2.0));
        p.drawLine(QPointF(1, 1), QPointF(size - 1, size - 1));
        p.drawLine(QPointF(1, size - 1), QPointF(size - 1, 1));
    }
    return image;
}

// 1+ is a red circle, 1 a blue square, 2 a grey cross, and whatever grade is left a black diamond.
// The caller must attach the series to the chart, which then owns it.
QScatterSeries *grade_series(const QString &grade)
{
    auto *s = new QScatterSeries;
    s->setName(chart_text(grade));
    s->setMarkerSize(MARKER_SIZE);
    QColor color(Qt::black);
    if (grade == GRADE_1PLUS)
        color = QColor(QStringLiteral("#d62728"));
    else if (grade == GRADE_1)
        color = QColor(QStringLiteral("#1f77b4"));
    else if (grade == GRADE_2)
        color = QColor(QStringLiteral("#7f7f7f"));
    // Slightly see-through, so that points lying on each other can still be told apart.
    color.setAlphaF(0.8);
    if (grade == GRADE_1PLUS || grade == GRADE_1) {
        s->setMarkerShape(grade == GRADE_1PLUS ? QScatterSeries::MarkerShapeCircle
                                               : QScatterSeries::MarkerShapeRectangle);
        s->setColor(color);
        s->setBorderColor(color);
    } else {
        s->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
        // The square shape serves as a frame for the image brush, and the transparent pen keeps
        // its outline from showing around the cross or diamond.
        s->setBrush(QBrush(marker_image(color, grade != GRADE_2)));
        s->setPen(QPen(Qt::transparent));
    }
    return s;
}

QLineSeries *box_series(const GradeBox &box, const QString &name, qreal width, Qt::PenStyle style)
{
    auto *s = new QLineSeries;
    s->setName(name);
    // The first corner is repeated as a fifth point, because a line series does not close itself.
    s->append({{box.w_min, box.b_min}, {box.w_max, box.b_min}, {box.w_max, box.b_max},
               {box.w_min, box.b_max}, {box.w_min, box.b_min}});
    QPen pen(QColor(Qt::black), width, style);
    s->setPen(pen);
    return s;
}

// Ticks at round steps inside whatever range the view shows.
void set_round_ticks(QValueAxis *axis)
{
    const double span = axis->max() - axis->min();
    // Written as a negation so that a NaN span is turned away too, along with zero and negative
    // ones; the logarithm below needs a positive number.
    if (!(span > 0))
        return;
    // Aims at about six intervals and rounds the step up. A span of 10 gives raw 1.67 and power 1,
    // so factor 2 is the first that reaches it and the step is 2. A span of 44 gives raw 7.33,
    // which no factor reaches, so the step stays at 10.
    const double raw = span / 6.0;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    double step = 10 * power;
    for (const double factor : {1.0, 2.0, 2.5, 5.0}) {
        if (factor * power >= raw) {
            step = factor * power;
            break;
        }
    }
    axis->setTickType(QValueAxis::TicksDynamic);
    // Anchored at zero, ticks fall on multiples of the step and not on the uneven lower end of a
    // panned or zoomed range.
    axis->setTickAnchor(0.0);
    axis->setTickInterval(step);
}

std::pair<double, double> padded(double lo, double hi)
{
    // Five percent on each side but at least 1, so equal values still give a range with width: 60
    // to 100 becomes 58 to 102, and 20 to 20 becomes 19 to 21.
    const double pad = std::max(1.0, (hi - lo) * 0.05);
    return {lo - pad, hi + pad};
}

} // namespace

GradePlotCanvas::GradePlotCanvas(QWidget *parent) : QChartView(new QChart, parent)
{
    setRenderHint(QPainter::Antialiasing);
    setMinimumSize(300, 90); // low enough for the 3:2 split with the table at the window's size
    chart()->setFont(chart_font());
    chart()->legend()->setFont(chart_font(8));
    chart()->legend()->setAlignment(Qt::AlignRight);
    // Each key drawn as its series is: dashed or solid box line, circle, square, cross.
    chart()->legend()->setMarkerShape(QLegend::MarkerShapeFromSeries);
    chart()->setMargins(QMargins(2, 2, 2, 2));
    chart()->layout()->setContentsMargins(0, 0, 0, 0);
    chart()->setBackgroundRoundness(0);
    x_axis_ = new QValueAxis;
    y_axis_ = new QValueAxis;
    for (QValueAxis *axis : {x_axis_, y_axis_}) {
        axis->setLabelsFont(chart_font(8));
        axis->setTitleFont(chart_font(9));
        QPen grid(QColor(0, 0, 0, 77), 1.0, Qt::DashLine);
        axis->setGridLinePen(grid);
        axis->setLabelFormat(QStringLiteral("%g"));
    }
    x_axis_->setTitleText(QStringLiteral("도체중 (kg)"));
    y_axis_->setTitleText(QStringLiteral("등지방 (mm)"));
    // The chart takes ownership of both axes, and they stay in it when the series are removed.
    chart()->addAxis(x_axis_, Qt::AlignBottom);
    chart()->addAxis(y_axis_, Qt::AlignLeft);
    // A child item of the chart, which therefore deletes it; the Z value keeps it above the
    // chart's other contents.
    credit_ = new QGraphicsSimpleTextItem(QString::fromUtf8(WATERMARK_TEXT), chart());
    credit_->setFont(chart_font(8));
    credit_->setBrush(QColor(128, 128, 128));
    credit_->setOpacity(0.4);
    credit_->setZValue(10);
    connect(chart(), &QChart::plotAreaChanged, this, [this] { _place_credit(); });
    // Every range change, whether from fitting, zooming, panning or the rubber band, comes through
    // this signal, so no caller has to set ticks itself.
    for (QValueAxis *axis : {x_axis_, y_axis_})
        connect(axis, &QValueAxis::rangeChanged, this, [axis] { set_round_ticks(axis); });
    // Must come last: it sets the first ranges, which triggers the tick connection above, and it
    // places the credit item, which has to exist by then.
    clear_axes();
}

void GradePlotCanvas::clear_axes()
{
    // Deletes the series as well as removing them, so no pointer to one may be kept beyond this
    // call.
    chart()->removeAllSeries();
    points_.clear();
    box_type_.clear();
    x_axis_->setRange(0, 1);
    y_axis_->setRange(0, 1);
    home_ = QRectF(QPointF(0, 0), QPointF(1, 1));
    _place_credit();
}

void GradePlotCanvas::_attach(QAbstractSeries *series)
{
    // The series has to be in the chart before an axis can be attached to it.
    chart()->addSeries(series);
    series->attachAxis(x_axis_);
    series->attachAxis(y_axis_);
}

void GradePlotCanvas::draw_grade_boxes(const QString &carcass_type)
{
    // Remembered so that _fit_view can frame the region while there are no points.
    box_type_ = carcass_type;
    _attach(box_series(top_grade_box(carcass_type), QStringLiteral("1등급 이상(1+,1) 영역"), 2.0, Qt::SolidLine));
    _attach(box_series(plus_grade_box(carcass_type), QStringLiteral("1+ 영역"), 1.5, Qt::DashLine));
    _fit_view();
}

// Makes one series per grade, so each grade has its own legend entry. points_ therefore runs grade
// by grade and not in record order: grades 1, 2, 1 are stored as records 0, 2, 1. An index from
// point_near is valid for points_ only.
void GradePlotCanvas::plot_points(const std::vector<PigRecord> &records, const QStringList &grades,
                                  const QStringList &ids, const QStringList &sexes)
{
    QStringList order; // grades by first appearance
    for (const QString &g : grades) {
        if (!order.contains(g))
            order << g;
    }
    for (const QString &g : order) {
        QScatterSeries *series = grade_series(g);
        // Stops at the shorter of the two lists; a missing id or sex becomes an empty text through
        // value().
        for (int i = 0; i < grades.size() && std::size_t(i) < records.size(); ++i) {
            if (grades[i] != g)
                continue;
            const PigRecord &r = records[std::size_t(i)];
            series->append(r.carcass_weight, r.backfat);
            points_.push_back({r.carcass_weight, r.backfat, ids.value(i), g, sexes.value(i)});
        }
        _attach(series);
    }
    _fit_view();
}

void GradePlotCanvas::_fit_view()
{
    double x0, x1, y0, y1;
    // Points take precedence over the region, so a box may reach beyond the fitted view. With
    // neither, the ranges stay as they are.
    if (!points_.empty()) {
        x0 = x1 = points_.front().weight;
        y0 = y1 = points_.front().backfat;
        for (const PlotPoint &p : points_) {
            x0 = std::min(x0, p.weight);
            x1 = std::max(x1, p.weight);
            y0 = std::min(y0, p.backfat);
            y1 = std::max(y1, p.backfat);
        }
    } else if (!box_type_.isEmpty()) {
        const GradeBox box = top_grade_box(box_type_);
        x0 = box.w_min, x1 = box.w_max, y0 = box.b_min, y1 = box.b_max;
    } else {
        return;
    }
    const auto [xl, xh] = padded(x0, x1);
    const auto [yl, yh] = padded(y0, y1);
    // Kept as the view that home() returns to after zooming and panning.
    home_ = QRectF(QPointF(xl, yl), QPointF(xh, yh));
    home();
}

void GradePlotCanvas::home()
{
    x_axis_->setRange(home_.left(), home_.right());
    y_axis_->setRange(home_.top(), home_.bottom());
    _place_credit();
}

std::pair<double, double> GradePlotCanvas::x_range() const
{
    return {x_axis_->min(), x_axis_->max()};
}

std::pair<double, double> GradePlotCanvas::y_range() const
{
    return {y_axis_->min(), y_axis_->max()};
}

QRectF GradePlotCanvas::_plot_rect() const
{
    const QRectF area = chart()->plotArea();
    // The plot area is in chart coordinates, while mouse events are in view coordinates; the way
    // from one to the other leads through the scene.
    return QRectF(mapFromScene(chart()->mapToScene(area.topLeft())),
                  mapFromScene(chart()->mapToScene(area.bottomRight())));
}

QPointF GradePlotCanvas::view_position(double weight, double backfat) const
{
    const QRectF r = _plot_rect();
    const double fx = (weight - x_axis_->min()) / (x_axis_->max() - x_axis_->min());
    const double fy = (backfat - y_axis_->min()) / (y_axis_->max() - y_axis_->min());
    // View y grows downwards and backfat upwards, so the height is measured from the bottom edge.
    return {r.left() + fx * r.width(), r.bottom() - fy * r.height()};
}

// Measures on screen, not in kg and mm, so the reach stays the same at every zoom. The result is
// an index into points_; of two equally near points the one drawn first wins, as only a smaller
// distance replaces it.
std::optional<int> GradePlotCanvas::point_near(const QPointF &view_pos) const
{
    std::optional<int> best;
    double best_d = 0.0;
    for (std::size_t i = 0; i < points_.size(); ++i) {
        const QPointF p = view_position(points_[i].weight, points_[i].backfat);
        const double d = (p.x() - view_pos.x()) * (p.x() - view_pos.x()) + (p.y() - view_pos.y()) * (p.y() - view_pos.y());
        if (!best || d < best_d) {
            best = int(i);
            best_d = d;
        }
    }
    if (best && best_d <= PICK_RADIUS_SQ)
        return best;
    return std::nullopt;
}

void GradePlotCanvas::zoom_at(const QPointF &view_pos, int steps)
{
    if (steps == 0)
        return;
    const double factor = steps > 0 ? 0.9 : 1.1;
    const QRectF r = _plot_rect();
    auto scale = [factor](QValueAxis *axis, double frac) {
        const double lo = axis->min(), hi = axis->max();
        if (hi == lo)
            frac = 0.5;
        // The value under the pointer keeps its place. With 60 to 100 and the pointer a quarter of
        // the way along, at is 70; zooming in makes the width 36 and the range 61 to 97, where 70
        // is again a quarter of the way.
        const double at = lo + frac * (hi - lo);
        const double width = (hi - lo) * factor;
        axis->setRange(at - frac * width, at + (1 - frac) * width);
    };
    scale(x_axis_, r.width() > 0 ? (view_pos.x() - r.left()) / r.width() : 0.5);
    scale(y_axis_, r.height() > 0 ? (r.bottom() - view_pos.y()) / r.height() : 0.5);
    _place_credit();
}

void GradePlotCanvas::set_nav_mode(NavMode mode)
{
    mode_ = mode;
    // The base class does the zooming by rectangle itself, which is why mousePressEvent hands it
    // the presses in Zoom mode.
    setRubberBand(mode == NavMode::Zoom ? QChartView::RectangleRubberBand : QChartView::NoRubberBand);
    setCursor(mode == NavMode::Pan ? Qt::OpenHandCursor : Qt::ArrowCursor);
}

void GradePlotCanvas::save_image()
{
    const FileDialogAnswer answer = get_save_file_name(this, QStringLiteral("Save the figure"),
                                                       QStringLiteral("grade_plot.png"),
                                                       QStringLiteral("PNG Files (*.png)"));
    if (answer.path.isEmpty())
        return;
    // The picture is encoded in memory first, so the file is written in one go from finished
    // bytes.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    grab().save(&buffer, "PNG");
    try {
        save_file_atomic(with_suffix(answer.path, QStringLiteral(".png")), bytes);
    } catch (const FileError &e) {
        show_critical(this, QStringLiteral("그림 저장 실패:\n") + QString::fromUtf8(e.what()), QStringLiteral("오류"));
    }
}

void GradePlotCanvas::mousePressEvent(QMouseEvent *event)
{
    // No base call here: starting position and scrolling are handled entirely by this class while
    // a pan lasts.
    if (mode_ == NavMode::Pan && event->button() == Qt::LeftButton) {
        pan_from_ = event->pos();
        return;
    }
    if (mode_ == NavMode::None && event->button() == Qt::LeftButton && _plot_rect().contains(event->localPos())) {
        // The press is used up even when no point is near or no callback is set.
        if (const auto index = point_near(event->localPos()); index && on_click_)
            on_click_(points_[std::size_t(*index)]);
        return;
    }
    QChartView::mousePressEvent(event);
}

void GradePlotCanvas::mouseMoveEvent(QMouseEvent *event)
{
    if (pan_from_) {
        const QPoint delta = event->pos() - *pan_from_;
        // Scrolling moves the view, so x is negated to make the contents follow the pointer: a
        // drag 10 pixels right scrolls by -10. For y the opposite directions of screen and axis
        // already cancel out.
        chart()->scroll(-delta.x(), delta.y());
        // Moves the start along, since each step scrolls only by the distance since the last
        // event.
        pan_from_ = event->pos();
        _place_credit();
        return;
    }
    QChartView::mouseMoveEvent(event);
}

void GradePlotCanvas::mouseReleaseEvent(QMouseEvent *event)
{
    if (pan_from_) {
        pan_from_.reset();
        return;
    }
    // The base class applies the rubber band's zoom here, so the credit is placed after it.
    QChartView::mouseReleaseEvent(event);
    _place_credit();
}

void GradePlotCanvas::wheelEvent(QWheelEvent *event)
{
    const QPointF pos = event->position();
    if (!_plot_rect().contains(pos) || event->angleDelta().y() == 0) {
        // Leaves the event to the parent, so a surrounding scroll area can still use it.
        event->ignore();
        return;
    }
    zoom_at(pos, event->angleDelta().y() > 0 ? 1 : -1);
    event->accept();
}

void GradePlotCanvas::_place_credit()
{
    // In the chart's lower right corner, below the plot: inside it, it sat among the points.
    const QSizeF whole = chart()->size();
    const QRectF text = credit_->boundingRect();
    credit_->setPos(whole.width() - text.width() - 4, whole.height() - text.height() - 2);
}

} // namespace quellin
