/*
 * Builds a workbook in memory, writes it and reads it back, first through our own reader and then
 * through openpyxl, and checks that workbooks the writer must refuse raise an error. sample_book()
 * feeds both round trips, so a cell moved or restyled there has to be matched in the addresses and
 * values of the Python test. The refusal test puts a small file in place first, since a refused
 * save must not cost the user the file already there.
 */
#include "core/atomic_file.h"
#include "core/xlsx_reader.h"
#include "core/xlsx_writer.h"
#include "test_xlsx_support.h"
#include "tests/support/missing_tool.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

using namespace quellin;

namespace {

QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

// Worn by cell C2, which the openpyxl test inspects. Font and fill colours differ, so a swap of
// the two is noticed. They are six hex digits without alpha; openpyxl is expected to show them as
// FFFF0000 and FFFFF0F0.
XlsxStyle bold_red_on_pink()
{
    XlsxStyle s;
    s.bold = true;
    s.font_color = QStringLiteral("FF0000");
    s.fill_color = QStringLiteral("FFF0F0");
    return s;
}

// Three sheets much like the tools write: a styled heading row, Korean text, numbers,
// dates, booleans, gaps, widths and frozen panes; the second sheet is active.
XlsxWorkbook sample_book()
{
    XlsxWorkbook book;
    book.sheets.resize(3);
    XlsxSheet &a = book.sheets[0];
    a.name = QStringLiteral("Mating Records");
    XlsxStyle head;
    head.bold = true;
    const int h = a.add_style(head);
    const int warn = a.add_style(bold_red_on_pink());
    XlsxStyle example;
    example.font_color = QStringLiteral("666666");
    example.fill_color = QStringLiteral("EEEEEE");
    example.align = XlsxAlign::Center;
    example.border = true;
    const int ex = a.add_style(example);
    XlsxStyle day;
    // This format shows the day alone, while the cell that uses it also holds 13:45:30; the time
    // has to come back although it is not displayed.
    day.number_format = QStringLiteral("yyyy/mm/dd");
    const int d = a.add_style(day);
    a.append_row({XlsxCell::text_cell(QStringLiteral("Mating Date"), h), XlsxCell::text_cell(QStringLiteral("모돈번호"), h),
                  XlsxCell::text_cell(QStringLiteral("Advice"), h), XlsxCell::text_cell(QStringLiteral("F"), h)});
    // The date has no style here, which is the case where the reader supplies a number format of
    // its own. The spaces around 0561YY202 belong to the value and must survive.
    a.append_row({XlsxCell::date_cell(QDate(2022, 4, 9)), XlsxCell::text_cell(QStringLiteral("  0561YY202 "), ex),
                  XlsxCell::text_cell(QStringLiteral("Do not mate"), warn), XlsxCell::number_cell(-0.16, ex)});
    a.append_row({XlsxCell::date_cell(utc(2024, 7, 15, 13, 45, 30), d), XlsxCell{},
                  XlsxCell::text_cell(QStringLiteral("줄\n바꿈\t탭")), XlsxCell::number_cell(123456789012.0)});
    a.set(4, 5, XlsxCell::bool_cell(true)); // gap row and columns
    a.set(5, 0, XlsxCell::number_cell(1e-05));
    a.set(5, 1, XlsxCell::bool_cell(false));
    a.column_widths = {{0, 18.0}, {1, 22.0}, {5, 8.43}};
    a.frozen_rows = 1;

    XlsxSheet &b = book.sheets[1];
    b.name = QStringLiteral("요약");
    b.append_row({XlsxCell::text_cell(QStringLiteral("x")), XlsxCell::number_cell(161.64)});
    b.frozen_rows = 1;
    // One frozen row and two frozen columns make C2 the first scrolling cell, which is what
    // openpyxl must report.
    b.frozen_columns = 2;
    book.active_sheet = 1;

    // The name stays empty: the sheet must come back as Sheet3, named by its position.
    book.sheets[2].set(0, 0, XlsxCell::text_cell(QStringLiteral("default name")));
    return book;
}

TEST(XlsxRoundTrip, SameCellsLooksWidthsPanesAndActiveSheet)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("교배 기록.xlsx"));
    const XlsxWorkbook book = sample_book();
    write_xlsx(path, book);
    const XlsxWorkbook back = read_xlsx(path);

    // Fatal on a mismatch, because the loop below indexes back.sheets by the positions of the
    // written book.
    ASSERT_EQ(back.sheet_names(), (QStringList{QStringLiteral("Mating Records"), QStringLiteral("요약"), QStringLiteral("Sheet3")}));
    EXPECT_EQ(back.active_sheet, 1);
    for (size_t i = 0; i < book.sheets.size(); ++i) {
        const XlsxSheet &w = book.sheets[i];
        const XlsxSheet &r = back.sheets[i];
        SCOPED_TRACE(r.name.toStdString());
        ASSERT_EQ(r.row_count(), w.row_count());
        for (int row = 0; row < w.row_count(); ++row) {
            // Walks the wider of the two column counts, so a column that only one side holds is
            // compared too.
            for (int col = 0; col < std::max(w.column_count(), r.column_count()); ++col) {
                const XlsxCell &wc = w.cell(row, col);
                const XlsxCell &rc = r.cell(row, col);
                SCOPED_TRACE(xlsx_cell_ref(row, col).toStdString());
                EXPECT_EQ(rc.type, wc.type);
                EXPECT_EQ(xlsx_cell_text(rc), xlsx_cell_text(wc));
                const XlsxStyle ws = w.style_of(wc);
                XlsxStyle rs = r.style_of(rc);
                // A date written without a format comes back with one chosen by its time:
                // 2022-04-09 at midnight gets yyyy-mm-dd, a date with a time of day the longer
                // form.
                if (wc.type == XlsxCellType::DateTime && ws.number_format.isEmpty()) {
                    EXPECT_EQ(rs.number_format, wc.date_time.time() == QTime(0, 0) ? QStringLiteral("yyyy-mm-dd")
                                                                                   : QStringLiteral("yyyy-mm-dd hh:mm:ss"));
                }
                // Set equal first, since the date format added by the reader would otherwise make
                // the styles differ; the comparison then judges the other style fields.
                rs.number_format = ws.number_format;
                EXPECT_TRUE(rs == ws);
            }
        }
        EXPECT_EQ(r.column_widths, w.column_widths);
        EXPECT_EQ(r.frozen_rows, w.frozen_rows);
        EXPECT_EQ(r.frozen_columns, w.frozen_columns);
    }
    EXPECT_EQ(back.sheets[0].cell(2, 0).date_time, utc(2024, 7, 15, 13, 45, 30));
    EXPECT_EQ(back.sheets[0].cell(2, 3).number, 123456789012.0);
}

// Another reader sees the same looks: guards against our reader and writer agreeing on a
// wrong reading (for example which colour of a solid fill is the visible one).
TEST(XlsxRoundTrip, OpenpyxlReadsOurWorkbook)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("book.xlsx"));
    write_xlsx(path, sample_book());
    // Exit status 77 is what run_python() takes for a missing module. Addresses count from 1 here:
    // C2 is cell(1, 2), the pink warning, D3 is cell(2, 3), and F5 is cell(4, 5) below the gap
    // row.
    const QString script = QStringLiteral(
        "import json, sys\n"
        "try:\n"
        "    import openpyxl\n"
        "except ImportError:\n"
        "    sys.exit(77)\n"
        "wb = openpyxl.load_workbook(sys.argv[1])\n"
        "ws = wb['Mating Records']\n"
        "c = ws['C2']\n"
        "print(json.dumps({'active': wb.active.title, 'freeze': ws.freeze_panes,\n"
        "  'freeze2': wb['요약'].freeze_panes, 'bold': c.font.b, 'color': c.font.color.rgb,\n"
        "  'fill': c.fill.fgColor.rgb, 'pattern': c.fill.fill_type, 'head': ws['B1'].value,\n"
        "  'date': ws['A2'].value.isoformat(), 'num': ws['D3'].value, 'flag': ws['F5'].value},\n"
        "  ensure_ascii=False))\n");
    const auto r = xlsx_test::run_python({QStringLiteral("-c"), script, path});
    // False without the interpreter, on status 77 and when the script overruns the two-minute
    // wait. Other script errors leave it true and fail on the exit code, with Python's error text
    // as the message.
    QUELLIN_REQUIRE_TOOL(r.available, "/usr/bin/python3 with openpyxl is not installed");
    ASSERT_EQ(r.exit_code, 0) << r.err.constData();
    // Output that is not JSON gives an empty object, whose missing keys read as empty, false or
    // zero, so the checks below fail instead of passing by accident.
    const QJsonObject o = QJsonDocument::fromJson(r.out).object();
    EXPECT_EQ(o[QStringLiteral("active")].toString(), QStringLiteral("요약"));
    EXPECT_EQ(o[QStringLiteral("freeze")].toString(), QStringLiteral("A2"));
    EXPECT_EQ(o[QStringLiteral("freeze2")].toString(), QStringLiteral("C2"));
    EXPECT_TRUE(o[QStringLiteral("bold")].toBool());
    EXPECT_EQ(o[QStringLiteral("color")].toString(), QStringLiteral("FFFF0000"));
    EXPECT_EQ(o[QStringLiteral("fill")].toString(), QStringLiteral("FFFFF0F0"));
    EXPECT_EQ(o[QStringLiteral("pattern")].toString(), QStringLiteral("solid"));
    EXPECT_EQ(o[QStringLiteral("head")].toString(), QStringLiteral("모돈번호"));
    EXPECT_EQ(o[QStringLiteral("date")].toString(), QStringLiteral("2022-04-09T00:00:00"));
    EXPECT_EQ(o[QStringLiteral("num")].toDouble(), 123456789012.0);
    EXPECT_TRUE(o[QStringLiteral("flag")].toBool());
}

struct WriteErrorCase {
    const char *label;
    XlsxWorkbook book;
    const char *phrase;
};

TEST(XlsxWriterErrors, RefusedWorkbookLeavesEarlierFileUntouched)
{
    XlsxWorkbook too_many_rows;
    too_many_rows.sheets.resize(1);
    too_many_rows.sheets[0].name = QStringLiteral("Big");
    // Empty rows are enough: the count itself goes one past the limit.
    too_many_rows.sheets[0].rows.resize(XLSX_MAX_ROWS + 1);
    XlsxWorkbook too_many_columns;
    too_many_columns.sheets.resize(1);
    // Columns count from zero, so index 16,384 is the 16,385th column, the first one too far.
    too_many_columns.sheets[0].set(0, XLSX_MAX_COLUMNS, XlsxCell::number_cell(1));
    XlsxWorkbook bad_name;
    bad_name.sheets.resize(1);
    bad_name.sheets[0].name = QStringLiteral("a/b");
    XlsxWorkbook long_text;
    long_text.sheets.resize(1);
    // One character more than the 32,767 a cell may hold. Row 3, column 1 counted from zero is B4,
    // which the message has to name.
    long_text.sheets[0].set(3, 1, XlsxCell::text_cell(QString(32768, u'x')));

    const WriteErrorCase cases[] = {
        {"rows", too_many_rows, "sheet \"Big\" has 1,048,577 rows; a worksheet holds at most 1,048,576"},
        {"columns", too_many_columns, "has 16,385 columns; a worksheet holds at most 16,384"},
        {"sheet name", bad_name, "sheet name \"a/b\""},
        {"text length", long_text, "cell B4"},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.xlsx"));
    save_file_atomic(path, QByteArray("earlier"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        try {
            write_xlsx(path, c.book);
            // Reached only if the write succeeds. It is not fatal, so the file is still compared
            // and the later cases still run.
            ADD_FAILURE() << "no error";
        } catch (const FileError &e) {
            const QString msg = QString::fromUtf8(e.what());
            EXPECT_TRUE(msg.startsWith(QStringLiteral("cannot write ") + path)) << e.what();
            EXPECT_TRUE(msg.contains(QString::fromUtf8(c.phrase))) << e.what();
        }
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray("earlier"));
    }
}

} // namespace
