/*
 * Checks how selection lists and list files are read. The selection tests build tables in memory
 * and look at which row of an animal survives and in what order; the file test writes CSV files
 * and a workbook to a temporary folder and reads them back as tables.
 */
#include "core/text_codec.h"
#include "core/xlsx_writer.h"
#include "intact_male_fixture.h"
#include "tools/intact_male/intact_male_lists.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quellin;
using intact_test::text_table;

namespace {

// Role on the left, column heading on the right. Tests take roles out of a copy to act as if the
// user had left them unassigned.
const ColumnMapping SELECTION_ALL{{QStringLiteral("animal"), QStringLiteral("animal")},
                                  {QStringLiteral("index"), QStringLiteral("Index")},
                                  {QStringLiteral("end_date"), QStringLiteral("end_date")},
                                  {QStringLiteral("test_week"), QStringLiteral("test_week")}};

// Joins the map's two parallel lists into pairs, so that a comparison covers the order of the
// animals as well as their values.
std::vector<std::pair<std::string, double>> entries(const SelectionMap &map)
{
    std::vector<std::pair<std::string, double>> out;
    for (std::size_t i = 0; i < map.size(); ++i)
        out.emplace_back(map.animals[i], map.indexes[i]);
    return out;
}

// ASSERT_TRUE needs a void function and leaves only this helper when it fails; the calling test
// goes on.
void write_bytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

TEST(SelectionMap, KeepsEachAnimalsLatestRow)
{
    struct Case {
        const char *name;
        std::vector<std::vector<const char *>> rows; // animal, Index, end_date, test_week
        ColumnMapping mapping;
        std::vector<std::pair<std::string, double>> expected;
    };
    // Only the assignments are removed. The table keeps all four columns, so a date that is
    // present but unassigned must have no effect.
    ColumnMapping no_dates = SELECTION_ALL;
    no_dates.remove(QStringLiteral("end_date"));
    ColumnMapping plain = no_dates;
    plain.remove(QStringLiteral("test_week"));
    // A missing date ranks as the latest: X dated 2023-05-02 loses to its undated row, giving 5.
    // Unreadable dates count as missing, and when no date can be read the test week decides by the
    // same rule, so weeks 202310, 202302 and none give the third row. With neither role assigned,
    // the last row of an animal wins: X, A, X keeps rows 2 and 3, hence A before X.
    const std::vector<Case> cases{
        {"latest end date wins, animals in ID order",
         {{"X", "1", "2023-05-02", nullptr}, {"A", "2", "2023-01-10", nullptr}, {"X", "3", "2023-01-10", nullptr}},
         SELECTION_ALL,
         {{"A", 2}, {"X", 1}}},
        {"an undated row of the animal stays",
         {{"X", "1", "2023-05-02", nullptr}, {"X", "5", nullptr, nullptr}, {"X", "3", "2023-01-10", nullptr}},
         SELECTION_ALL,
         {{"X", 5}}},
        {"no readable end date: test week decides",
         {{"X", "1", "junk", "202310"}, {"X", "2", nullptr, "202302"}, {"X", "3", nullptr, nullptr}},
         SELECTION_ALL,
         {{"X", 3}}},
        {"test week without end date column",
         {{"X", "7", nullptr, "202310"}, {"X", "8", nullptr, "202302"}},
         no_dates,
         {{"X", 7}}},
        {"otherwise the last row in file order, kept in order of the kept rows",
         {{"X", "1", nullptr, nullptr}, {"A", "2", nullptr, nullptr}, {"X", "3", nullptr, nullptr}},
         plain,
         {{"A", 2}, {"X", 3}}},
        {"empty animals drop out, IDs are trimmed",
         {{"  ", "1", nullptr, nullptr}, {nullptr, "1", nullptr, nullptr}, {" B ", "4", nullptr, nullptr}},
         plain,
         {{"B", 4}}},
    };
    for (const Case &c : cases) {
        const Table source = text_table({"animal", "Index", "end_date", "test_week"}, c.rows);
        EXPECT_EQ(entries(build_selection_map(source, c.mapping)), c.expected) << c.name;
    }
}

TEST(SelectionMap, NonNumericIndexIsMissingAndPreviewIsCapped)
{
    std::vector<std::vector<const char *>> rows{{"X", "n/a", nullptr, nullptr}};
    // The IDs are completed before any c_str() is taken: a growing vector moves its strings, and
    // pointers into short ones would dangle. The vector also has to outlive the rows that point
    // into it.
    std::vector<std::string> ids;
    for (int i = 0; i < 250; ++i)
        ids.push_back("A" + std::to_string(1000 + i));
    for (const std::string &id : ids)
        rows.push_back({id.c_str(), "1.5", nullptr, nullptr});
    const SelectionMap map =
        build_selection_map(text_table({"animal", "Index", "end_date", "test_week"}, rows), SELECTION_ALL);
    // 250 generated animals and X, which keeps its place although its index is not a number.
    // Looking up its index gives nothing, just as for an unknown animal.
    EXPECT_EQ(map.size(), 251u);
    EXPECT_FALSE(map.index_of("X").has_value());
    EXPECT_EQ(map.index_of("A1000"), 1.5);
    EXPECT_FALSE(map.index_of("nobody").has_value());
    const Table preview = selection_preview(map);
    // The preview stops at 200 of the 251 animals, while the map keeps them all. X comes first
    // because no row has a date or week, so file order remains.
    EXPECT_EQ(preview.row_count(), 200u);
    EXPECT_EQ(preview.column_names(), (std::vector<std::string>{"animal", "Index"}));
    EXPECT_EQ(preview.column("animal").text(0), "X");
}

TEST(ListFiles, ReadsCsvInUtf8OrCp949AndWorkbooksWithTypes)
{
    QTemporaryDir dir;
    // "개체" (animal) and "지수" (index) as headings, once per encoding.
    const QString heading = QStringLiteral("\uAC1C\uCCB4,\uC9C0\uC218\nKR01,NA\nKR02, 101.5\n");
    const QString utf8 = dir.filePath(QStringLiteral("utf8.csv"));
    const QString cp949 = dir.filePath(QStringLiteral("korean.CSV"));
    // The UTF-8 file starts with a byte order mark, which must not end up in the first heading.
    // The other file has its extension in capitals and is in CP949.
    write_bytes(utf8, QByteArray("\xEF\xBB\xBF") + heading.toUtf8());
    write_bytes(cp949, encode_cp949(heading));
    for (const QString &path : {utf8, cp949}) {
        const Table table = read_list_file(path);
        EXPECT_EQ(table.qcolumn_names(), (QStringList{QStringLiteral("\uAC1C\uCCB4"), QStringLiteral("\uC9C0\uC218")}))
            << path.toStdString();
        // NA is read as missing, and the blank ahead of 101.5 does not stop it from being a
        // number.
        EXPECT_TRUE(table.column(1).is_missing(0));
        EXPECT_EQ(cell_number(table.cell(1, 1)), 101.5);
    }

    XlsxSheet sheet;
    // Two columns share the heading Parity; the second is renamed "Parity (2)" so that each name
    // stays unique. Dates and numbers keep their cell types, and N/A counts as missing.
    sheet.append_row({XlsxCell::text_cell(QStringLiteral("Due Date")), XlsxCell::text_cell(QStringLiteral("Parity")),
                      XlsxCell::text_cell(QStringLiteral("Parity"))});
    sheet.append_row({XlsxCell::date_cell(QDate(2026, 1, 21)), XlsxCell::number_cell(2),
                      XlsxCell::text_cell(QStringLiteral("N/A"))});
    XlsxWorkbook book;
    book.sheets.push_back(sheet);
    const QString xlsx = dir.filePath(QStringLiteral("due.xlsx"));
    write_xlsx(xlsx, book);
    const Table table = read_list_file(xlsx);
    EXPECT_EQ(table.column_names(), (std::vector<std::string>{"Due Date", "Parity", "Parity (2)"}));
    EXPECT_EQ(table.cell(0, 0).type, CellType::Date);
    EXPECT_EQ(table.cell(0, 1).number, 2.0);
    EXPECT_TRUE(table.cell(0, 2).is_missing());

    try {
        // This file was never written, so getting the message about the type shows that the
        // extension is checked before the file is opened.
        read_list_file(dir.filePath(QStringLiteral("due.txt")));
        // Without this line the test would pass if nothing were thrown.
        FAIL() << "no error";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "Unsupported file type. Please use .xlsx or .csv");
    }
}
