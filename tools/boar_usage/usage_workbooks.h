#pragma once
#include "core/table.h"
#include "core/xlsx_workbook.h"

#include <QString>

namespace quellin {

// The mating-record template: sheet "Mating Records" with the four headings and one
// example row, all text. `styled`: bold headings, columns A-D 18 wide, panes frozen
// below row 1.
XlsxWorkbook mating_template_workbook(bool styled);

// The table on a single sheet without row numbers, headings in row 1. Throws FileError.
void write_table_workbook(const Table &table, const QString &sheet_name, const QString &path);

// The date columns of a table as YYYY-MM-DD text (missing stays missing).
Table dates_as_text(const Table &table);

} // namespace quellin
