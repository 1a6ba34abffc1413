/*
 * Exercises the grading workspace from typed rows to stored carcasses, through sheet, plot,
 * dialogs and the whole window. Rows go in by set_rows or from a file, recompute_and_redraw writes
 * grades and dressing into the table and refreshes plot and summary, and save_to_db normalises
 * dates and sex for the store. In the window a save also reloads the report on the saved farm and
 * brings that tab to the front. Seams answers the dialogs, so its farm, conflict choice and file
 * answers must be set before the call that asks for them.
 */
#include "grade_test_support.h"
#include "tools/carcass_grade/base_grade_analysis_widget.h"
#include "tools/carcass_grade/farm_select_dialog.h"
#include "tools/carcass_grade/grade_files.h"
#include "tools/carcass_grade/grade_main_window.h"
#include "tools/carcass_grade/grade_plot_canvas.h"
#include "tools/carcass_grade/grade_report_tab.h"
#include "tools/carcass_grade/report_plot_canvas.h"

#include "../../support/chart_texts.h"
#include "../../support/event_loop_probe.h"
#include "common/theme.h"
#include "core/xlsx_reader.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QSplitter>
#include <QLineEdit>
#include <QFile>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QGraphicsSimpleTextItem>
#include <gtest/gtest.h>

using namespace quellin;
using namespace grade_test;

namespace {

// farm, house, date, id, sex, weight, backfat, live, grade, dressing
QStringList row(const char *date, const char *id, const char *sex, const char *w, const char *b,
                const char *live = "", const char *grade = "", const char *house = "S")
{
    // The house is the last parameter though the second column, so that calls can omit it. Farm x
    // is a marker that a save replaces with the chosen farm, and dressing starts empty.
    return {u("x"), u(house), u(date), u(id), u(sex), u(w), u(b), u(live), u(grade), QString()};
}

class Workspace : public ::testing::Test {
protected:
    QString cell(int r, int c) const
    {
        // A cell without an item reads as empty text, so callers need not tell the two apart.
        const QTableWidgetItem *item = sheet.table()->item(r, c);
        return item ? item->text() : QString();
    }
    QStringList stored() const
    {
        // SQLite's printf turns NULL into 0.0, so the CASE keeps a missing dressing apart from a
        // real zero. Ordering by id keeps the lists comparable from one call to the next.
        return raw_rows(path, "SELECT farm_name, slaughter_date, carcass_type, pig_id, sex, grade, "
                              "CASE WHEN dressing IS NULL THEN NULL ELSE printf('%.1f', dressing) END FROM carcass_records ORDER BY id");
    }

    // Members are built in the order written: path needs dir, and sheet needs path. Destruction
    // runs the other way, so the sheet is gone before the directory with its store is removed.
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("grade.db"));
    Seams seams;
    BaseGradeAnalysisWidget sheet{nullptr, path, u("누적분석용 ")};
};

} // namespace

TEST_F(Workspace, StartsWithExampleRowAndCalculatesEffectiveGrades)
{
    ASSERT_EQ(sheet.table()->rowCount(), 1);
    EXPECT_EQ(cell(0, 0), u("예시농장"));
    EXPECT_EQ(cell(0, 7), u("115"));
    // The rows cover the sources of a grade: a is 등외 by its sex, b and the last row get 1+ from 88
    // kg and 20 mm, c and d carry typed text, and e has a weight that is not a number.
    sheet.set_rows({row("2024-01-01", "a", "수", "88", "20"), row("2024-01-01", "b", "수컷", "88", "20"),
                    row("2024-01-01", "c", "", "88", "20", "", "d"), row("2024-01-01", "d", "", "88", "20", "", "A"),
                    row("2024-01-01", "e", "", "abc", "20", "", "A"), row("2024-01-01", "", "", "88", "20", "110")});
    sheet.recompute_and_redraw();
    const char *expected[] = {"등외", "1+", "d", "A", "A", "1+"};
    for (int r = 0; r < 6; ++r)
        EXPECT_EQ(cell(r, COL_GRADE), u(expected[r])) << r; // typed grades stay as typed
    // A computed row has its grade cell locked, while the row that could not be read keeps an
    // editable dressing cell, as checked below.
    EXPECT_FALSE(sheet.table()->item(0, COL_GRADE)->flags() & Qt::ItemIsEditable);
    // 88 / 110 = 80 %.
    EXPECT_EQ(cell(5, COL_DRESSING), u("80.0"));
    EXPECT_EQ(cell(4, COL_DRESSING), QString()); // unreadable row untouched
    EXPECT_EQ(sheet.table()->item(4, COL_DRESSING)->flags() & Qt::ItemIsEditable, Qt::ItemIsEditable);

    // Points in order of first grade, then table order: 등외 (a, c), 1+ (b, d, ROW6).
    QStringList drawn;
    for (const PlotPoint &p : sheet.canvas()->points())
        drawn << p.id + u(":") + p.grade;
    // The effective grade counts here, not the cell text: the typed d is drawn as 등외 and A as the
    // computed 1+. Row e is not drawn, and the pig without an ID is named by its row number,
    // counted from 1.
    EXPECT_EQ(drawn, QStringList({u("a:등외"), u("c:등외"), u("b:1+"), u("d:1+"), u("ROW6:1+")}));

    // The written dressing counts as typed from now on.
    sheet.table()->item(5, COL_LIVE)->setText(u("100"));
    sheet.recompute_and_redraw();
    // 88 / 100 would give 88.0, so the unchanged 80.0 shows that the new live weight does not
    // replace it.
    EXPECT_EQ(cell(5, COL_DRESSING), u("80.0"));

    // The one row has no weight, so nothing is left to average and the summary says so instead of
    // dividing by zero pigs.
    sheet.set_rows({row("2024-01-01", "e", "", "", "20")});
    sheet.recompute_and_redraw();
    EXPECT_EQ(sheet.summary()->toPlainText(), u("Summary: 도체중/등지방 데이터가 없습니다."));
}

TEST_F(Workspace, SummaryFigures)
{
    // A is graded 1+, B 1 and C 등외 because of 수; by weight and backfat alone C would be a 2. The
    // means are 238 / 3 = 79.3 kg and 45 / 3 = 15.0 mm.
    sheet.set_rows({row("", "A", "거세", "88", "20", "110"), row("", "B", "암", "80", "15"),
                    row("", "C", "수", "70", "10")});
    sheet.recompute_and_redraw();
    const QString text = sheet.summary()->toPlainText();
    // Each text is looked up by itself, so the order of the sections is not checked. The joined
    // sex lines are the exception: they must follow as 수컷, 암컷, 거세 although the rows come the other
    // way round. Live weight and dressing averages rest on pig A alone, the one with a live
    // weight.
    for (const char *line :
         {"- 총 개체수: 3두", "- 1+ 등급: 1두 (33.3%)", "- 1등급 이상 합계: 2두 (66.7%)", "- 2   등급: 0두 (0.0%)",
          "- 등외: 1두 (33.3%)", "- 평균 도체중: 79.3 kg", "- 평균 등지방두께: 15.0 mm",
          "- 지육률이 산출된 개체 수: 1두 (전체의 33.3%)", "- 평균 생체중(입력 개체 기준): 110.0 kg",
          "- 평균 지육률: 80.0 %", "3) 1+ 중심 박스(탕박) 내 분포", "- 도체중: 83 ~ 93 kg, 등지방: 17 ~ 25 mm",
          "- 해당 박스 위치 개체: 1두 (33.3%)", "1등급 이상 비율이 중간 수준으로",
          "평균 등지방이 다소 마른 쪽으로 치우쳐 있습니다.",
          "- 수컷 (1두, 전체의 33.3%): 평균 도체중 70.0 kg, 평균 등지방 10.0 mm, 1등급 이상 비율 0.0%\n"
          "- 암컷 (1두, 전체의 33.3%): 평균 도체중 80.0 kg, 평균 등지방 15.0 mm, 1등급 이상 비율 100.0%\n"
          "- 거세 (1두, 전체의 33.3%): 평균 도체중 88.0 kg, 평균 등지방 20.0 mm, 1등급 이상 비율 100.0%",
          "평균 등지방이 거세 그룹에서 가장 두껍게 나타납니다."})
        EXPECT_TRUE(text.contains(u(line))) << line << "\n" << text.toStdString();
}

TEST_F(Workspace, TypeSwitchKeepsWrittenGradesAndSavesChosenType)
{
    sheet.set_rows({row("2024-07-05", "a", "거세", "80", "15")}); // 탕박 "1", 박피 "1+"
    sheet.recompute_and_redraw();
    EXPECT_EQ(cell(0, COL_GRADE), u("1"));
    sheet.set_carcass_type(u("박피"));
    // Once written, the grade counts as typed, so the switch does not regrade it to the 1+ of the
    // 박피 rules. The box named in the summary does follow the type.
    EXPECT_EQ(cell(0, COL_GRADE), u("1"));
    EXPECT_TRUE(sheet.summary()->toPlainText().contains(u("1+ 중심 박스(박피)")));
    seams.farm = u("농장A");
    sheet.save_to_db();
    // The row is stored under the type chosen at the time of saving, together with the grade kept
    // from 탕박.
    EXPECT_EQ(stored(), QStringList{u("농장A|2024-07-05|박피|a|거세|1|NULL")});
    EXPECT_EQ(cell(0, COL_FARM), u("농장A"));
}

TEST_F(Workspace, StoreSaveConflicts)
{
    // Two of the three rows can be stored: 24.7.5 is normalised to the same day as the second row,
    // and the third has no readable date.
    sheet.set_rows({row("24.7.5", "a", "수", "88", "20", "110"), row("2024-07-05", "", "암", "85", "18"),
                    row("no date", "c", "암", "85", "18")});
    seams.farm = u("F");
    sheet.save_to_db();
    EXPECT_EQ(seams.last_text(), u("2개 행이 grade.db에 저장되었습니다."));
    // Grade and dressing are stored although recompute_and_redraw was not called here. Sex is
    // stored as its classified word, and the missing ID becomes ROW2.
    EXPECT_EQ(stored(), QStringList({u("F|2024-07-05|탕박|a|수컷|등외|80.0"), u("F|2024-07-05|탕박|ROW2|암컷|1+|NULL")}));
    EXPECT_EQ(cell(0, COL_DATE), u("2024-07-05"));
    EXPECT_EQ(cell(2, COL_FARM), u("x")); // rows without a date are left alone

    const QStringList first = stored();
    // Both choices leave the store as it is. The one date in the sheet is already stored, so skip
    // has nothing to add and says so, while cancel ends without a message of its own.
    for (const char *choice : {"skip", "cancel"}) {
        seams.conflict_choice = u(choice);
        sheet.save_to_db();
        EXPECT_EQ(seams.conflict_dates, QStringList{u("2024-07-05")});
        EXPECT_EQ(stored(), first) << choice;
    }
    EXPECT_EQ(seams.last_text(), u("추가로 저장할 신규 도축일자가 없습니다.")); // from "skip"

    // Conflicts go by date, not by pig: z is not stored yet, but skip leaves it out because its
    // day is, and adds y alone. 100 kg lies above the range of grade 1, which ends below 98, so
    // both are a 2.
    sheet.set_rows({row("2024-07-05", "z", "거세", "100", "20"), row("2024-07-06", "y", "거세", "100", "20")});
    seams.conflict_choice = u("skip");
    sheet.save_to_db();
    EXPECT_EQ(stored(), first + QStringList{u("F|2024-07-06|탕박|y|거세|2|NULL")});
    // Both days are stored by now. Overwriting replaces a whole day, so a and ROW2 disappear
    // although the sheet does not mention them.
    seams.conflict_choice = u("overwrite");
    sheet.save_to_db();
    EXPECT_EQ(stored(), QStringList({u("F|2024-07-05|탕박|z|거세|2|NULL"), u("F|2024-07-06|탕박|y|거세|2|NULL")}));

    seams.farm.reset(); // farm dialog cancelled
    const std::size_t before = seams.messages.size();
    sheet.save_to_db();
    // A cancelled farm choice ends the save silently, before anything is reported.
    EXPECT_EQ(seams.messages.size(), before);
}

TEST_F(Workspace, FailingSaveShowsMessageAndKeepsStore)
{
    seams.farm = u("F");
    sheet.set_rows({row("2024-07-05", "a", "거세", "88", "20")});
    sheet.save_to_db();
    const QStringList first = stored();
    // The trigger makes SQLite itself refuse the insert, and its text has to reach the message
    // shown to the user.
    ASSERT_TRUE(raw_exec(path, "CREATE TRIGGER no_more BEFORE INSERT ON carcass_records"
                               " BEGIN SELECT RAISE(ABORT, 'disk says no'); END;"));
    seams.conflict_choice = u("overwrite"); // the delete runs before the failing insert
    sheet.save_to_db();
    EXPECT_EQ(seams.messages.back().kind, MessageKind::Critical);
    EXPECT_TRUE(seams.last_text().contains(u("disk says no")));
    // The delete must be undone together with the failed insert, or the stored day would be lost.
    EXPECT_EQ(stored(), first);

    // Rows with good figures but no readable date get a different message from a sheet with no
    // rows, so the user knows which of the two to mend.
    sheet.set_rows({row("x", "a", "거세", "88", "20")});
    sheet.save_to_db();
    EXPECT_EQ(seams.last_text(), u("도축일자를 인식할 수 있는 행이 없습니다."));
    sheet.set_rows({});
    sheet.save_to_db();
    EXPECT_EQ(seams.last_text(), u("저장할 유효한 데이터가 없습니다."));
}

TEST_F(Workspace, LoadCsvValidatesAndSaveRoundTrips)
{
    const QString fixture = QStringLiteral(QUELLIN_TEST_DATA "/carcass_grade/outliers.csv");
    seams.continue_load = false;
    seams.file_answers.push_back({fixture, {}});
    sheet.load_data();
    EXPECT_EQ(seams.last_text(), u("업로드한 데이터에서 다음과 같은 이상 값/오류가 발견되었습니다.\n\n"
                                   "- 도체중/등지방 이상치 의심 행: 1개\n- 허용되지 않은 성별 값: 1개\n\n"
                                   "이 값을 포함해서 계속 진행하시겠습니까?"));
    // Declining the warning leaves the sheet empty; the example row it opened with is not kept.
    EXPECT_EQ(sheet.table()->rowCount(), 0);

    seams.continue_load = true;
    seams.file_answers.push_back({fixture, {}});
    sheet.load_data();
    ASSERT_EQ(sheet.table()->rowCount(), 2);
    // Accepting loads the suspicious values unchanged, 150 kg included. Grade and dressing stay
    // empty, since loading alone does not compute them.
    EXPECT_EQ(sheet.table_texts()[0],
              QStringList({u("A"), u("S, 1"), u("2024-07-05"), u("P1"), u("F"), u("150"), u("20"), u(""), u(""), u("")}));
    EXPECT_EQ(cell(1, COL_CARCASS), u("88"));

    // The answer has no suffix, so the file is written with .csv added.
    const QString saved = dir.filePath(QStringLiteral("sheet"));
    seams.file_answers.push_back({saved, {}});
    sheet.save_data();
    QFile file(saved + u(".csv"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Comparing raw bytes covers the byte order mark, the CRLF line ends and the quotes around a
    // field with a comma. Texts go out as they stand in the table, so 24.7.6 is not normalised as
    // it would be on the way to the store.
    EXPECT_EQ(file.readAll(), QByteArray("\xEF\xBB\xBF") + u("농장명,도축장명,도축일자,ID,성별,도체중(kg),등지방(mm),"
                                                             "생체중(kg),등급,지육률(%)\r\n"
                                                             "A,\"S, 1\",2024-07-05,P1,F,150,20,,,\r\n"
                                                             "A,S2,24.7.6,P2,거세,88,18,110,,\r\n")
                                                               .toUtf8());

    seams.file_answers.push_back({dir.filePath(QStringLiteral("sheet.txt")), {}});
    sheet.save_data();
    EXPECT_EQ(seams.last_text(), u("CSV 또는 XLSX 파일만 지원합니다."));

    // A file that cannot be read must leave the loaded rows alone, in contrast to the declined
    // warning above.
    const std::size_t before = sheet.table()->rowCount();
    seams.file_answers.push_back({dir.filePath(QStringLiteral("missing.csv")), {}});
    sheet.load_data();
    EXPECT_TRUE(seams.last_text().startsWith(u("CSV 읽기 실패:\n")));
    EXPECT_EQ(std::size_t(sheet.table()->rowCount()), before);
}

TEST_F(Workspace, TemplateAndXlsxLoad)
{
    const QString tpl = dir.filePath(QStringLiteral("tpl.xlsx"));
    seams.file_answers.push_back({tpl, {}});
    sheet.save_template_xlsx();
    const XlsxSheet book = read_xlsx(tpl).sheets[0];
    EXPECT_EQ(book.name, u("Template"));
    // Figures are written as numeric cells while words such as 거세 stay text, which gives a
    // spreadsheet real numbers to work with.
    EXPECT_EQ(book.cell(1, 5).type, XlsxCellType::Number);
    EXPECT_EQ(book.cell(1, 7).number, 115.0);
    EXPECT_EQ(book.cell(1, 4).text, u("거세"));

    seams.file_answers.push_back({tpl, {}});
    sheet.load_data();
    // The example row has to pass the load check, or each user of the template would start with a
    // warning.
    EXPECT_TRUE(seams.messages.empty());
    ASSERT_EQ(sheet.table()->rowCount(), 1);
    // Numeric cells come back as plain 88 and 115, without decimals.
    EXPECT_EQ(sheet.table_texts()[0], QStringList({u("예시농장"), u("예시도축장"), u("2025-01-01"), u("예시1"),
                                                   u("거세"), u("88"), u("18"), u("115"), u(""), u("")}));
}

TEST(GradeWindow, SaveReloadsReportOnSavedFarm)
{
    QTemporaryDir dir;
    Seams seams;
    const QString path = dir.filePath(QStringLiteral("grade.db"));
    // Farm A is stored beforehand so that the report opens on it and the later move to B can be
    // seen.
    save_carcasses(path, u("A"), {}, {carcass("A", "S", "2024-01-01", 88, 20, "1+")});
    GradeMainWindow window(path);
    EXPECT_EQ(window.tabs()->count(), 4);
    EXPECT_EQ(window.report_tab()->farm_combo()->currentText(), u("A"));
    // The simple tab offers no button for the store; saving is done from the cumulative one.
    EXPECT_FALSE(window.simple_tab()->db_button());
    window.cumulative_tab()->set_rows({row("2024-02-02", "a", "거세", "88", "20")});
    seams.farm = u("B");
    window.cumulative_tab()->save_to_db();
    // Nothing here switches tabs or reloads the report by hand, so both follow from the save.
    EXPECT_EQ(window.tabs()->currentWidget(), window.report_tab());
    EXPECT_EQ(window.report_tab()->farm_combo()->currentText(), u("B"));
    EXPECT_EQ(window.report_tab()->table()->rowCount(), 1);
}

TEST(GradePlot, PickAndZoomAboutCursor)
{
    GradePlotCanvas canvas;
    canvas.resize(600, 400);
    canvas.show();
    PigRecord a{80, 15, {}, {}}, b{100, 25, {}, {}};
    canvas.draw_grade_boxes(u("탕박"));
    canvas.plot_points({a, b}, {u("1"), u("2")}, {u("A"), u("B")}, {u("거세"), u("암컷")});
    // Fitted: 80..100 widened by max(1, 5% of 20) = 1 on both sides; backfat by 1 too.
    EXPECT_EQ(canvas.x_range(), std::make_pair(79.0, 101.0));
    // 5% of the 10 mm span is 0.5, so the minimum of 1 applies here.
    EXPECT_EQ(canvas.y_range(), std::make_pair(14.0, 26.0));

    const QPointF at_b = canvas.view_position(100, 25);
    EXPECT_EQ(canvas.point_near(at_b + QPointF(6, 8)), std::optional<int>(1)); // 36 + 64 = 100
    // 49 + 64 = 113 lies beyond the limit of 10 pixels, whose square is 100.
    EXPECT_FALSE(canvas.point_near(at_b + QPointF(7, 8)));

    // at_b has to be taken before the zoom, because view_position follows the current ranges. One
    // step narrows 22 kg to 19.8, and the point under the cursor must keep its pixel position.
    canvas.zoom_at(at_b, 1);
    const auto [x0, x1] = canvas.x_range();
    EXPECT_NEAR(x1 - x0, 22 * 0.9, 1e-9);
    const QPointF moved = canvas.view_position(100, 25);
    EXPECT_NEAR(moved.x(), at_b.x(), 1e-6);
    EXPECT_NEAR(moved.y(), at_b.y(), 1e-6);
    // The fitted ranges come back, not those of the last zoom step.
    canvas.home();
    EXPECT_EQ(canvas.x_range(), std::make_pair(79.0, 101.0));
}

TEST(GradeDialogs, FarmChoiceNeedsANameForANewFarm)
{
    Seams seams;
    // The first combo entry stands for a new farm and the given ones follow, so index 2 further
    // down is B.
    FarmSelectDialog dialog(nullptr, {u("A"), u("B")});
    EXPECT_TRUE(dialog.new_farm_edit()->isEnabled());
    // Blanks count as no name, so the dialog warns and is not accepted.
    dialog.new_farm_edit()->setText(u("   "));
    dialog._on_ok();
    EXPECT_EQ(seams.last_text(), u("신규 농장명을 입력해 주세요."));
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    dialog.new_farm_edit()->setText(u(" 새농장 "));
    dialog._on_ok();
    EXPECT_EQ(dialog.selected_farm, u("새농장"));
    dialog.farm_combo()->setCurrentIndex(2);
    EXPECT_FALSE(dialog.new_farm_edit()->isEnabled());
    dialog._on_ok();
    // The text typed before is still in the disabled field, but the farm picked in the combo wins.
    EXPECT_EQ(dialog.selected_farm, u("B"));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST(GradeWindow, StoreSaveReportAndExportKeepTheWindowTurning)
{
    QTemporaryDir dir;
    Seams seams;
    const QString path = dir.filePath(QStringLiteral("grade.db"));
    GradeMainWindow window(path);
    // The probe has to exist before the save and the export, since it can observe the event loop
    // only from then on.
    EventLoopProbe probe(&window);
    window.cumulative_tab()->set_rows({row("2024-02-02", "a", "거세", "88", "20"), row("2024-02-03", "b", "암", "90", "18")});
    seams.farm = u("B");
    window.cumulative_tab()->save_to_db(); // the store check, the save and the report it reloads
    EXPECT_EQ(window.report_tab()->table()->rowCount(), 2);
    seams.file_answers.push_back({dir.filePath(QStringLiteral("report.xlsx")), {}});
    window.report_tab()->export_to_excel();
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("report.xlsx"))));
    // The lower bound matters for the two zero checks that follow: a probe that had seen nothing
    // would pass them as well.
    EXPECT_GE(probe.steps(), 4);
    EXPECT_EQ(probe.stalled(), 0);
    EXPECT_EQ(probe.enabled_buttons_seen(), 0);
}

TEST(GradeWindow, TablesTakeThreeFifthsOfTheirSplitterAtTheWindowsSize)
{
    // The window opens at its own size dressed with the shared theme; in the workspace and
    // the report the table gets 3 parts of its splitter and the chart 2.
    QTemporaryDir dir;
    Seams seams;
    GradeMainWindow window(dir.filePath(QStringLiteral("grade.db")));
    apply_cyber_theme(&window);
    window.show();
    for (QWidget *tab : {static_cast<QWidget *>(window.simple_tab()), static_cast<QWidget *>(window.report_tab())}) {
        window.tabs()->setCurrentWidget(tab);
        // A page is laid out once it is shown and events have run; before that the splitter has no
        // final sizes to measure.
        QCoreApplication::processEvents();
        QSplitter *splitter = tab->findChild<QSplitter *>();
        ASSERT_TRUE(splitter);
        const QList<int> sizes = splitter->sizes();
        ASSERT_EQ(sizes.size(), 2);
        // Dividing by the sum of both panes leaves the splitter handle out. The tolerance allows
        // for whole pixels.
        EXPECT_NEAR(double(sizes[0]) / (sizes[0] + sizes[1]), 0.6, 0.03) << sizes[0] << " : " << sizes[1];
    }
}

TEST(GradeWindow, PlotsShowTheirLabelsWholeAtTheWindowsSize)
{
    // At the window's own size the plots below the tables of the workspace and of the report
    // must be high enough for Qt Charts to draw tick labels, axis titles and legend whole
    // rather than eliding them to "...".
    QTemporaryDir dir;
    Seams seams;
    const QString store = dir.filePath(QStringLiteral("grade.db"));
    std::vector<StoredCarcass> stored;
    // Six pigs on one day of each month give twelve daily groups, from 80 to 95 kg and 14 to 24
    // mm. The bytes made by toUtf8 live until the end of the statement, long enough for carcass to
    // read the pointer.
    for (int month = 1; month <= 12; ++month)
        for (int k = 0; k < 6; ++k)
            stored.push_back(carcass("F", month % 2 ? "S1" : "S2",
                                     QStringLiteral("2024-%1-05").arg(month, 2, 10, QLatin1Char('0')).toUtf8().constData(),
                                     80 + 3 * k, 14 + 2 * k, k % 3 ? "1" : "1+", 110.0));
    save_carcasses(store, u("F"), {}, stored);
    GradeMainWindow window(store);
    apply_cyber_theme(&window);
    window.show();
    // The slot is called by name, and the direct connection makes it finish before the next line
    // runs.
    QMetaObject::invokeMethod(window.centralWidget(), "fill_snapshot_sample", Qt::DirectConnection);
    // The report is made while its tab is still hidden, the case behind the count of labels
    // further down.
    window.report_tab()->reload_farm_list(u("F"));
    // The checks below hold for this size, so the test stops if the window opens at another.
    ASSERT_EQ(window.size(), QSize(1300, 800));
    const std::pair<QWidget *, QtCharts::QChart *> plots[] = {
        {window.simple_tab(), window.simple_tab()->canvas()->chart()},
        {window.report_tab(), window.report_tab()->canvas()->chart()}};
    // Texts with the number of times each is drawn (the share is an axis title and a legend entry).
    const std::vector<std::pair<const char *, int>> expected[] = {
        {{"도체중 (kg)", 1}, {"등지방 (mm)", 1}, {"80", 1}, {"90", 1}, {"15", 1}, {"25", 1}, {"1+", 1}, {"등외", 1}},
        {{"등지방 (mm)", 1}, {"1등급 이상 비율(%)", 2}, {"평균 등지방(mm)", 1}, {"도축일자/연도", 1}, {"01-05", 1}}};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i == 0 ? "workspace" : "report");
        window.tabs()->setCurrentWidget(plots[i].first);
        for (int round = 0; round < 3; ++round) // the page's resize, then the chart's layout
            QCoreApplication::processEvents();
        QStringList texts;
        quellin::test::collect_chart_texts(plots[i].second, texts);
        // Both the single ellipsis character U+2026 and three separate dots count as a shortened
        // text.
        for (const QString &text : texts)
            EXPECT_FALSE(text.contains(QChar(0x2026)) || text.contains(QStringLiteral("..."))) << text.toStdString();
        // No more often: a report made while its tab was hidden left the labels of its
        // earlier axes behind.
        for (const auto &[whole, times] : expected[i])
            EXPECT_EQ(texts.count(QString::fromUtf8(whole)), times) << whole << " in " << texts.join(" | ").toStdString();
        // The credit lies outside the plot, over neither points nor lines.
        const QGraphicsSimpleTextItem *credit =
            i == 0 ? window.simple_tab()->canvas()->credit() : window.report_tab()->canvas()->credit();
        EXPECT_FALSE(credit->sceneBoundingRect().intersects(plots[i].second->plotArea()));
    }
}
