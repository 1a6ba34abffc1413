/*
 * Checks the way from a spreadsheet of mating records to a table with canonical columns. A sheet
 * is read as text, its headings are translated to canonical names and made unique, and the columns
 * the caller assigns are then copied into a fixed layout. Dates stay text during the import and
 * are read separately, either as written dates or as day serials, before they are turned into ISO
 * year and batch labels. An unreadable date or an empty cell becomes a missing value, so rows keep
 * their places.
 */
#include "mating/mating_import.h"
#include "core/xlsx_writer.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quellin;

namespace {

// Turns an unreadable date into the word "missing", so that one table of strings can cover both
// outcomes. The time is printed as well, which makes a fraction of a day visible.
std::string read_as_text(const char *text)
{
    const auto date = read_date_text(text);
    return date ? format_date_time(*date) : std::string("missing");
}

} // namespace

TEST(DateReader, WrittenDatesSerialDaysAndMissing)
{
    struct Case {
        const char *text;
        const char *expected;
    };
    // Serials count from 1899-12-30: 45000 days later is 2023-03-15, 110000 is 2201-03-02.
    const Case cases[] = {
        {"", "missing"},
        {"0", "missing"},
        {"1", "1899-12-31 00:00:00"},
        {"45000", "2023-03-15 00:00:00"},
        {"45000.5", "2023-03-15 12:00:00"},
        {"110000", "2201-03-02 00:00:00"},
        {"110001", "missing"},
        {"-3", "missing"},
        {"2022-04-09", "2022-04-09 00:00:00"},
        {"2022-04-09 00:00:00", "2022-04-09 00:00:00"},
        {"2022-04-09 13:05:00", "2022-04-09 13:05:00"},
        {"2022/4/9", "2022-04-09 00:00:00"},
        {"20220409", "2022-04-09 00:00:00"}, // a written date wins over the number reading
        {"2022-02-30", "missing"},
        {"next week", "missing"},
    };
    // Serials are accepted from 1 to 110000 inclusive, and the fraction is the time of day, so .5
    // gives noon. 20220409 is far beyond that range and would be missing if the number reading
    // came first. An impossible day such as 30 February is missing, not moved into March.
    for (const Case &c : cases)
        EXPECT_EQ(read_as_text(c.text), c.expected) << '"' << c.text << '"';
}

TEST(DateReader, ColumnKeepsLengthAndOrder)
{
    // One value of each sort a column can hold: text, missing, serial number, unreadable text and
    // a real date.
    const Column dates = safe_to_datetime(Column::from_values(
        "Mating Date", {Value::of_text("2024-03-01"), Value::missing(), Value::of_number(45000),
                        Value::of_text("??"), Value::of_date(DateTime::from_ymd(2024, 1, 2))}));
    // Fatal on failure, since the checks below index all five rows. Unreadable entries turn
    // missing in place, which keeps each date beside the other cells of its row.
    ASSERT_EQ(dates.size(), 5u);
    EXPECT_EQ(dates.kind(), ColumnKind::Date);
    EXPECT_EQ(format_date(*dates.date(0)), "2024-03-01");
    EXPECT_TRUE(dates.is_missing(1));
    EXPECT_EQ(format_date(*dates.date(2)), "2023-03-15");
    EXPECT_TRUE(dates.is_missing(3));
    EXPECT_EQ(format_date(*dates.date(4)), "2024-01-02");
}

TEST(IsoBatch, TurnOfTheYearBelongsToTheIsoYear)
{
    struct Case {
        int y, m, d;
        double year;
        const char *label;
    };
    // An ISO week belongs to the year that holds its Thursday. Monday 2024-12-30 has its Thursday
    // on 2025-01-02, hence "25-01"; Sunday 2021-01-03 has it on 2020-12-31, hence "20-53". Both
    // parts of the label are padded to two digits, as "00-01" shows.
    const Case cases[] = {
        {2024, 12, 30, 2025, "25-01"}, {2021, 1, 3, 2020, "20-53"}, {2026, 1, 1, 2026, "26-01"},
        {2024, 3, 6, 2024, "24-10"},   {2000, 1, 5, 2000, "00-01"},
    };
    std::vector<std::optional<DateTime>> dates;
    for (const Case &c : cases)
        dates.push_back(DateTime::from_ymd(c.y, c.m, c.d));
    const IsoParts parts = to_iso_parts(Column::from_dates("Mating Date", dates));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(parts.year.number(i), cases[i].year) << i;
        EXPECT_EQ(parts.batch.text(i), cases[i].label) << i;
    }
}

TEST(Headers, AliasesMatchWholeHeadingsOnly)
{
    Table table({Column("\uBD84\uB9CC \uC608\uC815\uC77C", ColumnKind::Text),        // 분만 예정일
                 Column(" \uD488\uC885", ColumnKind::Text),                          // " 품종"
                 Column("\uAD50\uBC30\uC6C5\uB3C8 \uC774\uAC01(\u2642)", ColumnKind::Text), // 교배웅돈 이각(♂)
                 Column("\uAD50\uBC30\uC77C", ColumnKind::Text),                     // 교배일
                 Column("Sow", ColumnKind::Text)});
    // The second heading begins with a space, so it is no whole match and passes through
    // unchanged, space included. "Sow" stays as it is too, and the column order is kept.
    const std::vector<std::string> expected{"Due Date (ignored)", " \uD488\uC885", "Boar ID", "Mating Date", "Sow"};
    EXPECT_EQ(normalize_headers(table).column_names(), expected);
}

TEST(Headers, RepeatedCanonicalNamesAreNumbered)
{
    Table table({Column("\uAD50\uBC30\uC6C5\uB3C8 \uBC88\uD638", ColumnKind::Text), // 교배웅돈 번호
                 Column("\uAD50\uBC30\uC6C5\uB3C8 \uC774\uAC01", ColumnKind::Text), // 교배웅돈 이각
                 Column("Boar ID (2)", ColumnKind::Text)});
    // Both Korean headings translate to "Boar ID". The second cannot become "Boar ID (2)", because
    // a later column already has that name, so it gets (3). Numbering therefore has to look at all
    // headings, and has to come after the translation that creates the repeats.
    const std::vector<std::string> expected{"Boar ID", "Boar ID (3)", "Boar ID (2)"};
    EXPECT_EQ(make_headings_unique(normalize_headers(table)).column_names(), expected);
}

TEST(MatingImport, SheetReadAsTextWithMissingMarkers)
{
    QTemporaryDir dir;
    XlsxSheet sheet;
    sheet.append_row({XlsxCell::text_cell(QStringLiteral("\uAD50\uBC30\uC77C")), XlsxCell::text_cell(QStringLiteral("Boar")),
                      XlsxCell::text_cell(QStringLiteral("Sow"))});
    // The boar ID starts with a zero, which is lost if it is ever read as a number.
    sheet.append_row({XlsxCell::date_cell(QDate(2022, 4, 9)), XlsxCell::text_cell(QStringLiteral("0561YY202")),
                      XlsxCell::number_cell(1867)});
    sheet.append_row({XlsxCell::number_cell(45000), XlsxCell::text_cell(QStringLiteral("NA")), XlsxCell::empty_cell()});
    XlsxWorkbook book;
    book.sheets.push_back(sheet);
    const QString path = dir.filePath(QStringLiteral("records.xlsx"));
    write_xlsx(path, book);

    const Table source = normalize_headers(read_first_sheet_as_text(path));
    ASSERT_EQ(source.row_count(), 2u);
    // A date cell becomes date-and-time text while a plain number keeps its digits. Both are forms
    // that read_date_text understands.
    EXPECT_EQ(source.column("Mating Date").text(0), "2022-04-09 00:00:00");
    EXPECT_EQ(source.column("Mating Date").text(1), "45000");
    EXPECT_EQ(source.column("Boar").text(0), "0561YY202");
    // The text "NA" and the empty cell both end up missing.
    EXPECT_TRUE(source.column("Boar").is_missing(1));
    // A whole number is written without a decimal part, so a numeric sow ID matches the same ID
    // typed as text.
    EXPECT_EQ(source.column("Sow").text(0), "1867");
    EXPECT_TRUE(source.column("Sow").is_missing(1));

    // Maps each role to the source heading chosen for it. No breed role is given here, yet the
    // result still has all four columns in canonical order.
    const Table records = build_mating_table(
        source, {{QStringLiteral("mating"), QStringLiteral("Mating Date")}, {QStringLiteral("boar"), QStringLiteral("Boar")},
                 {QStringLiteral("sow"), QStringLiteral("Sow")}});
    const std::vector<std::string> canonical{"Mating Date", "Boar ID", "Sow ID", "Breed"};
    EXPECT_EQ(records.column_names(), canonical);
    // Without an assigned breed column every row gets the empty text, not a missing cell.
    EXPECT_FALSE(records.column("Breed").is_missing(1));
    EXPECT_EQ(records.column("Breed").text(1), "");
}

TEST(MatingImport, UnreadableFileNamesTheProblem)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("broken.xlsx"));
    QFile file(path);
    // Without this check a failed open would leave no file, and the read below could throw for
    // that reason instead of the bad content.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a workbook");
    // Closing flushes the buffered bytes, so the reader finds them on disk.
    file.close();
    EXPECT_THROW(read_first_sheet_as_text(path), std::exception);
}

TEST(Headers, BlankHeadingsGetAVisibleUniqueName)
{
    // Blank (or white-space) headings are named after their position, counted from 1; a
    // real heading that happens to read the same is kept and the later one is numbered.
    const struct {
        std::vector<const char *> in;
        std::vector<std::string> out;
    } cases[] = {
        {{"", "Boar ID", ""}, {"(column 1)", "Boar ID", "(column 3)"}},
        {{"Sow", " ", "\t"}, {"Sow", "(column 2)", "(column 3)"}},
        {{"(column 2)", ""}, {"(column 2)", "(column 2) (2)"}},
    };
    for (const auto &c : cases) {
        std::vector<Column> columns;
        for (const char *name : c.in)
            columns.emplace_back(name, ColumnKind::Text);
        // In the last case the blank heading at position 2 would be "(column 2)", which the first
        // column already holds, so it becomes "(column 2) (2)".
        EXPECT_EQ(make_headings_unique(Table(std::move(columns))).column_names(), c.out);
    }
}
