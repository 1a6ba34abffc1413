/*
 * Builds a workbook of one sheet with a bold header row and a single grey example row, for either
 * of two input layouts.
 */
#include "tools/ai_center/aic_template.h"

namespace quellin {

XlsxWorkbook aic_template_workbook(int file)
{
    XlsxSheet sheet;
    // Any value other than 1 selects the second layout, here and below.
    sheet.name = file == 1 ? QStringLiteral("File1") : QStringLiteral("File2");
    XlsxStyle bold;
    bold.bold = true;
    XlsxStyle example;
    example.fill_color = QStringLiteral("EEEEEE");
    example.font_color = QStringLiteral("666666");
    // Cells refer to a style by the number returned here, so styles are added before the cells are
    // made.
    const int head = sheet.add_style(bold);
    const int ex = sheet.add_style(example);
    QStringList headers;
    std::vector<XlsxCell> row;
    if (file == 1) {
        headers = QStringList{QStringLiteral("AI_Center"), QStringLiteral("Ear_Notch")};
        row = {XlsxCell::text_cell(QStringLiteral("KESTRANO"), ex), XlsxCell::text_cell(QStringLiteral("YY24A062053"), ex)};
    } else {
        headers = QStringList{QStringLiteral("Ear_Notch"), QStringLiteral("Pedigree_Number"), QStringLiteral("Birth_Date"),
                   QStringLiteral("bf_bv"), QStringLiteral("D90_bv"), QStringLiteral("loin_bv"), QStringLiteral("nba_bv"),
                   QStringLiteral("std_bv"), QStringLiteral("Index"), QStringLiteral("type_A"), QStringLiteral("type_B"),
                   QStringLiteral("type_C")};
        // The birth date is a text cell, which keeps it exactly as written.
        row = {XlsxCell::text_cell(QStringLiteral("YY24A062053"), ex), XlsxCell::text_cell(QStringLiteral("YY2407KRD100835"), ex),
               XlsxCell::text_cell(QStringLiteral("2024-07-15"), ex)};
        // Values match headers by position: 3 texts, 6 numbers from bf_bv to Index and 3 type
        // letters fill the 12 columns. A new header needs its value at the same place.
        for (double v : {-0.16, -1.94, 0.02, 0.0, 0.0, 161.64})
            row.push_back(XlsxCell::number_cell(v, ex));
        for (const char *t : {"A", "B", "C"})
            row.push_back(XlsxCell::text_cell(QLatin1String(t), ex));
    }
    std::vector<XlsxCell> header_row;
    for (const QString &h : headers)
        header_row.push_back(XlsxCell::text_cell(h, head));
    sheet.append_row(header_row);
    sheet.append_row(row);
    for (int c = 0; c < headers.size(); ++c)
        sheet.column_widths[c] = file == 1 ? 22.0 : 18.0;
    // Keeps the header row in view while scrolling.
    sheet.frozen_rows = 1;
    XlsxWorkbook book;
    book.sheets.push_back(sheet);
    return book;
}

} // namespace quellin
