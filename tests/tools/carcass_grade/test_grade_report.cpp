/*
 * Drives the report tab against a small SQLite store and checks what it groups, averages, draws
 * and exports. The fixture fills the store before each test; a tab built on its path reads it, and
 * a changed year, month or slaughterhouse refills table and summary with no further call. File
 * dialogs and messages go through Seams, which supplies the answers and records what was shown.
 * Label thinning on the plot is tested on a bare canvas without a store.
 */
#include "grade_test_support.h"
#include "tools/carcass_grade/grade_files.h"
#include "tools/carcass_grade/grade_report.h"
#include "tools/carcass_grade/grade_report_tab.h"
#include "tools/carcass_grade/report_plot_canvas.h"

#include "../../support/chart_overlap.h"
#include "core/xlsx_reader.h"

#include <QComboBox>
#include <QGraphicsSimpleTextItem>
#include <QtCharts/QChart>
#include <QCoreApplication>
#include <QDate>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <gtest/gtest.h>

using namespace quellin;
using namespace grade_test;

namespace {

class GradeReportTest : public ::testing::Test {
protected:
    // Farm F gets five carcasses over two years and farm E one. The optional numbers at the end
    // are live weight, then typed dressing: 80 of 100 kg ends up as 80.0 %, while 75.0 is given
    // directly.
    void SetUp() override
    {
        save_carcasses(path, u("F"), {},
                       {carcass("F", "S1", "2023-05-01", 80, 16, "1", 100.0),
                        carcass("F", "S1", "2024-07-05", 90, 20, "1+", std::nullopt, 75.0),
                        carcass("F", "S1", "2024-07-05", 70, 30, "D"),
                        carcass("F", "S2", "2024-07-05", 85, 18, " "),
                        carcass("F", "S2", "2024-08-01", 100, 22, "2", 125.0)});
        // The blank grade becomes NULL, a pig with no grade at all. The report counts it in the
        // same column as the D of S1.
        ASSERT_TRUE(raw_exec(path, "UPDATE carcass_records SET grade = NULL WHERE grade = ' '"));
        save_carcasses(path, u("E"), {}, {carcass("E", "S9", "2021-01-01", 88, 20, "1+")});
    }

    // Joins each table row with | so that a whole report compares in one check. Each cell must
    // hold an item, even when its text is empty.
    static QStringList rows(const GradeReportTab &tab)
    {
        QStringList out;
        for (int r = 0; r < tab.table()->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < tab.table()->columnCount(); ++c)
                cells << tab.table()->item(r, c)->text();
            out << cells.join(QLatin1Char('|'));
        }
        return out;
    }

    // path is built from dir, so dir has to be declared first. Its removal after the test takes
    // the store along.
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("grade.db"));
    Seams seams;
};

} // namespace

TEST_F(GradeReportTest, OpensOnLatestYearGroupedByDateAndSlaughterhouse)
{
    GradeReportTab tab(nullptr, path);
    tab.reload_farm_list(u("F"));
    EXPECT_EQ(tab.farm_combo()->currentText(), u("F"));
    EXPECT_EQ(tab.year_combo()->currentText(), u("2024"));
    // 전체 plus 2024 and 2023.
    EXPECT_EQ(tab.year_combo()->count(), 3);
    EXPECT_EQ(tab.month_combo()->currentText(), u("전체"));
    EXPECT_EQ(tab.month_combo()->count(), 3); // 전체, 07, 08
    EXPECT_EQ(tab.slaughterhouse_combo()->count(), 3);
    // After the house come the head count, the counts of 1+, 1, 2 and 등외, the share of 1 and
    // better, then mean weight, backfat and dressing. For S1 that is (90 + 70) / 2 = 80.0 kg and
    // (20 + 30) / 2 = 25.0 mm. Dressing averages just the pigs that have one, hence 75.0, and
    // stays empty for S2 on the same day.
    EXPECT_EQ(rows(tab), QStringList({u("2024-07-05|S1|2|1|0|0|1|50.0|80.0|25.0|75.0"),
                                      u("2024-07-05|S2|1|0|0|0|1|0.0|85.0|18.0|"),
                                      u("2024-08-01|S2|1|0|0|1|0|0.0|100.0|22.0|80.0")}));
    // Ticks follow the table rows, not the days, so two houses on one day give 07-05 twice.
    EXPECT_EQ(tab.canvas()->tick_labels(), QStringList({u("07-05"), u("07-05"), u("08-01")}));
    // 345 kg over 4 pigs is 86.25, an exact tie that goes to even, 86.2. Dressing comes from the
    // two pigs with a value: (75 + 80) / 2 = 77.5.
    const QString summary = tab.summary()->toPlainText();
    EXPECT_TRUE(summary.startsWith(u("조건: 농장=F, 연도=2024, 월=전체, 도축장=전체\n\n총 출하두수: 4두\n"
                                     "1등급 이상(1+,1) 두수: 1두 (25.0%)\n평균 도체중: 86.2 kg\n"
                                     "평균 등지방두께: 22.5 mm\n평균 지육률: 77.5 %")))
        << summary.toStdString();
}

TEST_F(GradeReportTest, AllYearsGroupByYearAndNameTheSlaughterhouse)
{
    GradeReportTab tab(nullptr, path);
    tab.reload_farm_list(u("F"));
    tab.year_combo()->setCurrentText(u("전체"));
    // Without a year there are no months to choose from, so 전체 is the one entry left.
    EXPECT_EQ(tab.month_combo()->count(), 1);
    EXPECT_EQ(rows(tab), QStringList({u("2023|전체|1|0|1|0|0|100.0|80.0|16.0|80.0"),
                                      u("2024|전체|4|1|0|1|2|25.0|86.2|22.5|77.5")}));
    EXPECT_EQ(tab.canvas()->tick_labels(), QStringList({u("2023"), u("2024")}));
    tab.slaughterhouse_combo()->setCurrentText(u("S1"));
    // S1 has two pigs in 2024, one of them 1+, so the share rises from 25.0 to 50.0.
    EXPECT_EQ(rows(tab), QStringList({u("2023|S1|1|0|1|0|0|100.0|80.0|16.0|80.0"),
                                      u("2024|S1|2|1|0|0|1|50.0|80.0|25.0|75.0")}));
    EXPECT_TRUE(tab.summary()->toPlainText().startsWith(u("조건: 농장=F, 연도=전체, 월=전체, 도축장=S1")));
}

TEST_F(GradeReportTest, MonthWithoutDressingAndEmptyChoices)
{
    GradeReportTab tab(nullptr, path);
    tab.reload_farm_list(u("F"));
    tab.month_combo()->setCurrentText(u("07"));
    tab.slaughterhouse_combo()->setCurrentText(u("S2"));
    EXPECT_EQ(rows(tab), QStringList{u("2024-07-05|S2|1|0|0|0|1|0.0|85.0|18.0|")});
    // No pig in this choice has a dressing, so the line ends in a dash rather than a zero.
    EXPECT_TRUE(tab.summary()->toPlainText().endsWith(u("평균 지육률: \u2014"))) << tab.summary()->toPlainText().toStdString();
    // S1 has pigs in July and S2 has one in August; the combination of S1 and August is what comes
    // out empty.
    tab.slaughterhouse_combo()->setCurrentText(u("S1"));
    tab.month_combo()->setCurrentText(u("08"));
    EXPECT_EQ(tab.table()->rowCount(), 0);
    EXPECT_EQ(tab.summary()->toPlainText(), u("선택한 조건에 해당하는 데이터가 없습니다."));

    // A farm not given (or not stored) selects the first one.
    tab.reload_farm_list(u("nobody"));
    EXPECT_EQ(tab.farm_combo()->currentText(), u("E"));
    // The single pig of E is from January 2021 at S9, so a row here also shows that the August and
    // S1 choices made for F no longer apply.
    EXPECT_EQ(rows(tab).size(), 1);

    GradeReportTab missing(nullptr, dir.filePath(QStringLiteral("none.db")));
    EXPECT_EQ(missing.farm_combo()->count(), 0);
    // SQLite creates a missing database when opened with its default flags, so a tab that just
    // looks must not leave an empty store behind.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("none.db"))));
}

TEST_F(GradeReportTest, UnreadableStoreKeepsWhatWasShown)
{
    GradeReportTab tab(nullptr, path);
    tab.reload_farm_list(u("F"));
    const QStringList shown = rows(tab);
    sqlite3 *holder = nullptr;
    sqlite3_open(path.toUtf8().constData(), &holder);
    // The second connection holds its lock until generate_report has returned, which makes the
    // report's read fail.
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    tab.generate_report();
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    // A failed read leaves the earlier rows in the table instead of clearing them, and the user
    // gets a Critical message.
    EXPECT_EQ(rows(tab), shown);
    ASSERT_FALSE(seams.messages.empty());
    EXPECT_EQ(seams.messages.back().kind, MessageKind::Critical);
}

TEST_F(GradeReportTest, ExcelExportWritesNumbersAndSummary)
{
    GradeReportTab tab(nullptr, path);
    tab.export_to_excel(); // farm E is selected first; table has a row, cancelled dialog writes nothing
    EXPECT_TRUE(seams.messages.empty());

    const QString out = dir.filePath(QStringLiteral("report"));
    // Cells arrive as display text. The writer turns number text into real numbers, so 1,234
    // becomes 1234, while the date stays text and an empty text an empty cell. The summary gets
    // its own sheet with one row for each line.
    write_report_xlsx(out + u(".xlsx"), report_headers(),
                      {{u("2024-07-05"), u("S1"), u("1,234"), u("12.0"), u(""), u("50.5")}}, u("line one\nline two"));
    const XlsxWorkbook book = read_xlsx(out + u(".xlsx"));
    ASSERT_EQ(book.sheet_names(), QStringList({u("Report"), u("Summary")}));
    const XlsxSheet &sheet = book.sheets[0];
    EXPECT_EQ(sheet.cell(0, 10).text, u("평균 지육률(%)"));
    EXPECT_EQ(sheet.cell(1, 0).type, XlsxCellType::Text);
    EXPECT_EQ(sheet.cell(1, 0).text, u("2024-07-05"));
    EXPECT_EQ(sheet.cell(1, 2).type, XlsxCellType::Number);
    EXPECT_EQ(sheet.cell(1, 2).number, 1234.0);
    EXPECT_EQ(sheet.cell(1, 3).number, 12.0);
    EXPECT_TRUE(sheet.cell(1, 4).is_empty());
    EXPECT_EQ(book.sheets[1].cell(1, 0).text, u("line two"));

    // The answer has no suffix, so .xlsx is added and the file written above is replaced: S9 now
    // stands where S1 was.
    seams.file_answers.push_back({out, {}});
    tab.export_to_excel();
    EXPECT_EQ(seams.last_text(), u("필터링된 보고서가 엑셀 파일로 저장되었습니다."));
    EXPECT_EQ(read_xlsx(out + u(".xlsx")).sheets[0].cell(1, 1).text, u("S9"));
}

// Two years of daily groups: labels thin out until none touch and the chart asks for the
// width that keeps the days apart; three groups keep every label and the old width.
TEST(ReportPlot, ManyDatesStayReadable)
{
    for (const int n : {3, 720}) {
        QStringList labels;
        std::vector<double> backfat, share;
        for (int i = 0; i < n; ++i) {
            labels << QDate(2023, 1, 1).addDays(i).toString(Qt::ISODate);
            backfat.push_back(18 + i % 7);
            share.push_back(40 + i % 30);
        }
        ReportPlotCanvas canvas;
        canvas.plot_summary(labels, backfat, share);
        // The canvas states the room it needs as its minimum width. At 900 pixels 720 days would
        // get 1.25 each, short of the 5 checked below.
        canvas.resize(std::max(900, canvas.minimumWidth()), 400);
        canvas.show();
        QCoreApplication::processEvents();
        // Thinned labels are hidden, not removed, so there is still one for each group.
        EXPECT_EQ(canvas.tick_labels().size(), n);
        EXPECT_EQ(touching_neighbours(canvas.ticks()), 0) << n;
        if (n == 3) {
            EXPECT_EQ(count_visible(canvas.ticks()), 3);
            EXPECT_EQ(canvas.minimumWidth(), 300);
        } else {
            EXPECT_LT(count_visible(canvas.ticks()), n);
            // At least 180 of the 720 labels must remain, so hiding nearly all of them would not
            // pass.
            EXPECT_GE(count_visible(canvas.ticks()), n / 4);
            EXPECT_GE(canvas.chart()->plotArea().width() / n, 5.0);
        }
    }
}

TEST_F(GradeReportTest, CreditSitsOutsideThePlotAndClearOfTheLabels)
{
    GradeReportTab tab(nullptr, path);
    tab.resize(1200, 700);
    tab.show();
    tab.reload_farm_list(u("F"));
    QCoreApplication::processEvents();
    ReportPlotCanvas *canvas = tab.canvas();
    const QRectF credit = canvas->credit()->sceneBoundingRect();
    // An empty rectangle intersects nothing, so without a real width the checks below would also
    // pass for a missing credit.
    ASSERT_GT(credit.width(), 10);
    EXPECT_FALSE(credit.intersects(canvas->chart()->plotArea())) << credit.x() << "," << credit.y();
    EXPECT_TRUE(QRectF(QPointF(0, 0), canvas->chart()->size()).contains(credit));
    // Hidden labels still have a rectangle in the scene, so they are left out.
    for (const QGraphicsSimpleTextItem *tick : canvas->ticks())
        if (tick->isVisible())
            EXPECT_FALSE(credit.intersects(tick->sceneBoundingRect())) << tick->text().toStdString();
}
