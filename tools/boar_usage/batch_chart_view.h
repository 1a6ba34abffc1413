#pragma once
#include "tools/boar_usage/batch_data.h"

#include <QtCharts/QChartView>
#include <vector>

class QGraphicsSimpleTextItem;

namespace quellin {

// Bar chart of used boars per batch: blue bars below the threshold, red at or above it,
// each bar's value above it and the batch labels turned 45 degrees. With many batches
// the labels are thinned to every n-th, values show only where they fit, and the chart
// asks for the width that keeps bars visible (its window scrolls).
class BatchChartView : public QtCharts::QChartView {
    Q_OBJECT
public:
    static inline const char *BELOW_COLOR = "#6c8ae4";
    static inline const char *ABOVE_COLOR = "#e66";

    explicit BatchChartView(QWidget *parent = nullptr);

    void show_chart(const BatchChart &chart);
    void clear_chart(); // blank, no title
    const BatchChart &current() const { return current_; }
    const std::vector<QGraphicsSimpleTextItem *> &value_labels() const { return value_labels_; }
    const std::vector<QGraphicsSimpleTextItem *> &batch_labels() const { return batch_labels_; }

private:
    void _place_labels();

    BatchChart current_;
    // Bar values, batch labels and the x axis title are drawn here rather than by the
    // axis, which elides turned category labels.
    std::vector<QGraphicsSimpleTextItem *> value_labels_;
    std::vector<QGraphicsSimpleTextItem *> batch_labels_;
    QGraphicsSimpleTextItem *x_title_ = nullptr;
};

// A tick step of 1, 2 or 5 times a power of ten giving at most about eight steps up to `top`.
double nice_tick_step(double top);

} // namespace quellin
