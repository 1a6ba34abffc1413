#pragma once
// The texts a chart shows, read from its drawn text items after a layout, so that a
// test sees what a person would read rather than what was handed to the chart.
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsTextItem>
#include <QImage>
#include <QPainter>
#include <QStringList>
#include <QtCharts/QChart>

namespace quellin::test {

inline void collect_chart_texts(const QGraphicsItem *item, QStringList &out)
{
    for (const QGraphicsItem *child : item->childItems()) {
        if (!child->isVisible())
            continue;
        if (const auto *text = dynamic_cast<const QGraphicsTextItem *>(child))
            out << text->toPlainText();
        else if (const auto *simple = dynamic_cast<const QGraphicsSimpleTextItem *>(child))
            out << simple->text();
        collect_chart_texts(child, out);
    }
}

// Lays `chart` out at `size` (it must not belong to a scene yet) and returns its texts.
inline QStringList drawn_chart_texts(QtCharts::QChart *chart, const QSizeF &size = QSizeF(720, 528))
{
    QGraphicsScene scene;
    scene.addItem(chart);
    chart->setGeometry(QRectF(QPointF(0, 0), size));
    QImage image(size.toSize(), QImage::Format_ARGB32);
    QPainter painter(&image);
    scene.render(&painter);
    painter.end();
    QStringList out;
    collect_chart_texts(chart, out);
    scene.removeItem(chart);
    return out;
}

} // namespace quellin::test
