#pragma once
// Whether the drawn (visible) texts of a chart keep clear of one another, judged on their
// outlines as placed in the scene, turned ones included.
#include <QGraphicsSimpleTextItem>
#include <QPolygonF>
#include <vector>

inline int count_visible(const std::vector<QGraphicsSimpleTextItem *> &items)
{
    int n = 0;
    for (const QGraphicsSimpleTextItem *item : items)
        n += item->isVisible();
    return n;
}

// Pairs of visible neighbours (in order) whose outlines intersect.
inline int touching_neighbours(const std::vector<QGraphicsSimpleTextItem *> &items)
{
    int touching = 0;
    const QGraphicsSimpleTextItem *previous = nullptr;
    for (const QGraphicsSimpleTextItem *item : items) {
        if (!item->isVisible())
            continue;
        if (previous && previous->mapToScene(previous->boundingRect()).intersects(item->mapToScene(item->boundingRect())))
            ++touching;
        previous = item;
    }
    return touching;
}
