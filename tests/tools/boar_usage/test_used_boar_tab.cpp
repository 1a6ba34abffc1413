/*
 * Drives the boar usage tab through its public methods and checks what the user would meet:
 * message texts, table rows, highlight flags and the files written. Tests that reach a dialog or
 * message first create a Seams, which answers from queues and logs the requests, so answers have
 * to be queued before the call that uses them. Records enter by set_records or load_excel,
 * run_summary turns them into the summary, and exports are read back from a temporary folder. One
 * test bypasses the tab and checks the HTML report alone; the last one shows a window and measures
 * its table header.
 */
#include "../../support/event_loop_probe.h"
#include "common/copyable_table_view.h"
#include "common/table_view_model.h"
#include "common/theme.h"
#include "core/xlsx_reader.h"
#include "core/xlsx_writer.h"
#include "tool_test_support.h"
#include "tools/boar_usage/usage_export.h"
#include "tools/boar_usage/used_boar_tab.h"

#include <QCoreApplication>
#include <QFile>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quellin;
using boar_test::records;
using boar_test::Seams;

namespace {

// Boar "HEAVY" with `heavy` records on different days, "LIGHT" with `light`.
Table usage_records(int heavy, int light)
{
    // The rows below hold bare pointers into these strings, so the list must be complete before
    // the first c_str() and must outlive the records() call. Adding a date later could move the
    // strings and leave the pointers dangling.
    std::vector<std::string> dates;
    // The longer of the two counts sets the length, so both loops below stay in range: 30 and 29
    // give 30 dates, 2024-01-01 to 2024-01-30.
    for (int i = 0; i < std::max(heavy, light); ++i)
        dates.push_back(format_date(DateTime::from_days(days_from_civil(2024, 1, 1) + i)));
    std::vector<std::vector<const char *>> rows;
    for (int i = 0; i < heavy; ++i)
        rows.push_back({dates[i].c_str(), "HEAVY", "S1", "YY"});
    for (int i = 0; i < light; ++i)
        rows.push_back({dates[i].c_str(), "LIGHT", "S2", "LL"});
    return records(rows);
}

// Gives one flag per model row in row order, so comparing with an expected list checks the row
// count as well.
std::vector<bool> flags(const TableViewModel &model)
{
    std::vector<bool> out;
    for (int r = 0; r < model.rowCount(); ++r)
        out.push_back(model.is_highlighted(r));
    return out;
}

// Five bytes hold the whole "%PDF-" mark and more than the four of a zip archive. A file that
// cannot be opened gives an empty array, which fails the startsWith checks instead of stopping the
// test.
QByteArray head_of(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(5) : QByteArray();
}

} // namespace

TEST(UsedBoarTab, SpinBoxRepaintsFlagsWithoutARun)
{
    Seams seams;
    UsedBoarTab tab;
    // The two counts lie on either side of the starting threshold: 30 is flagged and 29 is not.
    // Setting the spin box to 29 flags both, which also shows that a count equal to the threshold
    // qualifies.
    tab.set_records(usage_records(30, 29));
    tab.run_summary();
    EXPECT_EQ(seams.last_text(), QStringLiteral("Summary computed."));
    EXPECT_EQ(flags(*tab.summary_model()), (std::vector<bool>{true, false}));
    tab.threshold_spin()->setValue(29);
    EXPECT_EQ(flags(*tab.summary_model()), (std::vector<bool>{true, true}));
    // A second run would have added another "Summary computed." message, so a single entry proves
    // that the flags changed without one.
    EXPECT_EQ(seams.messages.size(), 1u);
    EXPECT_EQ(tab.threshold_spin()->prefix(), QStringLiteral("Usage \u2265 "));
    EXPECT_EQ(tab.threshold_spin()->maximum(), 999);
}

TEST(UsedBoarTab, UploadReadsTheWorkbookThroughTheColumnAssignment)
{
    Seams seams;
    QTemporaryDir dir;
    XlsxSheet sheet;
    // The sheet has Korean headers while the mapping further down speaks of "Mating Date" and
    // "Boar ID", so the load has to bring the two namings together.
    sheet.append_row({XlsxCell::text_cell(QStringLiteral("\uAD50\uBC30\uC77C")),                  // 교배일
                      XlsxCell::text_cell(QStringLiteral("\uAD50\uBC30\uC6C5\uB3C8 \uBC88\uD638")), // 교배웅돈 번호
                      XlsxCell::text_cell(QStringLiteral("Sow"))});
    // The date is a true date cell, not text, which is why the loaded table shows it with a
    // midnight time.
    sheet.append_row({XlsxCell::date_cell(QDate(2024, 3, 1)), XlsxCell::text_cell(QStringLiteral("007YY")),
                      XlsxCell::text_cell(QStringLiteral("S1"))});
    XlsxWorkbook book;
    book.sheets.push_back(sheet);
    const QString path = dir.filePath(QStringLiteral("matings.xlsx"));
    write_xlsx(path, book);

    UsedBoarTab tab;
    // Typed before the first load and compared after the second: loading records must leave the
    // cull box alone.
    tab.cull_edit()->setPlainText(QStringLiteral("X1"));
    // Cancelled column assignment: nothing loaded, but the folder is remembered.
    seams.file_answers.push_back({path, {}});
    // Seams starts with no mapping, and that is what cancels the column assignment here. The file
    // dialog itself is answered, so the folder is already known.
    tab.load_excel();
    EXPECT_TRUE(tab.data().base.empty());
    EXPECT_EQ(tab.last_folder(), dir.path());
    EXPECT_TRUE(seams.messages.empty());

    seams.mapping = ColumnMapping{{QStringLiteral("mating"), QStringLiteral("Mating Date")},
                                  {QStringLiteral("boar"), QStringLiteral("Boar ID")},
                                  {QStringLiteral("sow"), QStringLiteral("Sow")}};
    seams.file_answers.push_back({path, {}});
    tab.load_excel();
    // The next lines index entry 1, so a missing request has to end the test here. That second
    // dialog must open in the folder remembered from the cancelled load.
    ASSERT_EQ(seams.file_requests.size(), 2u);
    EXPECT_EQ(seams.file_requests[1].title, QStringLiteral("Upload Excel"));
    EXPECT_EQ(seams.file_requests[1].path, dir.path());
    EXPECT_EQ(seams.file_requests[1].filter, QStringLiteral("Excel (*.xlsx *.xls)"));
    EXPECT_EQ(seams.last_text(), QStringLiteral("Loaded. Click 'Run'."));
    const QAbstractItemModel &shown = *tab.records_model();
    EXPECT_EQ(shown.data(shown.index(0, 0)).toString(), QStringLiteral("2024-03-01 00:00:00")); // as read
    EXPECT_EQ(shown.data(shown.index(0, 1)).toString(), QStringLiteral("007YY"));
    EXPECT_EQ(tab.cull_edit()->toPlainText(), QStringLiteral("X1"));

    // An unreadable file warns and keeps the loaded data.
    const QString broken = dir.filePath(QStringLiteral("broken.xlsx"));
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("junk");
    // Closing flushes the four bytes to disk before the tab tries to read them as a workbook.
    file.close();
    seams.file_answers.push_back({broken, {}});
    tab.load_excel();
    EXPECT_EQ(seams.last_kind(), MessageKind::Warning);
    EXPECT_TRUE(seams.last_text().startsWith(QStringLiteral("Failed: "))) << seams.last_text().toStdString();
    EXPECT_EQ(tab.data().base.row_count(), 1u);
}

TEST(UsedBoarTab, CullListAddsClearsAndAsks)
{
    Seams seams;
    UsedBoarTab tab;
    // Five boars have one record each; four will be culled and one kept. The tables should
    // therefore show 1 row after culling and the summary 5 again after clearing.
    tab.set_records(records({{"2024-01-01", "A1", "S", "YY"}, {"2024-01-01", "A2", "S", "YY"},
                             {"2024-01-01", "A3", "S", "YY"}, {"2024-01-01", "A4", "S", "YY"},
                             {"2024-01-01", "B", "S", "YY"}}));
    tab.add_to_cull();
    EXPECT_EQ(seams.last_text(), QStringLiteral("Enter at least one Boar ID."));

    // Mixes the accepted separators: semicolon with a space, comma and line break. The text must
    // split into exactly four IDs, with no blank around "A2".
    tab.cull_edit()->setPlainText(QStringLiteral("A1; A2,A3\nA4"));
    tab.add_to_cull();
    // Guards the size() - 2 index below. Adding to the list runs the summary by itself, so its
    // message comes just before the "Added" one.
    ASSERT_GE(seams.messages.size(), 3u);
    EXPECT_EQ(seams.messages[seams.messages.size() - 2].text, QStringLiteral("Summary computed."));
    EXPECT_EQ(seams.last_text(), QStringLiteral("Added 4 boar(s) to Cull List."));
    EXPECT_EQ(tab.summary_model()->rowCount(), 1);
    EXPECT_EQ(tab.records_model()->rowCount(), 1);

    // With No as the answer nothing follows the question, so the question stays the last message
    // and the four boars stay culled.
    seams.answers = {false};
    tab.clear_cull_list();
    EXPECT_EQ(seams.last_text(), QStringLiteral("Clear Cull List?"));
    EXPECT_EQ(tab.summary_model()->rowCount(), 1);
    seams.answers = {true};
    tab.clear_cull_list();
    EXPECT_EQ(seams.last_text(), QStringLiteral("Cull List cleared."));
    EXPECT_EQ(tab.summary_model()->rowCount(), 5);
    // The list is empty by now, so the call ends with a notice and the summary has nothing to
    // regain.
    tab.clear_cull_list();
    EXPECT_EQ(seams.last_text(), QStringLiteral("Cull List is already empty."));

    seams.answers = {false};
    tab.reset_all();
    EXPECT_EQ(tab.summary_model()->rowCount(), 5);
    seams.answers = {true};
    // Set just before the confirmed reset and still 7 after it: a reset drops the records and the
    // cull text but keeps the threshold. The records table also keeps its four columns.
    tab.threshold_spin()->setValue(7);
    tab.reset_all();
    EXPECT_EQ(seams.last_text(), QStringLiteral("Reset done."));
    EXPECT_EQ(tab.summary_model()->rowCount(), 0);
    EXPECT_EQ(tab.records_model()->columnCount(), 4);
    EXPECT_TRUE(tab.cull_edit()->toPlainText().isEmpty());
    EXPECT_EQ(tab.threshold_spin()->value(), 7);
}

TEST(UsedBoarTab, ExportPicksTheFormatFromFilterAndName)
{
    Seams seams;
    QTemporaryDir dir;
    UsedBoarTab tab;
    tab.export_result();
    EXPECT_EQ(seams.last_text(), QStringLiteral("No summary to export."));

    // The second record has an unreadable date. Its boar must still be counted and exported, only
    // without a last mating date.
    tab.set_records(records({{"2024-01-05", "A<&>", "S1", "YY"}, {"bad", "B", "S2", "LL"}}), dir.path());
    tab.run_summary();
    struct Case {
        const char *name;
        const char *filter;
        const char *written;
        const char *message;
    };
    // A typed .pdf or .xlsx ending decides the format in upper or lower case, and the name stays
    // as typed: "report.PDF" under the Excel filter is written as a PDF. A name without an ending
    // takes that of the filter, so "chosen" becomes "chosen.pdf".
    const Case cases[] = {
        {"plain", "Excel (*.xlsx)", "plain.xlsx", "Exported as Excel."},
        {"report.PDF", "Excel (*.xlsx)", "report.PDF", "Exported as PDF."},
        {"chosen", "PDF (*.pdf)", "chosen.pdf", "Exported as PDF."},
        {"t6_usage.xlsx", "PDF (*.pdf)", "t6_usage.xlsx", "Exported as Excel."}, // typed type wins
    };
    for (const Case &c : cases) {
        seams.file_answers.push_back({dir.filePath(QString::fromUtf8(c.name)), QString::fromUtf8(c.filter)});
        tab.export_result();
        EXPECT_EQ(seams.last_text(), QString::fromUtf8(c.message)) << c.name;
        const QString written = dir.filePath(QString::fromUtf8(c.written));
        EXPECT_TRUE(QFile::exists(written)) << c.written;
        const bool pdf = QString::fromUtf8(c.message).contains(QLatin1String("PDF"));
        // Looks at the content, since a right name could hide the wrong format. An xlsx file is a
        // zip archive and so begins with PK and the bytes 3 and 4.
        EXPECT_TRUE(head_of(written).startsWith(pdf ? QByteArray("%PDF-") : QByteArray("PK\x03\x04", 4))) << c.written;
    }
    // Entry 0 comes from the first pass of the loop; its suggested name lies in the folder that
    // was handed to set_records.
    EXPECT_EQ(seams.file_requests[0].path, dir.filePath(QStringLiteral("Boar_Usage")));
    EXPECT_EQ(seams.file_requests[0].filter, QStringLiteral("PDF (*.pdf);;Excel (*.xlsx)"));

    // Reads back the file of the first case. Row 0 holds the headers, row 1 the dated boar and row
    // 2 the one without a date.
    const XlsxSheet sheet = read_xlsx(dir.filePath(QStringLiteral("plain.xlsx"))).sheets.at(0);
    EXPECT_EQ(sheet.name, QStringLiteral("Boar Usage"));
    EXPECT_EQ(xlsx_cell_text(sheet.cell(0, 0)), QStringLiteral("Last Mating"));
    EXPECT_EQ(sheet.cell(1, 0).type, XlsxCellType::Text);
    EXPECT_EQ(sheet.cell(1, 0).text, QStringLiteral("2024-01-05"));
    EXPECT_EQ(sheet.cell(1, 1).text, QStringLiteral("A<&>"));
    EXPECT_TRUE(sheet.cell(2, 0).is_empty()); // B has no readable date
    EXPECT_EQ(xlsx_cell_text(sheet.cell(2, 2)), QStringLiteral("1"));
}

TEST(UsageReport, HtmlEscapesDataAndMarksCountsFromTheThreshold)
{
    BoarData data;
    // The ID already contains "&amp;", so correct escaping turns it into "&amp;amp;"; leaving
    // existing entities alone would change the ID shown. Its two records reach the threshold of 2,
    // while C with one record stays below it.
    data.set_base(records({{"2024-01-05", "<b>A&amp;</b>", "S1", "Y\"Y"}, {"2024-01-04", "<b>A&amp;</b>", "S2", "YY"},
                           {"2024-01-03", "C", "S3", "LL"}}));
    data.run_clean_and_summarize();
    const QString html = usage_report_html(QStringLiteral("Sowtrel - Boar Usage Monitor"), data.summary,
                                           ReportHighlight{QStringLiteral("Usage Count"), 2});
    EXPECT_FALSE(html.contains(QStringLiteral("<b>A")));
    EXPECT_TRUE(html.contains(QStringLiteral("&lt;b&gt;A&amp;amp;&lt;/b&gt;")));
    EXPECT_TRUE(html.contains(QStringLiteral("<h1>Sowtrel - Boar Usage Monitor</h1>")));
    EXPECT_TRUE(html.contains(QStringLiteral("Developed by Tamsk")));
    EXPECT_EQ(html.count(QStringLiteral("color:#c00;font-weight:600")), 1); // only A's count of 2
    EXPECT_TRUE(html.contains(QStringLiteral("<td style=\"border:1px solid #999;color:#c00;font-weight:600\">2</td>")));
    EXPECT_TRUE(html.contains(QStringLiteral("<td style=\"border:1px solid #999\">2024-01-05</td>")));
    EXPECT_EQ(html.count(QStringLiteral("&nbsp;")), 2);
}

TEST(UsedBoarTab, TemplateIsStyledAsAWorkbookToFillIn)
{
    Seams seams;
    QTemporaryDir dir;
    UsedBoarTab tab;
    seams.file_answers.push_back({dir.filePath(QStringLiteral("t.xlsx")), {}});
    tab.download_template();
    // No folder is known to this new tab, so the dialog is offered a bare file name.
    EXPECT_EQ(seams.file_requests[0].path, QStringLiteral("GGP_Boar_Records_Template.xlsx"));
    EXPECT_EQ(seams.last_text(), QStringLiteral("Template saved."));
    const XlsxSheet sheet = read_xlsx(dir.filePath(QStringLiteral("t.xlsx"))).sheets.at(0);
    EXPECT_EQ(sheet.name, QStringLiteral("Mating Records"));
    const QStringList row1{QStringLiteral("Mating Date"), QStringLiteral("Boar ID"), QStringLiteral("Sow ID"),
                           QStringLiteral("Breed")};
    const QStringList row2{QStringLiteral("2022-04-09"), QStringLiteral("AJ6834YY210"), QStringLiteral("0561YY202"),
                           QStringLiteral("YY")};
    // Each pass checks one column: a bold header and, below it, a sample stored as text. That
    // includes the date, which therefore reads back exactly as "2022-04-09".
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(sheet.cell(0, c).text, row1[c]);
        EXPECT_TRUE(sheet.style_of(sheet.cell(0, c)).bold);
        EXPECT_EQ(sheet.cell(1, c).type, XlsxCellType::Text);
        EXPECT_EQ(sheet.cell(1, c).text, row2[c]);
        EXPECT_DOUBLE_EQ(sheet.column_widths.at(c), 18.0);
    }
    EXPECT_EQ(sheet.frozen_rows, 1);
    EXPECT_EQ(sheet.frozen_columns, 0);
}

TEST(UsedBoarTab, RunAndPdfExportKeepTheWindowTurning)
{
    Seams seams;
    QTemporaryDir dir;
    UsedBoarTab tab;
    tab.set_records(records({{"2024-01-05", "A", "S1", "YY"}, {"2024-01-06", "B", "S2", "LL"}}), dir.path());
    // Created after the records are set and before the run, so the two steps expected below are
    // the run and the PDF export.
    EventLoopProbe probe(&tab);
    tab.run_summary();
    seams.file_answers.push_back({dir.filePath(QStringLiteral("usage")), QStringLiteral("PDF (*.pdf)")});
    tab.export_result();
    EXPECT_EQ(seams.last_text(), QStringLiteral("Exported as PDF."));
    EXPECT_TRUE(head_of(dir.filePath(QStringLiteral("usage.pdf"))).startsWith("%PDF-"));
    EXPECT_EQ(probe.steps(), 2);
    EXPECT_EQ(probe.stalled(), 0);
    EXPECT_EQ(probe.enabled_buttons_seen(), 0);
}

TEST(UsedBoarTab, SummaryColumnsAreInViewAtTheWindowsSize)
{
    // The console opens the monitor 1200 x 700 px: the summary's last columns ("Usage
    // Count", "Breed") decide what happens to a boar and must be visible without scrolling.
    UsedBoarTab tab;
    // Applied before measuring, because a theme can change fonts and padding and with them the
    // column widths.
    apply_cyber_theme(&tab);
    tab.fill_snapshot_sample();
    tab.resize(1200, 700);
    tab.show();
    // Showing and resizing take effect through events, and handling one may post another, so
    // several rounds let the layout settle before it is measured.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    CopyableTableView *view = tab.summary_view();
    QHeaderView *header = view->horizontalHeader();
    const int last = header->count() - 1;
    // An empty header would make last equal to -1 and the position checks meaningless.
    ASSERT_GE(last, 0);
    EXPECT_EQ(tab.summary_model()->headerData(last, Qt::Horizontal).toString(), QStringLiteral("Breed"));
    // Adds the last column's left edge and width to get its right edge: 900 plus 200 fits a
    // viewport of 1100 but not one of 1099.
    EXPECT_LE(header->sectionViewportPosition(last) + header->sectionSize(last), view->viewport()->width());
    // The first column must start at 0 too; otherwise a view scrolled to the right could pass the
    // check above.
    EXPECT_EQ(header->sectionViewportPosition(0), 0);
}
