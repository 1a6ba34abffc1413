#pragma once
#include "tools/carcass_grade/grade_sheet.h"

#include <QtCharts/QChartView>
#include <functional>
#include <optional>
#include <vector>

class QGraphicsSimpleTextItem;
namespace QtCharts {
class QValueAxis;
}

namespace quellin {

// One drawn point, in plotting order.
struct PlotPoint {
    double weight = 0.0;
    double backfat = 0.0;
    QString id;
    QString grade;
    QString sex;
};

// Scatter of carcass weight against backfat with the grade regions of a carcass type.
class GradePlotCanvas : public QtCharts::QChartView {
    Q_OBJECT
public:
    enum class NavMode { None, Pan, Zoom };

    explicit GradePlotCanvas(QWidget *parent = nullptr);

    void clear_axes();
    void draw_grade_boxes(const QString &carcass_type);
    void plot_points(const std::vector<PigRecord> &records, const QStringList &grades, const QStringList &ids,
                     const QStringList &sexes);
    const std::vector<PlotPoint> &points() const { return points_; }
    void set_point_clicked(std::function<void(const PlotPoint &)> callback) { on_click_ = std::move(callback); }

    // Navigation: pan and zoom modes, the fitted view and the picture of the plot.
    void set_nav_mode(NavMode mode);
    NavMode nav_mode() const { return mode_; }
    void home();
    void save_image();

    // The nearest drawn point within 10 pixels of a view position, if any.
    std::optional<int> point_near(const QPointF &view_pos) const;
    QPointF view_position(double weight, double backfat) const;
    // Scrolling: steps > 0 zoom in (×0.9 per step), < 0 out (×1.1) about the position.
    void zoom_at(const QPointF &view_pos, int steps);
    std::pair<double, double> x_range() const;
    std::pair<double, double> y_range() const;

    const QGraphicsSimpleTextItem *credit() const { return credit_; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void _attach(QtCharts::QAbstractSeries *series);
    void _fit_view();
    void _place_credit();
    QRectF _plot_rect() const; // plot area in view coordinates

    QtCharts::QValueAxis *x_axis_ = nullptr;
    QtCharts::QValueAxis *y_axis_ = nullptr;
    QGraphicsSimpleTextItem *credit_ = nullptr;
    std::vector<PlotPoint> points_;
    std::function<void(const PlotPoint &)> on_click_;
    NavMode mode_ = NavMode::None;
    std::optional<QPoint> pan_from_;
    QRectF home_; // x: left..right, y: top..bottom as min..max
    QString box_type_;
};

} // namespace quellin
