/*
 * Checks the workbook reader on files from other programs, on workbooks made by our own writer and
 * on archives altered to be refused. ForeignWorkbooks runs a Python script once to fill a
 * temporary folder that its tests share and read from. The archive tests start from a good
 * workbook in memory, change its bytes or tighten the read limits, and expect a FileError that
 * begins with the given file name. The last tests call the helpers for date formats and serial
 * days directly.
 */
#include "core/atomic_file.h"
#include "core/xlsx_reader.h"
#include "core/xlsx_writer.h"
#include "test_xlsx_support.h"
#include "tests/support/missing_tool.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <cmath>
#include <memory>

using namespace quellin;

namespace {

// UTC on both sides keeps the comparisons independent of the machine's time zone.
QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

// Workbooks from other writers, made once per run by tests/data/xlsx/make_fixtures.py.
class ForeignWorkbooks : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, when no test object exists, which is why the
    // folder and the flag are static.
    static void SetUpTestSuite()
    {
        dir_ = std::make_unique<QTemporaryDir>();
        const auto r = xlsx_test::run_python(
            {QStringLiteral(QUELLIN_TEST_DATA "/xlsx/make_fixtures.py"), dir_->path()});
        available_ = r.available;
        // Missing tools are no failure at this point; SetUp deals with them. If the tools are
        // there and the script still fails, that is an error, shown with the script's own output.
        if (r.available) {
            ASSERT_EQ(r.exit_code, 0) << r.err.constData();
        }
    }
    // Removes the folder when the suite ends instead of leaving it to static destruction after
    // main.
    static void TearDownTestSuite() { dir_.reset(); }

    void SetUp() override
    {
        // Checked before each test, since without the tools the folder holds no workbooks to open.
        QUELLIN_REQUIRE_TOOL(available_, "/usr/bin/python3 with openpyxl and xlwt is not installed");
    }

    static QString path(const char *name) { return dir_->filePath(QString::fromUtf8(name)); }

    static inline std::unique_ptr<QTemporaryDir> dir_;
    static inline bool available_ = false;
};

TEST_F(ForeignWorkbooks, ReadsValuesDatesFormulasAndLayout)
{
    const XlsxWorkbook book = read_xlsx(path("openpyxl_mixed.xlsx"));
    ASSERT_EQ(book.sheet_names(), (QStringList{QStringLiteral("데이터"), QStringLiteral("Other")}));
    EXPECT_EQ(book.active_sheet, 1);

    // Rows and columns count from zero, so cell(1, 1) is B2 and "Row 2" in the comments below has
    // index 1.
    const XlsxSheet &s = book.sheets[0];
    EXPECT_EQ(s.cell(0, 0), XlsxCell::text_cell(QStringLiteral("모돈번호")));
    EXPECT_EQ(s.cell(0, 7).text, QStringLiteral("기간"));

    // Row 2: built-in date format 14, a custom Korean date-time format, a percentage and
    // a number format whose quoted text holds a "d" (not a date).
    const auto &b2 = s.cell(1, 1);
    ASSERT_EQ(b2.type, XlsxCellType::DateTime);
    EXPECT_EQ(b2.date_time, utc(2024, 7, 15));
    EXPECT_EQ(s.cell(1, 2).type, XlsxCellType::Number);
    EXPECT_EQ(s.cell(1, 2).number, 3.0);
    EXPECT_EQ(s.cell(1, 3).text, QStringLiteral("첫 교배"));
    EXPECT_EQ(s.cell(1, 4), XlsxCell::bool_cell(true));
    ASSERT_EQ(s.cell(1, 5).type, XlsxCellType::DateTime);
    EXPECT_EQ(s.cell(1, 5).date_time, utc(2024, 7, 15, 13, 45, 30));
    EXPECT_EQ(s.cell(1, 6).type, XlsxCellType::Number);
    // A percentage is read as the stored fraction, 0.25, not as 25.
    EXPECT_EQ(s.cell(1, 6).number, 0.25);
    EXPECT_EQ(s.cell(1, 7).type, XlsxCellType::Number);
    EXPECT_EQ(s.cell(1, 7).number, 12.5);

    // Row 3 with gaps: stored formula results, false, an error cell read as empty.
    EXPECT_EQ(s.cell(2, 0).text, QStringLiteral("AJ6834"));
    EXPECT_TRUE(s.cell(2, 1).is_empty());
    EXPECT_EQ(s.cell(2, 2).number, 6.0);
    EXPECT_TRUE(s.cell(2, 3).is_empty());
    EXPECT_EQ(s.cell(2, 4), XlsxCell::bool_cell(false));
    EXPECT_TRUE(s.cell(2, 5).is_empty());
    EXPECT_EQ(s.cell(2, 7), XlsxCell::text_cell(QStringLiteral("AJ6834x")));

    // Row 4 absent; row 5 inline strings, rich runs joined without the phonetic run.
    EXPECT_TRUE(s.rows[3].empty());
    // The absent row still takes an empty place in rows, so row 5 keeps index 4 and the count
    // below is 5.
    EXPECT_EQ(s.cell(4, 0).text, QStringLiteral("인라인"));
    // The space at the end belongs to the text and must not be trimmed.
    EXPECT_EQ(s.cell(4, 1).text, QStringLiteral("Korea "));
    EXPECT_EQ(s.row_count(), 5);
    EXPECT_EQ(s.column_count(), 8);

    // Stored widths 22 and 9.5 are 154 and 67 pixels: (px - 5) / 7 characters.
    EXPECT_EQ(s.column_widths, (std::map<int, double>{{0, 21.29}, {2, 8.86}}));
    EXPECT_EQ(s.frozen_rows, 1);
    EXPECT_EQ(s.frozen_columns, 1);

    // The text form of a date includes the time even at midnight, while a whole number such as 3.0
    // is written without a decimal point.
    EXPECT_EQ(xlsx_cell_text(b2), QStringLiteral("2024-07-15 00:00:00"));
    EXPECT_EQ(xlsx_cell_text(s.cell(1, 2)), QStringLiteral("3"));
    EXPECT_EQ(xlsx_cell_text(s.cell(1, 7)), QStringLiteral("12.5"));
}

TEST_F(ForeignWorkbooks, ChoosesFirstOrActiveSheetAndReadsOldXlsAnd1904Dates)
{
    // Without a choice the first sheet is read, although the workbook marks the second as active.
    EXPECT_EQ(read_excel_sheet(path("openpyxl_mixed.xlsx")).name, QStringLiteral("데이터"));
    const XlsxSheet active = read_excel_sheet(path("openpyxl_mixed.xlsx"), XlsxSheetChoice::Active);
    EXPECT_EQ(active.name, QStringLiteral("Other"));
    EXPECT_EQ(active.cell(0, 0).number, 1.0);

    // The 1904 system starts 1462 days later than the 1900 one, so ignoring the workbook's setting
    // would give a date about four years too early.
    EXPECT_EQ(read_xlsx(path("openpyxl_1904.xlsx")).sheets[0].cell(0, 0).date_time, utc(2024, 7, 15));

    // The old binary format comes back in the same XlsxWorkbook form, with its date cells
    // recognised as well.
    const XlsxWorkbook old = read_excel(path("xlwt_old.xls"));
    ASSERT_EQ(old.sheet_names(), (QStringList{QStringLiteral("모돈"), QStringLiteral("Second")}));
    const XlsxSheet &s = old.sheets[0];
    EXPECT_EQ(s.cell(0, 1).text, QStringLiteral("교배일"));
    EXPECT_EQ(s.cell(1, 0).text, QStringLiteral("YY24A062053"));
    ASSERT_EQ(s.cell(1, 1).type, XlsxCellType::DateTime);
    EXPECT_EQ(s.cell(1, 1).date_time, utc(2024, 7, 15));
    EXPECT_EQ(s.cell(1, 2).number, 2.5);
    EXPECT_EQ(old.sheets[1].cell(0, 0).text, QStringLiteral("x"));
}

TEST_F(ForeignWorkbooks, MalformedXmlNamesFileAndPart)
{
    try {
        read_xlsx(path("broken_xml.xlsx"));
        // Reached just when the read did not throw, which would otherwise pass unnoticed.
        FAIL() << "no error";
    } catch (const FileError &e) {
        const QString msg = QString::fromUtf8(e.what());
        EXPECT_TRUE(msg.startsWith(path("broken_xml.xlsx"))) << e.what();
        EXPECT_TRUE(msg.contains(QStringLiteral("malformed XML in xl/worksheets/sheet1.xml"))) << e.what();
    }
}

// A small workbook of ours whose zip directory the archive tests tamper with.
QByteArray small_workbook()
{
    XlsxWorkbook book;
    book.sheets.resize(1);
    book.sheets[0].set(0, 0, XlsxCell::text_cell(QStringLiteral("a")));
    return xlsx_bytes(book);
}

// Sets the uncompressed size that the local header and the central directory record of
// `entry` declare.
QByteArray with_declared_size(QByteArray zip, const QByteArray &entry, quint32 size)
{
    int patched = 0;
    // The three numbers are offsets from the start of a record's signature: to the length of the
    // name, to the name and to the uncompressed size. They differ between the two kinds of record.
    const auto patch = [&](const QByteArray &sig, int name_len_at, int name_at, int size_at) {
        for (int at = zip.indexOf(sig); at >= 0; at = zip.indexOf(sig, at + 4)) {
            // The length is two bytes, low byte first. The casts matter because a plain char may
            // be signed, and a byte of 0x80 or more would then turn negative.
            const int len = static_cast<uchar>(zip[at + name_len_at]) | (static_cast<uchar>(zip[at + name_len_at + 1]) << 8);
            // Passes over the records of other entries, and also signature bytes that happen to
            // occur inside packed data.
            if (zip.mid(at + name_at, len) != entry)
                continue;
            // Writes the size low byte first: 0xF0000000 becomes 00 00 00 F0.
            for (int i = 0; i < 4; ++i)
                zip[at + size_at + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
            ++patched;
        }
    };
    patch(QByteArray("PK\x03\x04", 4), 26, 30, 22);
    patch(QByteArray("PK\x01\x02", 4), 28, 46, 24);
    // One local header and one central record must have matched. With a misspelt entry the archive
    // would stay unchanged and the case would test nothing.
    EXPECT_EQ(patched, 2);
    return zip;
}

struct RefusedCase {
    const char *label;
    QByteArray bytes;
    // An empty initialiser in the table below means the reader's default limits.
    XlsxReadLimits limits;
    const char *phrase;
};

TEST(XlsxReaderErrors, RefusesBrokenAndOversizedArchives)
{
    const QByteArray good = small_workbook();
    // Shows that the unaltered workbook is accepted, so a refusal below is due to the change made
    // for that case.
    ASSERT_NO_THROW(read_xlsx_bytes(good, QStringLiteral("good.xlsx")));

    XlsxReadLimits few_entries;
    few_entries.zip.max_entries = 3;
    XlsxReadLimits small_total;
    small_total.zip.max_total_bytes = 2000;
    QByteArray renamed = good;
    // The new name has the same length, so the offsets in the archive stay valid and nothing but
    // the missing part is wrong. All occurrences are replaced, in the local header and the
    // directory alike.
    renamed.replace("xl/workbook.xml", "xl/workbook.xmm");

    // 0xF0000000 bytes are 3840 MiB, or 3.75 GiB. The entry really holds one tiny sheet, so that
    // refusal rests on the declared size alone. A declared size of 10 is within the limits and is
    // caught by the checksum instead.
    const RefusedCase cases[] = {
        {"random bytes", QByteArray(4096, '\x5a'), {}, "not a valid workbook"},
        {"truncated zip", good.left(good.size() / 2), {}, "not a valid workbook"},
        {"no workbook part", renamed, {}, "no workbook part"},
        {"declared 3.75 GiB part", with_declared_size(good, "xl/worksheets/sheet1.xml", 0xF0000000u), {},
         "declares 3840.0 MiB uncompressed, above the limit of 512.0 MiB"},
        {"declared size too small", with_declared_size(good, "xl/worksheets/sheet1.xml", 10), {},
         "the part xl/worksheets/sheet1.xml is damaged (checksum mismatch)"},
        {"too many entries", good, few_entries, "more than the limit of 3"},
        {"total too large", good, small_total, "in total"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        try {
            read_xlsx_bytes(c.bytes, QStringLiteral("in.xlsx"), c.limits);
            // Records the failure and goes on, whereas FAIL would leave the function and skip the
            // remaining cases.
            ADD_FAILURE() << "no error";
        } catch (const FileError &e) {
            const QString msg = QString::fromUtf8(e.what());
            EXPECT_TRUE(msg.startsWith(QStringLiteral("in.xlsx: "))) << e.what();
            EXPECT_TRUE(msg.contains(QString::fromUtf8(c.phrase))) << e.what();
        }
    }
}

TEST(XlsxReaderErrors, CellBudgetStopsHugeSparseSheets)
{
    XlsxWorkbook book;
    book.sheets.resize(1);
    // Ten rows with a single value each, in the thousandth column: ten stored cells, but 10 * 1000
    // = 10000 places once the gaps are counted.
    for (int r = 0; r < 10; ++r)
        book.sheets[0].set(r, 999, XlsxCell::number_cell(r));
    XlsxReadLimits limits;
    limits.max_cells = 5000;
    EXPECT_THROW(read_xlsx_bytes(xlsx_bytes(book), QStringLiteral("wide.xlsx"), limits), FileError);
    // Exactly the number of places needed, so the limit itself is still allowed.
    limits.max_cells = 10000;
    EXPECT_EQ(read_xlsx_bytes(xlsx_bytes(book), QStringLiteral("wide.xlsx"), limits).sheets[0].cell(9, 999).number, 9.0);
}

TEST(XlsxFormats, DateFormatCodes)
{
    // Letters count as date codes only outside literals and colours: the d in "0\\d", in quoted "
    // days" and in [Red] must not make a date, while [h] for elapsed hours does. In "0;yyyy" the
    // first section decides, so it is a number.
    const std::pair<const char *, bool> cases[] = {
        {"yyyy-mm-dd", true},        {"h:mm AM/PM", true},     {"[$-409]d-mmm-yy", true},
        {"[h]:mm:ss", true},         {"yyyy\"년\" m\"월\"", true}, {"General", false},
        {"0.00%", false},            {"0.0\" days\"", false},  {"[Red]0.00", false},
        {"#,##0;[Red]-#,##0", false}, {"0\\d", false},          {"_(* #,##0_)", false},
        {"0.00E+00", false},         {"@", false},             {"0;yyyy", false},
    };
    for (const auto &[code, date] : cases)
        EXPECT_EQ(xlsx_format_is_date(QString::fromUtf8(code)), date) << code;
}

TEST(XlsxFormats, SerialDays)
{
    // Expected dates by hand: the 1900 system counts 1 = 1900-01-01 and has a phantom
    // 1900-02-29 at 60; from 61 on it is 1899-12-30 plus the serial.
    const std::pair<double, QDateTime> cases[] = {
        {1.0, utc(1900, 1, 1)},
        {59.0, utc(1900, 2, 28)},
        {61.0, utc(1900, 3, 1)},
        {45488.5, utc(2024, 7, 15, 12)},
        {45488.0 + 1.0 / 86400000.0 * 250.4, utc(2024, 7, 15, 0, 0, 0, 250)},
        {0.9999999999, utc(1900, 1, 1)},
    };
    // Half a day in 45488.5 is 12:00, and 250.4 ms rounds to 250. 0.9999999999 falls about 9
    // microseconds short of a full day and rounds up to serial 1, not down to 23:59:59.999 of the
    // day before.
    for (const auto &[serial, expected] : cases)
        EXPECT_EQ(excel_serial_to_date_time(serial), expected) << serial;
    // In the 1904 system serial 0 is the first day itself.
    EXPECT_EQ(excel_serial_to_date_time(0.0, true), utc(1904, 1, 1));
    EXPECT_FALSE(excel_serial_to_date_time(-1.0).isValid());
    // Lies beyond the year 9999. Like negative and NaN serials, it gives an invalid QDateTime and
    // no exception.
    EXPECT_FALSE(excel_serial_to_date_time(3e6).isValid());
    EXPECT_FALSE(excel_serial_to_date_time(std::nan("")).isValid());
}

} // namespace
