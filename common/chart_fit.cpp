/*
 * Works out the spacing of crowded chart labels and the chart width, and builds the scroll area
 * for charts wider than the view.
 */
#include "common/chart_fit.h"

#include <QFrame>
#include <QScrollArea>
#include <algorithm>
#include <cmath>

namespace quellin {

int turned_label_stride(double slot, double text_height)
{
    // Turned 45 degrees, neighbours stand apart by slot * sin 45 across their lines.
    const double needed = (text_height + 1.0) * std::sqrt(2.0);
    if (slot <= 0.0)
        return 1;
    // With height 9 and slot 7, 10 * 1.414 / 7 = 2.02 gives 3. The 1e-9 keeps rounding noise from
    // lifting an exact quotient to the next stride.
    return std::max(1, static_cast<int>(std::ceil(needed / slot - 1e-9)));
}

bool value_labels_fit(double slot, double widest)
{
    return widest + 2.0 <= slot;
}

int chart_width_for(int categories, int frame, int minimum)
{
    // 100 categories with frame 60 need 100 * 7 + 60 = 760.
    return std::max(minimum, static_cast<int>(std::ceil(categories * MIN_CATEGORY_SLOT)) + frame);
}

QScrollArea *scrolling_chart(QWidget *chart, QWidget *parent)
{
    auto *area = new QScrollArea(parent);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidget(chart);
    return area;
}

} // namespace quellin
