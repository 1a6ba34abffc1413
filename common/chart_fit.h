#pragma once
class QScrollArea;
class QWidget;

namespace quellin {

// Charts with many categories: labels thinned to fit, value labels only where they fit,
// and a wider chart to scroll through where categories would be too narrow to see.

// Narrowest category slot in pixels before the chart widens and scrolls.
inline constexpr double MIN_CATEGORY_SLOT = 7.0;

// Every how many categories a label turned 45 degrees is drawn, so that neighbouring
// labels of line height `text_height` do not touch on slots `slot` pixels wide (1: all).
int turned_label_stride(double slot, double text_height);

// Whether upright value labels up to `widest` pixels wide fit side by side on the slots.
bool value_labels_fit(double slot, double widest);

// The width a chart needs so that `categories` slots keep MIN_CATEGORY_SLOT pixels, with
// `frame` pixels of axes and margins around the plot; never below `minimum`.
int chart_width_for(int categories, int frame, int minimum);

// A scroll area holding `chart`, resizing it to the view and scrolling when the chart's
// minimum width is larger.
QScrollArea *scrolling_chart(QWidget *chart, QWidget *parent = nullptr);

} // namespace quellin
