/*
 * Turns a small sheet into a table, by column kind and as plain text, and sends such a table
 * through workbook bytes and back in memory. mating_sheet() serves both tests; its first row gives
 * the column names, so sheet row 1 is table row 0.
 */
#include "core/xlsx_reader.h"
#include "core/xlsx_table.h"
#include "core/xlsx_writer.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quellin;

namespace {

XlsxSheet mating_sheet()
{
    XlsxSheet s;
    s.append_row({XlsxCell::text_cell(QStringLiteral("교배일")), XlsxCell::text_cell(QStringLiteral("Boar ID")),
                  XlsxCell::text_cell(QStringLiteral("Parity")), XlsxCell::text_cell(QStringLiteral("Mixed"))});
    s.append_row({XlsxCell::date_cell(QDate(2022, 4, 9)), XlsxCell::text_cell(QStringLiteral("AJ6834YY210")),
                  XlsxCell::number_cell(2), XlsxCell::number_cell(88.5)});
    s.append_row({XlsxCell{}, XlsxCell::text_cell(QStringLiteral("0561YY202")), XlsxCell::number_cell(1),
                  XlsxCell::text_cell(QStringLiteral("x"))});
    // Creates the last row with Boar ID alone, so the other three columns end in a missing value,
    // and puts a boolean into a column of texts.
    s.set(3, 1, XlsxCell::bool_cell(true));
    return s;
}

TEST(XlsxTable, SheetToTableByKindAndAsText)
{
    const Table t = xlsx_sheet_to_table(mating_sheet());
    ASSERT_EQ(t.column_names(), (std::vector<std::string>{"교배일", "Boar ID", "Parity", "Mixed"}));
    ASSERT_EQ(t.row_count(), 3u);
    EXPECT_EQ(t.column(0).kind(), ColumnKind::Date);
    EXPECT_EQ(t.column(0).date(0), DateTime::from_ymd(2022, 4, 9));
    EXPECT_TRUE(t.column(0).is_missing(1));
    EXPECT_EQ(t.column(1).kind(), ColumnKind::Text);
    // The boolean becomes text because the other cells of its column are text, whereas 88.5 beside
    // "x" makes the fourth column Mixed.
    EXPECT_EQ(t.column(1).text(2), "TRUE");
    EXPECT_EQ(t.column(2).kind(), ColumnKind::Number);
    EXPECT_TRUE(t.column(2).is_missing(2));
    EXPECT_EQ(t.column(3).kind(), ColumnKind::Mixed);

    const Table text = xlsx_sheet_to_table(mating_sheet(), XlsxTableCells::AsText);
    // As text, a date carries its time even at midnight, 2 has no decimals, and a blank stays
    // missing instead of becoming empty text.
    EXPECT_EQ(text.column(0).text(0), "2022-04-09 00:00:00");
    EXPECT_EQ(text.column(2).text(0), "2");
    EXPECT_EQ(text.column(3).text(0), "88.5");
    EXPECT_TRUE(text.column(0).is_missing(1));
}

TEST(XlsxTable, TableSurvivesWorkbookRoundTrip)
{
    const Table t = xlsx_sheet_to_table(mating_sheet());
    XlsxStyle bold;
    bold.bold = true;
    XlsxWorkbook book;
    book.sheets.push_back(table_to_xlsx_sheet(t, QStringLiteral("Boar Usage"), bold));
    const XlsxWorkbook back = read_xlsx_bytes(xlsx_bytes(book), QStringLiteral("t.xlsx"));
    const XlsxSheet &s = back.sheets[0];
    EXPECT_EQ(s.name, QStringLiteral("Boar Usage"));
    // The style passed in must reach the heading row, while the first data row stays plain.
    EXPECT_TRUE(s.style_of(s.cell(0, 3)).bold);
    EXPECT_FALSE(s.style_of(s.cell(1, 3)).bold);
    const Table again = xlsx_sheet_to_table(s);
    ASSERT_EQ(again.column_names(), t.column_names());
    ASSERT_EQ(again.row_count(), t.row_count());
    for (size_t c = 0; c < t.column_count(); ++c) {
        EXPECT_EQ(again.column(c).kind(), t.column(c).kind());
        for (size_t r = 0; r < t.row_count(); ++r)
            EXPECT_EQ(again.column(c).value(r), t.column(c).value(r)) << c << "," << r;
    }
}

} // namespace
