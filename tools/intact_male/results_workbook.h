#pragma once
#include "core/table.h"
#include "core/xlsx_workbook.h"

#include <QString>

namespace quellin {

// A worksheet name Excel accepts: each of : \ / ? * [ ] becomes "_", cut to 31 characters.
QString _clean_sheet_name(const QString &name);

struct BreedFilter {
    Table results;
    Table summary;
};
// The rows whose trimmed "Breed" equals `breed`; "All" or an empty choice keeps everything.
BreedFilter filter_by_breed(const Table &results, const Table &summary, const QString &breed);

// The proposed file name of the results workbook for a breed choice.
QString results_file_name(const QString &breed);

// One sheet per week key (ascending) with that week's rows, then "All", then "Summary"
// when it has rows.
XlsxWorkbook results_workbook(const Table &results, const Table &summary);

// The two templates: headings and one example row each.
XlsxWorkbook due_template_workbook();
XlsxWorkbook selection_template_workbook();

} // namespace quellin
