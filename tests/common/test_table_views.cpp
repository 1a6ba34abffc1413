/*
 * Checks the table display code: the texts and colours the models supply, copying from a view,
 * scaled sizes and the watermark, and columns pinned at the right edge. Models are built from
 * small in-memory tables and asked directly where no widget is needed. The view tests show real
 * widgets and let pending events run before measuring, since geometry is only settled then. For
 * pinned columns, a second view over the same model is compared with the main one as it scrolls,
 * is clicked and is resized.
 */
#include "../support/column_in_sight.h"
#include "common/copyable_table_view.h"
#include "common/pinned_columns.h"
#include "common/preview_table_model.h"
#include "common/table_view_model.h"
#include "common/tool_header.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <cmath>

using namespace quellin;

namespace {

// Boars are named B0, B1 and so on by row. The counts are passed as single values so that numbers,
// texts and missing cells can share one column.
Table usage_table(const std::vector<Value> &counts)
{
    Column boar("Boar ID", ColumnKind::Text);
    for (std::size_t i = 0; i < counts.size(); ++i)
        boar.append_text("B" + std::to_string(i));
    return Table({boar, Column::from_values("Usage Count", counts)});
}

// An invalid QVariant also turns into an empty string, so a missing cell and an empty text look
// alike here.
QString shown(const QAbstractItemModel &model, int row, int column)
{
    return model.data(model.index(row, column)).toString();
}

} // namespace

TEST(TableViewModel, DisplayTextsFollowTheColumnKind)
{
    const DateTime day = DateTime::from_ymd(2022, 4, 9);
    // The number format is decided per column, not per cell. 30 reads "30" beside 7, but "30.0"
    // beside 2.5 or beside a missing number. A date in a column of mixed values keeps its time
    // part, while a true date column shows the day alone.
    Table table({Column::from_dates("Date", {day, std::nullopt}),
                 Column::from_numbers("Whole", {30, 7}),
                 Column::from_numbers("Fractional", {30, 2.5}),
                 Column::from_numbers("Gappy", {30, std::nan("")}),
                 Column::from_values("Mixed", {Value::of_date(day), Value::of_number(30)}),
                 Column::from_texts("Text", {"0561YY202", ""})});
    TableViewModel model(table);
    const QStringList row0{QStringLiteral("2022-04-09"), QStringLiteral("30"), QStringLiteral("30.0"),
                           QStringLiteral("30.0"), QStringLiteral("2022-04-09 00:00:00"), QStringLiteral("0561YY202")};
    const QStringList row1{QString(), QStringLiteral("7"), QStringLiteral("2.5"), QString(), QStringLiteral("30"), QString()};
    for (int c = 0; c < 6; ++c) {
        EXPECT_EQ(shown(model, 0, c), row0[c]) << c;
        EXPECT_EQ(shown(model, 1, c), row1[c]) << c;
    }
    EXPECT_EQ(model.headerData(2, Qt::Horizontal).toString(), QStringLiteral("Fractional"));
    // Row headers count from 1, so section 1 reads "2".
    EXPECT_EQ(model.headerData(1, Qt::Vertical).toString(), QStringLiteral("2"));
    EXPECT_FALSE(model.headerData(0, Qt::Horizontal, Qt::FontRole).isValid());
    EXPECT_FALSE(model.flags(model.index(0, 0)) & Qt::ItemIsEditable);
    // A cell has no children; a table model must answer 0 for any valid parent.
    EXPECT_EQ(model.rowCount(model.index(0, 0)), 0);
    EXPECT_FALSE(model.data(model.index(0, 0), Qt::BackgroundRole).isValid());

    PreviewTableModel preview(table.head(1));
    EXPECT_EQ(shown(preview, 0, 0), QStringLiteral("2022-04-09 00:00:00")); // no date formatting
    EXPECT_EQ(preview.rowCount(), 1);
}

TEST(TableViewModel, ThresholdPaintsRowsAndRepaintsWithoutReload)
{
    // Row by row against a threshold of 30: 30 reaches it, 29 does not, the text "31" is read as a
    // number and does, and "many" and the missing value never do. That leaves rows 0 and 2.
    TableViewModel model(usage_table({Value::of_number(30), Value::of_number(29), Value::of_text("31"),
                                      Value::of_text("many"), Value::missing()}),
                         QStringLiteral("Usage Count"), 30);
    // Reads the colour from column 0 although the counts are in column 1, which shows that the
    // whole row is painted and not just the deciding cell.
    auto red_rows = [&model] {
        std::vector<int> rows;
        for (int r = 0; r < model.rowCount(); ++r) {
            const QVariant colour = model.data(model.index(r, 0), Qt::ForegroundRole);
            if (colour.isValid()) {
                EXPECT_EQ(colour.value<QColor>(), TableViewModel::HIGHLIGHT_COLOR);
                rows.push_back(r);
            }
        }
        return rows;
    };
    EXPECT_EQ(red_rows(), (std::vector<int>{0, 2}));

    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    // A new threshold must be announced as one change of the text colour over all cells, from (0,
    // 0) to (4, 1). A model reset would also repaint, but views drop their selection on one. With
    // 29 as the limit, row 1 joins the red rows.
    model.set_threshold(29);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(changed[0][0].toModelIndex(), model.index(0, 0));
    EXPECT_EQ(changed[0][1].toModelIndex(), model.index(4, 1));
    EXPECT_EQ(changed[0][2].value<QVector<int>>(), QVector<int>{Qt::ForegroundRole});
    EXPECT_EQ(red_rows(), (std::vector<int>{0, 1, 2}));

    // Without a highlight column nothing is coloured and nothing is announced.
    TableViewModel plain(usage_table({Value::of_number(99)}));
    QSignalSpy plain_changed(&plain, &QAbstractItemModel::dataChanged);
    plain.set_threshold(1);
    EXPECT_EQ(plain_changed.count(), 0);
    EXPECT_FALSE(plain.data(plain.index(0, 1), Qt::ForegroundRole).isValid());
}

namespace {

// WCAG 2 contrast ratio of two colours.
double contrast(const QColor &a, const QColor &b)
{
    // Each channel is first turned from its stored sRGB value into linear light, then weighted by
    // how bright the eye sees it, green most and blue least.
    auto luminance = [](const QColor &c) {
        auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double x = luminance(a), y = luminance(b);
    // The brighter colour always goes on top, so the order of the arguments does not matter. Black
    // and white give 1.05 / 0.05 = 21, the largest ratio possible.
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

} // namespace

TEST(TableViewModel, FlaggedRowsAreReadableOnEveryRowBackground)
{
    // Plain and alternate rows of the dark theme, and a selected row: at least the 4.5 : 1
    // that text needs to be read with ease.
    for (const char *background : {"#0d1117", "#161b22", "#1a3a4a"})
        EXPECT_GE(contrast(TableViewModel::HIGHLIGHT_COLOR, QColor(QString::fromLatin1(background))), 4.5) << background;
    // And it is a red.
    EXPECT_GT(TableViewModel::HIGHLIGHT_COLOR.red(), 2 * TableViewModel::HIGHLIGHT_COLOR.green());
}

TEST(CopyableTableView, CtrlCCopiesTheBoundingRectangleOfTheSelection)
{
    std::vector<Column> columns;
    // Every cell spells out its own row and column, so the copied text shows exactly which cells
    // were taken.
    for (int c = 0; c < 5; ++c) {
        Column column("c" + std::to_string(c), ColumnKind::Text);
        for (int r = 0; r < 4; ++r)
            column.append_text("r" + std::to_string(r) + "c" + std::to_string(c));
        columns.push_back(std::move(column));
    }
    TableViewModel model{Table(std::move(columns))};
    CopyableTableView view;
    view.setModel(&model);
    view.show();
    QApplication::clipboard()->setText(QStringLiteral("before"));
    // Only two cells are selected, (0, 0) and (2, 3). The copy fills in the rectangle they span, 3
    // rows by 4 columns, with tabs between cells and no line break at the end; row 3 and column 4
    // stay out.
    view.selectionModel()->select(model.index(0, 0), QItemSelectionModel::Select);
    view.selectionModel()->select(model.index(2, 3), QItemSelectionModel::Select);
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(),
              QStringLiteral("r0c0\tr0c1\tr0c2\tr0c3\nr1c0\tr1c1\tr1c2\tr1c3\nr2c0\tr2c1\tr2c2\tr2c3"));

    // Nothing selected: the clipboard stays as it was.
    view.clearSelection();
    QApplication::clipboard()->setText(QStringLiteral("kept"));
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("kept"));
    // The copy command is an action of the view itself. The tab in its text sets the shortcut
    // apart from the name.
    ASSERT_EQ(view.actions().size(), 1);
    EXPECT_EQ(view.actions()[0]->text(), QStringLiteral("Copy\tCtrl+C"));
}

TEST(ToolHeader, DpScalingAndWatermarkPlacement)
{
    // Sizes are given for 96 dpi, so 120 dpi multiplies them by 1.25: 80 becomes 100. Exact halves
    // go to the even number, as the next two lines show.
    EXPECT_EQ(dp_for_dpi(80, 120), 100);
    EXPECT_EQ(dp_for_dpi(6, 120), 8);  // 7.5 to the even neighbour
    EXPECT_EQ(dp_for_dpi(10, 120), 12); // 12.5 to the even neighbour
    EXPECT_EQ(dp_for_dpi(24, 120), 30);
    EXPECT_EQ(_dp(24, nullptr), 24);

    QWidget window;
    window.resize(400, 300);
    auto *mark = new WatermarkLabel(&window, 14, 10, true);
    window.show();
    // Resized after being shown, so the label has to follow the window and not just be placed
    // once.
    window.resize(500, 320);
    QApplication::processEvents();
    EXPECT_EQ(mark->text(), QStringLiteral("Developed by Tamsk"));
    // QRect::right() is the last pixel inside the rectangle, hence the + 1. The right edge is
    // expected at 500 - 14 = 486 and the bottom at 320 - 10 = 310.
    EXPECT_EQ(mark->geometry().right() + 1, 500 - 14);
    EXPECT_EQ(mark->geometry().bottom() + 1, 320 - 10);
    EXPECT_TRUE(mark->testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST(PinnedColumns, KeepTheLastColumnsInSightWhileTheRestScrolls)
{
    // Eight columns of up to 16 characters and 300 rows in a 600 x 300 view.
    std::vector<Column> columns;
    for (int c = 0; c < 8; ++c) {
        Column column("heading" + std::to_string(c), ColumnKind::Text);
        for (int r = 0; r < 300; ++r)
            column.append_text("r" + std::to_string(r) + "c" + std::to_string(c) + "-wide-text");
        columns.push_back(std::move(column));
    }
    TableViewModel model{Table(std::move(columns))};
    QTableView view;
    view.setModel(&model);
    // Scrolling by pixel lets the view stop exactly at its right end, which the comparison of
    // rectangles below relies on.
    view.setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    auto *pinned = new PinnedColumns(&view);
    pinned->set_columns({6, 7});
    view.resize(600, 300);
    view.show();
    view.resizeColumnsToContents();
    QApplication::processEvents();
    const int port = view.viewport()->width();
    // Makes sure that column 6 starts beyond the viewport. Otherwise the checks that follow would
    // pass without any pinning.
    ASSERT_GT(view.columnViewportPosition(6), port); // out of the view's own sight
    for (int column : {6, 7})
        EXPECT_TRUE(sight_test::column_in_sight(view, column));
    EXPECT_FALSE(sight_test::column_in_sight(view, 5));

    // Down the table the pinned cells stay beside their rows.
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum() / 2);
    QApplication::processEvents();
    // Confirms that the view really moved, so that the next check is not made at the top again.
    EXPECT_GT(view.rowAt(0), 100);
    EXPECT_TRUE(sight_test::column_in_sight(view, 7));

    // A click on a pinned cell selects that cell of the view and leaves the columns where
    // they are.
    QTableView *copy = pinned->pinned_view();
    // The row is looked up in the main view and then clicked in the copy through the same model
    // index, so both have to show the same rows.
    const int row = view.rowAt(view.viewport()->height() / 2);
    QTest::mouseClick(copy->viewport(), Qt::LeftButton, {}, copy->visualRect(model.index(row, 7)).center());
    EXPECT_EQ(view.currentIndex(), model.index(row, 7));
    EXPECT_TRUE(view.selectionModel()->isSelected(model.index(row, 7)));
    // A view normally scrolls to a cell that becomes current. Here that would push the other
    // columns aside although the cell is already visible in the copy.
    EXPECT_EQ(view.horizontalScrollBar()->value(), 0);

    // Scrolled fully right, the copy lies exactly over the columns it shows, so the
    // columns before them can be read.
    view.horizontalScrollBar()->setValue(view.horizontalScrollBar()->maximum());
    QApplication::processEvents();
    for (int column : {6, 7})
        EXPECT_EQ(sight_test::column_rect(view, *pinned->pinned_view(), column),
                  sight_test::column_rect(view, view, column));
    EXPECT_TRUE(sight_test::column_in_sight(view, 5));

    // Room for every column: no copy; likewise with nothing to pin.
    view.resize(view.horizontalHeader()->length() + 200, 300);
    QApplication::processEvents();
    EXPECT_FALSE(pinned->pinned_view()->isVisible());
    EXPECT_TRUE(sight_test::column_in_sight(view, 7));
    view.resize(600, 300);
    QApplication::processEvents();
    // The copy has to be back before the pin list is emptied, or its absence afterwards would
    // prove nothing.
    EXPECT_TRUE(pinned->pinned_view()->isVisible());
    pinned->set_columns({});
    EXPECT_FALSE(pinned->pinned_view()->isVisible());
}
