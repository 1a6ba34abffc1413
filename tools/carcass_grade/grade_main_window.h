#pragma once
#include <QMainWindow>

class QTabWidget;

namespace quellin {

class BaseGradeAnalysisWidget;
class GradeReportTab;

// The carcass grade tool's window: two analysis sheets, the store report and the
// explanation of the grading.
class GradeMainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit GradeMainWindow(const QString &db_path, QWidget *parent = nullptr);

    QTabWidget *tabs() const { return tabs_; }
    BaseGradeAnalysisWidget *simple_tab() const { return simple_; }
    BaseGradeAnalysisWidget *cumulative_tab() const { return cumulative_; }
    GradeReportTab *report_tab() const { return report_; }

private:
    QTabWidget *tabs_ = nullptr;
    BaseGradeAnalysisWidget *simple_ = nullptr;
    BaseGradeAnalysisWidget *cumulative_ = nullptr;
    GradeReportTab *report_ = nullptr;
};

// The window's central widget; for pictures of the window it can fill the simple sheet
// with sample carcasses.
class GradeWindowBody : public QWidget {
    Q_OBJECT
public:
    explicit GradeWindowBody(GradeMainWindow *window);

public slots:
    void fill_snapshot_sample();

private:
    GradeMainWindow *window_;
};

} // namespace quellin
