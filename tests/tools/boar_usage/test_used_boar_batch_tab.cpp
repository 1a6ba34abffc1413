/*
 * Drives the batch tab and its chart view as a user would: set_records loads the records,
 * run_batch aggregates them, and the breed, threshold and check box filters then change table and
 * chart together. Seams stands in for the dialogs: it collects messages and file requests, and a
 * test queues a file answer before it calls an export that asks for a path. The chart tests look
 * at laid-out items, so they show the view and process events first.
 */
#include "../../support/chart_overlap.h"
#include "common/table_view_model.h"
#include "core/xlsx_reader.h"
#include "tool_test_support.h"
#include "tools/boar_usage/batch_chart_view.h"
#include "tools/boar_usage/used_boar_batch_tab.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QComboBox>
#include <QCompleter>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsTextItem>
#include <QImage>
#include <QLabel>
#include <QSpinBox>
#include <QStringListModel>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quellin;
using boar_test::records;
using boar_test::Seams;

namespace {

// The five L boars mate from 2024-12-30 to 2025-01-03, across the new year but within ISO week 1
// of 2025, so they form one batch; 2025-01-06 starts week 2. AB12 has no breed and ends up under
// Unknown.
Table two_breeds()
{
    return records({
        {"2024-12-30", "L1", "S", "LL"}, {"2024-12-31", "L2", "S", "LL"}, {"2025-01-01", "L3", "S", "LL"},
        {"2025-01-02", "L4", "S", "LL"}, {"2025-01-03", "L5", "S", "LL"}, // 25-01 (LL): 5
        {"2025-01-06", "L1", "S", "LL"},                                  // 25-02 (LL): 1
        {"2025-01-06", "Y1", "S", "YY"}, {"2025-01-07", "Y1", "S", "YY"}, // 25-02 (YY): 1
        {"2025-01-08", "AB12", "S9", nullptr},
    });
}

QStringList labels_of(const BatchChartView &chart)
{
    QStringList out;
    for (const BatchChartBar &bar : chart.current().bars)
        out << bar.label;
    return out;
}

} // namespace

TEST(UsedBoarBatchTab, RunFillsFiltersAndFilterChangesRedraw)
{
    Seams seams;
    UsedBoarBatchTab tab;
    tab.export_agg_result();
    EXPECT_EQ(seams.last_text(), QStringLiteral("No table to export."));
    tab.set_records(two_breeds());
    EXPECT_EQ(tab.table_model()->rowCount(), 9); // the raw records until Run
    // Loaded records alone cannot be exported; the aggregation has to be run first.
    tab.export_agg_result();
    EXPECT_EQ(seams.last_text(), QStringLiteral("No table to export."));

    tab.run_batch();
    EXPECT_EQ(seams.last_text(), QStringLiteral("Batch aggregation done."));
    EXPECT_EQ(tab.breed_combo()->count(), 4); // All, LL, Unknown, YY
    EXPECT_EQ(tab.breed_combo()->currentText(), QStringLiteral("All"));
    // 25-01 has LL alone, yet its label names the breed, because the table as a whole holds
    // several breeds.
    EXPECT_EQ(labels_of(*tab.chart_view()),
              (QStringList{"25-01 (LL)", "25-02 (LL)", "25-02 (Unknown)", "25-02 (YY)"}));

    tab.breed_combo()->setCurrentText(QStringLiteral("LL"));
    EXPECT_EQ(labels_of(*tab.chart_view()), (QStringList{"25-01", "25-02"}));
    EXPECT_TRUE(tab.chart_view()->current().bars[0].at_threshold); // 5 boars at threshold 5
    EXPECT_FALSE(tab.chart_view()->current().bars[1].at_threshold);

    // The check box filters the table as well as the bars: of the batches with 5 and 1 boars, the
    // one with 5 remains.
    tab.only_check()->setChecked(true);
    EXPECT_EQ(tab.table_model()->rowCount(), 1);
    EXPECT_EQ(labels_of(*tab.chart_view()), (QStringList{"25-01"}));
    tab.threshold_spin()->setValue(6);
    EXPECT_EQ(tab.table_model()->rowCount(), 0);
    EXPECT_EQ(tab.chart_view()->current().title, QStringLiteral("No batch meets threshold"));

    // With the filtered table empty the export takes the whole aggregation.
    QTemporaryDir dir;
    // The chosen path has no suffix, so .xlsx comes from the file filter.
    seams.file_answers.push_back({dir.filePath(QStringLiteral("agg")), QStringLiteral("Excel (*.xlsx)")});
    tab.export_agg_result();
    EXPECT_EQ(seams.last_text(), QStringLiteral("Exported as Excel."));
    const XlsxSheet sheet = read_xlsx(dir.filePath(QStringLiteral("agg.xlsx"))).sheets.at(0);
    EXPECT_EQ(sheet.name, QStringLiteral("Usage by Batch"));
    // A header and the four aggregation rows, although LL is still chosen in the breed box.
    EXPECT_EQ(sheet.row_count(), 5);
    EXPECT_EQ(xlsx_cell_text(sheet.cell(0, 3)), QStringLiteral("Used Boars"));

    // At threshold 1 the filtered table has rows again. The typed .pdf suffix wins over the Excel
    // filter.
    tab.threshold_spin()->setValue(1);
    seams.file_answers.push_back({dir.filePath(QStringLiteral("agg.pdf")), QStringLiteral("Excel (*.xlsx)")});
    tab.export_agg_result();
    EXPECT_EQ(seams.last_text(), QStringLiteral("Exported as PDF."));
    // The records came without a folder, so the suggested path lies in the current directory.
    EXPECT_EQ(seams.file_requests.back().path, QDir::current().filePath(QStringLiteral("Boar_Usage_by_Batch")));
}

TEST(UsedBoarBatchTab, BoarDetailsShowAndExport)
{
    Seams seams;
    QTemporaryDir dir;
    UsedBoarBatchTab tab;
    // Blanks count as no boar chosen.
    tab.boar_combo()->setEditText(QStringLiteral("  "));
    tab._drilldown_boar();
    EXPECT_EQ(seams.last_text(), QStringLiteral("Select a Boar ID first."));

    // The folder passed here is the one suggested for the history export below.
    tab.set_records(two_breeds(), dir.path());
    EXPECT_EQ(tab.boar_combo()->count(), 7); // L1-L5, Y1, AB12
    EXPECT_EQ(tab.boar_combo()->itemText(0), QStringLiteral("AB12"));
    QCompleter *completer = tab.boar_combo()->completer();
    // ASSERT, because the pointer is dereferenced right after.
    ASSERT_NE(completer, nullptr);
    EXPECT_EQ(completer->caseSensitivity(), Qt::CaseInsensitive);
    completer->setCompletionPrefix(QStringLiteral("ab"));
    EXPECT_EQ(completer->currentCompletion(), QStringLiteral("AB12"));

    const std::size_t before = seams.messages.size();
    // Completion ignores case but the lookup does not: ab12 finds nothing although the prefix ab
    // completes to AB12. The outcome goes to the label without a message box, hence the unchanged
    // message count.
    tab.boar_combo()->setEditText(QStringLiteral("ab12"));
    tab._drilldown_boar();
    EXPECT_EQ(tab.stats_label()->text(), QStringLiteral("No records for this boar."));
    EXPECT_EQ(tab.details_model()->columnCount(), 0);
    EXPECT_EQ(seams.messages.size(), before);

    // The blanks around the ID are trimmed before the lookup.
    tab.boar_combo()->setEditText(QStringLiteral(" Y1 "));
    tab._drilldown_boar();
    EXPECT_EQ(tab.stats_label()->text(), QStringLiteral("Total matings: 2   |   Last mating: 2025-01-07"));
    EXPECT_EQ(tab.details_model()->rowCount(), 2);

    // With neither a suffix nor a file filter, the export falls back to Excel.
    seams.file_answers.push_back({dir.filePath(QStringLiteral("y1")), {}});
    tab._export_boar_result();
    EXPECT_EQ(seams.file_requests.back().path, dir.filePath(QStringLiteral("Y1_mating_history")));
    EXPECT_EQ(seams.file_requests.back().title, QStringLiteral("Export Boar History"));
    EXPECT_EQ(seams.last_text(), QStringLiteral("Exported as Excel."));
    const XlsxSheet sheet = read_xlsx(dir.filePath(QStringLiteral("y1.xlsx"))).sheets.at(0);
    EXPECT_EQ(sheet.name, QStringLiteral("Boar History"));
    // Row 0 is the header, so row 1 holds the newest mating; column 4 is Batch.
    EXPECT_EQ(sheet.cell(1, 0).text, QStringLiteral("2025-01-07"));
    EXPECT_EQ(xlsx_cell_text(sheet.cell(1, 4)), QStringLiteral("25-02"));

    // The export looks up the typed ID itself, with no call of _drilldown_boar, and reports an
    // unknown boar in a message instead of the label.
    tab.boar_combo()->setEditText(QStringLiteral("nobody"));
    tab._export_boar_result();
    EXPECT_EQ(seams.last_text(), QStringLiteral("No records for this boar."));

    tab.reset_all();
    EXPECT_EQ(seams.last_text(), QStringLiteral("Reset done."));
    EXPECT_EQ(tab.boar_combo()->count(), 0);
    EXPECT_EQ(tab.breed_combo()->count(), 1);
    EXPECT_TRUE(tab.stats_label()->text().isEmpty());
    // Reset brings back the five history columns without rows, unlike the failed lookup above,
    // which left 0 columns.
    EXPECT_EQ(tab.details_model()->columnCount(), 5);
    EXPECT_EQ(tab.table_model()->columnCount(), 4);
    EXPECT_TRUE(tab.chart_view()->current().title.isEmpty());
}

// A year of weekly batches for three breeds: the labels thin out so that none touch, the
// values go where they would pile up, and the chart asks for room to scroll through. A
// handful of batches stays as it was: every label and value, no extra width.
TEST(BatchChart, ManyBatchesStayReadable)
{
    // 159 is 3 * 53: one bar per week 1 to 53 for each of the breeds D, L and Y.
    for (const int n : {6, 159}) {
        BatchChart chart{QStringLiteral("Used Boars per Batch"), {}};
        for (int i = 0; i < n; ++i)
            chart.bars.push_back({QStringLiteral("25-%1 (%2)").arg(i % 53 + 1, 2, 10, QLatin1Char('0')).arg(QStringLiteral("DLY").at(i / 53)), double(10 + i % 17), i % 5 == 0});
        BatchChartView view;
        view.resize(800, 400);
        view.show_chart(chart);
        // No scroll area surrounds the view here, so the test widens it to the minimum width
        // itself. That width depends on the number of bars, so it is read after show_chart.
        view.resize(std::max(800, view.minimumWidth()), 400);
        view.show();
        QCoreApplication::processEvents();
        const int labels = count_visible(view.batch_labels());
        const int values = count_visible(view.value_labels());
        EXPECT_EQ(touching_neighbours(view.batch_labels()), 0) << n;
        EXPECT_EQ(touching_neighbours(view.value_labels()), 0) << n;
        if (n == 6) {
            EXPECT_EQ(labels, 6);
            EXPECT_EQ(values, 6);
            EXPECT_EQ(view.minimumWidth(), 300);
        } else {
            // n / 4 is 39 in whole numbers: thinning must hide some of the 159 labels but leave at
            // least that many.
            EXPECT_GE(labels, n / 4);
            EXPECT_LT(labels, n);
            EXPECT_TRUE(view.batch_labels().front()->isVisible());
            // Bars keep at least a few pixels: the chart is wider than the window.
            EXPECT_GE(view.chart()->plotArea().width() / n, 5.0);
            EXPECT_GT(view.minimumWidth(), 800);
        }
    }
}

TEST(BatchChartView, TitleWholeAndEmptyAreaDarkAtEveryWidth)
{
    BatchChart chart;
    chart.title = QStringLiteral("Used Boars per Batch");
    // The values run from 1 to 7 and i % 7 >= 4 marks those from 5 up, so both kinds of bar are
    // drawn.
    for (int i = 0; i < 18; ++i)
        chart.bars.push_back(BatchChartBar{QStringLiteral("24-%1 (YY)").arg(30 + i), double(1 + i % 7), i % 7 >= 4});
    for (const int width : {300, 360, 450, 600}) {
        // Drawn before and after the view is on screen.
        BatchChartView view;
        view.show_chart(chart);
        view.resize(width, 400);
        view.show();
        QCoreApplication::processEvents();
        view.show_chart(chart);
        QCoreApplication::processEvents();
        QStringList texts;
        // The title must be found in full, as a shortened one would be a different string. The two
        // text item classes share no text accessor, so each gets its own cast, and hidden items do
        // not count.
        for (QGraphicsItem *item : view.scene()->items()) {
            if (auto *text = dynamic_cast<QGraphicsTextItem *>(item); text && text->isVisible())
                texts << text->toPlainText();
            if (auto *text = dynamic_cast<QGraphicsSimpleTextItem *>(item); text && text->isVisible())
                texts << text->text();
        }
        EXPECT_TRUE(texts.contains(chart.title)) << width << ": " << texts.join(QLatin1Char('|')).toStdString();
        // Cleared, the area takes the window's dark background rather than a white block.
        view.clear_chart();
        QCoreApplication::processEvents();
        const QImage blank = view.grab().toImage();
        // The centre is taken from the image size, not the widget size, because on a scaled screen
        // the grabbed image has more pixels.
        const QColor middle = blank.pixelColor(blank.width() / 2, blank.height() / 2);
        // Lightness runs from 0 to 255, with white at 255.
        EXPECT_LT(middle.lightness(), 60) << width << " " << middle.name().toStdString();
    }
}
