#pragma once
#include "core/xlsx_workbook.h"

#include <QString>

namespace quellin {

// Reads an old binary Excel workbook (.xls, BIFF 2 to 8) into the workbook model: values
// only (text, numbers, dates), no looks, widths or panes; the first sheet counts as active.
// Throws FileError naming the file and the problem (damaged, encrypted, too large).
XlsxWorkbook read_xls(const QString &path, qint64 max_cells = 32'000'000);

} // namespace quellin
