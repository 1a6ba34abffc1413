#pragma once
#include <QStringList>
#include <QtCharts/QChartView>
#include <vector>

class QGraphicsSimpleTextItem;
namespace QtCharts {
class QValueAxis;
}

namespace quellin {

// Mean backfat (left axis) and top-grade share (right axis) per report group. With many
// groups the labels are thinned to every n-th and the chart asks for the width that keeps
// the groups apart (its window scrolls).
class ReportPlotCanvas : public QtCharts::QChartView {
    Q_OBJECT
public:
    explicit ReportPlotCanvas(QWidget *parent = nullptr);

    void clear();
    void plot_summary(const QStringList &labels, const std::vector<double> &mean_backfats,
                      const std::vector<double> &top_shares);
    // The tick label of a group: dates lose their year, other labels stay whole.
    static QString group_label(const QString &label);
    QStringList tick_labels() const;
    // The tick labels drawn (visible), in group order.
    const std::vector<QGraphicsSimpleTextItem *> &ticks() const { return ticks_; }
    const QGraphicsSimpleTextItem *credit() const { return credit_; }

private:
    void _place_texts();

    QGraphicsSimpleTextItem *credit_ = nullptr;
    QGraphicsSimpleTextItem *x_title_ = nullptr;
    // Group labels are drawn here, turned 45 degrees; the axis would elide them.
    std::vector<QGraphicsSimpleTextItem *> ticks_;
    int group_count_ = 0;
    // Made once: axes removed from a chart that is not on screen leave their labels behind.
    QtCharts::QValueAxis *x_ = nullptr;
    QtCharts::QValueAxis *left_ = nullptr;
    QtCharts::QValueAxis *right_ = nullptr;
};

} // namespace quellin
