#include "tools/carcass_grade/report_plot_canvas.h"

#include "common/fonts.h"
#include "common/theme.h"

#include <QGraphicsSimpleTextItem>
#include <QtCharts/QBarCategoryAxis>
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

QValueAxis *value_axis(const QString &title, const QColor &color)
{
    auto *axis = new QValueAxis;
    axis->setTitleText(title);
    axis->setTitleFont(chart_font(9));
    axis->setLabelsFont(chart_font(8));
    axis->setLabelsColor(color);
    axis->setTitleBrush(color);
    axis->setLabelFormat(QStringLiteral("%g"));
    axis->setGridLinePen(QPen(QColor(0, 0, 0, 77), 1.0, Qt::DashLine));
    return axis;
}

void fit(QValueAxis *axis, const std::vector<double> &values)
{
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    const double pad = std::max(1.0, (*hi - *lo) * 0.1);
    axis->setRange(std::max(0.0, *lo - pad), *hi + pad);
    axis->applyNiceNumbers();
}

} // namespace

ReportPlotCanvas::ReportPlotCanvas(QWidget *parent) : QChartView(new QChart, parent)
{
    setRenderHint(QPainter::Antialiasing);
    setMinimumSize(300, 200);
    chart()->setFont(chart_font());
    chart()->legend()->setFont(chart_font(8));
    chart()->legend()->setAlignment(Qt::AlignTop);
    chart()->setMargins(QMargins(4, 4, 4, 4));
    credit_ = new QGraphicsSimpleTextItem(QString::fromUtf8(WATERMARK_TEXT), chart());
    credit_->setFont(chart_font(8));
    credit_->setBrush(QColor(128, 128, 128));
    credit_->setOpacity(0.4);
    credit_->setZValue(10);
    connect(chart(), &QChart::plotAreaChanged, this, [this] { _place_credit(); });
    clear();
}

QString ReportPlotCanvas::group_label(const QString &label)
{
    return label.size() >= 10 ? label.mid(5) : label;
}

void ReportPlotCanvas::clear()
{
    plot_summary({}, {}, {});
}

void ReportPlotCanvas::plot_summary(const QStringList &labels, const std::vector<double> &mean_backfats,
                                    const std::vector<double> &top_shares)
{
    chart()->removeAllSeries();
    for (QAbstractAxis *axis : chart()->axes())
        chart()->removeAxis(axis), delete axis;
    auto *x = new QBarCategoryAxis;
    x->setTitleText(QStringLiteral("도축일자/연도"));
    x->setTitleFont(chart_font(9));
    x->setLabelsFont(chart_font(8));
    x->setGridLinePen(QPen(QColor(0, 0, 0, 77), 1.0, Qt::DashLine));
    chart()->addAxis(x, Qt::AlignBottom);
    if (labels.isEmpty()) {
        auto *y = value_axis(QString(), Qt::black);
        chart()->addAxis(y, Qt::AlignLeft);
        y->setRange(0, 1);
        chart()->legend()->hide();
        _place_credit();
        return;
    }
    QStringList ticks;
    for (const QString &label : labels)
        ticks << group_label(label);
    x->append(ticks);
    x->setLabelsAngle(-45);
    auto *left = value_axis(QStringLiteral("등지방 (mm)"), BACKFAT_COLOR);
    auto *right = value_axis(QStringLiteral("1등급 이상 비율(%)"), SHARE_COLOR);
    right->setGridLineVisible(false);
    chart()->addAxis(left, Qt::AlignLeft);
    chart()->addAxis(right, Qt::AlignRight);

    auto *backfat = new QLineSeries;
    backfat->setName(QStringLiteral("평균 등지방(mm)"));
    backfat->setPen(QPen(BACKFAT_COLOR, 2.0));
    auto *share = new QLineSeries;
    share->setName(QStringLiteral("1등급 이상 비율(%)"));
    share->setPen(QPen(SHARE_COLOR, 2.0, Qt::DashLine));
    // Markers ride on scatter series of their own, left out of the legend.
    auto *backfat_marks = new QScatterSeries;
    backfat_marks->setMarkerShape(QScatterSeries::MarkerShapeCircle);
    auto *share_marks = new QScatterSeries;
    share_marks->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
    for (auto [marks, color] : {std::pair{backfat_marks, BACKFAT_COLOR}, std::pair{share_marks, SHARE_COLOR}}) {
        marks->setMarkerSize(7);
        marks->setColor(color);
        marks->setBorderColor(color);
    }
    for (int i = 0; i < labels.size(); ++i) {
        backfat->append(i, mean_backfats[std::size_t(i)]);
        backfat_marks->append(i, mean_backfats[std::size_t(i)]);
        share->append(i, top_shares[std::size_t(i)]);
        share_marks->append(i, top_shares[std::size_t(i)]);
    }
    for (QXYSeries *series : {static_cast<QXYSeries *>(backfat), static_cast<QXYSeries *>(backfat_marks),
                              static_cast<QXYSeries *>(share), static_cast<QXYSeries *>(share_marks)}) {
        chart()->addSeries(series);
        series->attachAxis(x);
        series->attachAxis(series == backfat || series == backfat_marks ? left : right);
    }
    for (QXYSeries *marks : {static_cast<QXYSeries *>(backfat_marks), static_cast<QXYSeries *>(share_marks)}) {
        for (QLegendMarker *marker : chart()->legend()->markers(marks))
            marker->setVisible(false);
    }
    fit(left, mean_backfats);
    fit(right, top_shares);
    chart()->legend()->show();
    _place_credit();
}

void ReportPlotCanvas::_place_credit()
{
    const QRectF area = chart()->plotArea();
    const QRectF text = credit_->boundingRect();
    credit_->setPos(area.right() - text.width() - 4, area.bottom() - text.height() - 2);
}

} // namespace quellin
