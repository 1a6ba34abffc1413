/*
 * Builds the tool's main window: a header, four tabs and a faint credit line. Two tabs use the
 * same analysis widget, one without a store path and one with it. After the second has stored
 * rows, its signal makes the report tab reload its farms and come to the front. The window's body
 * can also fill the first tab with generated sample rows.
 */
#include "tools/carcass_grade/grade_main_window.h"

#include "common/fonts.h"
#include "common/theme.h"
#include "tools/carcass_grade/base_grade_analysis_widget.h"
#include "tools/carcass_grade/grade_explanation.h"
#include "tools/carcass_grade/grade_report_tab.h"
#include "common/app_logo.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QTabWidget>
#include <QTextEdit>
#include <QVBoxLayout>
#include <algorithm>

namespace quellin {

namespace {

const QString WINDOW_TITLE = QStringLiteral("돼지도체 규격등급/지육률 분석 & 보고서 툴");

} // namespace

GradeMainWindow::GradeMainWindow(const QString &db_path, QWidget *parent) : QMainWindow(parent)
{
    setWindowTitle(WINDOW_TITLE);
    // Icon and logo are looked up with the folder of the store file: "data/x.db" gives "data", and
    // a bare file name gives ".".
    const QString base_path = QFileInfo(db_path).dir().path();
    setWindowIcon(app_icon(base_path));

    auto *body = new GradeWindowBody(this);
    auto *layout = new QVBoxLayout(body);
    auto *header = new QHBoxLayout;
    // A null logo simply leaves the image out, and the title moves to the left edge.
    if (const QPixmap logo = app_logo(base_path); !logo.isNull()) {
        auto *image = new QLabel;
        image->setPixmap(logo.scaledToHeight(40, Qt::SmoothTransformation));
        header->addWidget(image);
    }
    auto *title = new QLabel(WINDOW_TITLE);
    title->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 16px; color: #00d4ff; font-family: %1;"
                                        " letter-spacing: 1px;")
                             .arg(QString::fromUtf8(MONO_FAMILY_CSS)));
    header->addWidget(title);
    header->addStretch();
    layout->addLayout(header);

    tabs_ = new QTabWidget;
    // Passing no store path leaves this widget without a save-to-store button. The tabs are
    // created without a parent; addTab() hands them to the tab widget.
    simple_ = new BaseGradeAnalysisWidget(nullptr, std::nullopt, QStringLiteral("단순분석용 "));
    cumulative_ = new BaseGradeAnalysisWidget(nullptr, db_path, QStringLiteral("누적분석용 "));
    report_ = new GradeReportTab(nullptr, db_path);
    auto *explanation = new QTextEdit;
    explanation->setReadOnly(true);
    explanation->setHtml(build_grade_explanation_html());
    tabs_->addTab(simple_, QStringLiteral("단순 분석"));
    tabs_->addTab(cumulative_, QStringLiteral("누적 다중 분석"));
    tabs_->addTab(report_, QStringLiteral("보고서"));
    tabs_->addTab(explanation, QStringLiteral("등급/지육률 설명"));
    layout->addWidget(tabs_, 1);
    connect(cumulative_, &BaseGradeAnalysisWidget::saved_to_db, this, [this](const QString &farm) {
        // The farm list is reloaded before the tab is shown, so the report already knows the farm
        // just saved.
        report_->reload_farm_list(farm);
        tabs_->setCurrentWidget(report_);
    });

    auto *credit = new QLabel(QString::fromUtf8(WATERMARK_TEXT));
    credit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont font = credit->font();
    font.setItalic(true);
    // A font sized in pixels reports a point size of -1, so the lower limit of 8 also covers that
    // case. A 12 point font becomes 11, a 9 point font 8.
    font.setPointSizeF(std::max(8.0, font.pointSizeF() - 1));
    credit->setFont(font);
    credit->setStyleSheet(QStringLiteral("color: rgba(255,255,255,0.1); padding-right: 6px;"));
    layout->addWidget(credit);
    setCentralWidget(body);
    resize(1300, 800);
}

GradeWindowBody::GradeWindowBody(GradeMainWindow *window) : QWidget(window), window_(window) {}

// Replaces the rows of the simple tab and recalculates, so call it only after the window is fully
// built: the body is created before the tabs.
void GradeWindowBody::fill_snapshot_sample()
{
    // A fixed spread of carcasses over every grade and sex class.
    const char *sexes[] = {"거세", "암", "수", "거세", "암컷", "", "거세", "암"};
    std::vector<QStringList> rows;
    unsigned state = 12345;
    // A small linear generator with a fixed start value, so repeated runs give the same rows. The
    // unsigned product wraps around by definition. The result uses the upper bits, since the low
    // bits of such a generator repeat quickly; it lies in 0 to span - 1.
    auto next = [&state](int span) {
        state = state * 1103515245u + 12345u;
        return int((state >> 16) % unsigned(span));
    };
    for (int i = 0; i < 36; ++i) {
        // Gives 78.0 to 101.9 for the weight and, below, 13.0 to 28.9 for the backfat.
        const double weight = 78 + next(24) + next(10) / 10.0;
        const double backfat = 13 + next(16) + next(10) / 10.0;
        // Worked back from the carcass weight, which becomes 74 to 79 percent of the live weight:
        // 85.0 at 0.76 gives 111.8.
        const double live = weight / (0.74 + next(6) / 100.0);
        // Every fifth row, starting with the first, has no live weight, so the sample also covers
        // that case. The last two cells stay empty for the calculated results.
        rows.push_back({QStringLiteral("샘플농장"), i % 3 ? QStringLiteral("중앙도축장") : QStringLiteral("동부도축장"),
                        QStringLiteral("2025-03-%1").arg(10 + i % 3), QStringLiteral("P%1").arg(101 + i),
                        QString::fromUtf8(sexes[i % 8]), QString::number(weight, 'f', 1),
                        QString::number(backfat, 'f', 1), i % 5 ? QString::number(live, 'f', 1) : QString(),
                        QString(), QString()});
    }
    window_->simple_tab()->set_rows(rows);
    window_->simple_tab()->recompute_and_redraw();
}

} // namespace quellin
