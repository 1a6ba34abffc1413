#pragma once
#include <QLabel>
#include <QString>

class QBoxLayout;
class QTableView;
class QHBoxLayout;

namespace quellin {

// Logical pixels scaled to the DPI of the screen showing the widget's window (96 when it
// has no native window yet); halves round to the even neighbour.
int _dp(int pixels, const QWidget *widget);
// The same scaling for a known DPI.
int dp_for_dpi(int pixels, double dpi);

// The header row of a tool window: the title label in capitals, then a stretch.
QLabel *make_tool_title(const QString &title, QWidget *parent = nullptr);
QHBoxLayout *make_tool_header(const QString &title, QWidget *parent = nullptr);

// Outer margins of the tool windows: 12, 6, 12, 10.
void set_tool_margins(QBoxLayout *layout);

// The faint credit line in the lower right corner of a tool window's widget. It sits in
// no layout, lets mouse events through and follows every resize of its parent.
class WatermarkLabel : public QLabel {
    Q_OBJECT
public:
    WatermarkLabel(QWidget *parent, int right_margin = 12, int bottom_margin = 8, bool raise_on_move = false);

    void place();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int right_;
    int bottom_;
    bool raise_;
};

// How the result tables of the tool windows are tuned.
enum class TableTuning {
    BoarUsage,  // columns follow contents; rows at least max(_dp(24), line height + _dp(6))
    ByBatch,    // columns resizable by the user
    Inbreeding, // columns follow contents
};
void tune_result_table(QTableView *view, TableTuning tuning);

} // namespace quellin
