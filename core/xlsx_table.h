#pragma once
#include "core/table.h"
#include "core/xlsx_workbook.h"

#include <QString>

namespace quellin {

enum class XlsxTableCells {
    AsRead, // numbers, dates and texts as the cells hold them (booleans as "TRUE"/"FALSE")
    AsText, // every cell as its text (xlsx_cell_text): dates "YYYY-MM-DD HH:MM:SS"
};

// A sheet as a Table: the first row gives the headings (an empty heading stays empty,
// repeated ones are kept), the following rows the cells; empty cells are missing. A
// column whose cells are all numbers (or all dates, or all texts) gets that kind, any
// other mixture a Mixed column. Missing-value markers such as "NA" are the caller's.
Table xlsx_sheet_to_table(const XlsxSheet &sheet, XlsxTableCells cells = XlsxTableCells::AsRead);

// A Table as a sheet without row numbers: headings in row 1 (in `heading_style` when it is
// not the default look), then one row per table row; missing cells and NaN stay empty,
// dates at midnight are written as dates only.
XlsxSheet table_to_xlsx_sheet(const Table &table, const QString &name, const XlsxStyle &heading_style = {});

} // namespace quellin
