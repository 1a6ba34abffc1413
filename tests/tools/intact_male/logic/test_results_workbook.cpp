/*
 * Checks the helpers that name and fill the workbooks: cleaned sheet names, the file name for a
 * breed choice, and the two upload templates. The templates are written to a temporary folder with
 * write_xlsx and read back with read_xlsx, so the expected texts, numbers and cell types are those
 * that survive a real file.
 */
#include "core/xlsx_reader.h"
#include "core/xlsx_writer.h"
#include "tools/intact_male/results_workbook.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quellin;

TEST(ResultsWorkbook, SheetNamesAreCleaned)
{
    // Each character Excel forbids in a sheet name becomes one underscore, and a name is cut to
    // Excel's limit of 31 characters, so 40 letters x come back as 31.
    const std::vector<std::pair<QString, QString>> cases{
        {QStringLiteral("2026-W04"), QStringLiteral("2026-W04")},
        {QStringLiteral("a:b\\c/d?e*f[g]h"), QStringLiteral("a_b_c_d_e_f_g_h")},
        {QString(40, QLatin1Char('x')), QString(31, QLatin1Char('x'))},
        {QStringLiteral("All"), QStringLiteral("All")},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(_clean_sheet_name(in), out) << in.toStdString();
}

TEST(ResultsWorkbook, FileNameFollowsTheBreedChoice)
{
    EXPECT_EQ(results_file_name(QStringLiteral("All")), QStringLiteral("IntactMale_Results.xlsx"));
    EXPECT_EQ(results_file_name(QString()), QStringLiteral("IntactMale_Results.xlsx"));
    // Blanks around the breed are trimmed before it goes into the name.
    EXPECT_EQ(results_file_name(QStringLiteral(" Y ")), QStringLiteral("IntactMale_Y_Results.xlsx"));
}

TEST(ResultsWorkbook, TemplatesHoldHeadingsAndOneTypedExampleRow)
{
    QTemporaryDir dir;
    const QString due_path = dir.filePath(QStringLiteral("due.xlsx"));
    const QString sel_path = dir.filePath(QStringLiteral("sel.xlsx"));
    write_xlsx(due_path, due_template_workbook());
    write_xlsx(sel_path, selection_template_workbook());

    const XlsxWorkbook due = read_xlsx(due_path);
    ASSERT_EQ(due.sheets.size(), 1u);
    EXPECT_EQ(due.sheets[0].name, QStringLiteral("Sheet1"));
    const XlsxSheet &d = due.sheets[0];
    ASSERT_EQ(d.row_count(), 2);
    EXPECT_EQ(d.cell(0, 0).text, QStringLiteral("Sow Pedigree ID"));
    EXPECT_EQ(d.cell(0, 7).text, QStringLiteral("Breed"));
    EXPECT_EQ(d.cell(1, 0).text, QStringLiteral("YY2407KRD100835"));
    EXPECT_EQ(d.cell(1, 2).type, XlsxCellType::Number);
    EXPECT_EQ(d.cell(1, 5).text, QStringLiteral("2025-09-29"));
    // Dates must stay text: stored as Excel dates they would come back as serial numbers, not as
    // YYYY-MM-DD.
    EXPECT_EQ(d.cell(1, 6).type, XlsxCellType::Text);
    EXPECT_EQ(d.cell(1, 6).text, QStringLiteral("2026-01-21"));
    EXPECT_EQ(d.cell(1, 7).text, QStringLiteral("Y"));

    const XlsxWorkbook sel = read_xlsx(sel_path);
    const XlsxSheet &s = sel.sheets.at(0);
    EXPECT_EQ(s.column_count(), 29);
    EXPECT_EQ(s.cell(0, 25).text, QStringLiteral("Index"));
    EXPECT_EQ(s.cell(1, 0).number, 5332.0);
    EXPECT_EQ(s.cell(1, 2).text, QStringLiteral("DD21KRD100001"));
    // This value has only digits, so the type check below is what proves it was not turned into a
    // number.
    EXPECT_EQ(s.cell(1, 11).text, QStringLiteral("202203"));
    EXPECT_EQ(s.cell(1, 11).type, XlsxCellType::Text);
    EXPECT_EQ(s.cell(1, 13).number, 147.0);
    EXPECT_EQ(s.cell(1, 25).number, 131.241);
    EXPECT_TRUE(s.cell(1, 4).text.isEmpty());
}
