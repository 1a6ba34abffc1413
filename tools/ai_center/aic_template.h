#pragma once

#include "core/xlsx_workbook.h"

namespace quellin {

// The example workbook of "Download Template": file 1 or 2.
XlsxWorkbook aic_template_workbook(int file);

} // namespace quellin
