#pragma once
#include "common/file_dialogs.h"
#include "core/table.h"
#include "core/xlsx_workbook.h"

#include <QString>
#include <optional>

namespace quellin {

// The mating-record template: sheet "Mating Records" with the four headings and one
// example row, all text. `styled`: bold headings, columns A-D 18 wide, panes frozen
// below row 1.
XlsxWorkbook mating_template_workbook(bool styled);

// Rows reaching a threshold in one column are marked in the report.
struct ReportHighlight {
    QString column;
    int threshold = 0;
};

// The printable report of a result table: watermark line, heading, two blank paragraphs
// and the table; every data text escaped. Dates as YYYY-MM-DD, missing cells empty.
QString usage_report_html(const QString &heading, const Table &table,
                          const std::optional<ReportHighlight> &highlight = std::nullopt);

// Lays the rich-text document out and prints it to a high-resolution PDF at `path`
// (replaced atomically). Throws FileError.
void write_pdf_report(const QString &html, const QString &path);

// The table on a single sheet without row numbers, headings in row 1. Throws FileError.
void write_table_workbook(const Table &table, const QString &sheet_name, const QString &path);

// The date columns of a table as YYYY-MM-DD text (missing stays missing).
Table dates_as_text(const Table &table);

// Which form an "Export" answer asks for, and the final file name: PDF when the PDF
// filter was chosen or the name ends in ".pdf" (any case), else Excel.
struct ExportTarget {
    bool pdf = false;
    QString path;
};
ExportTarget export_target(const FileDialogAnswer &answer);

inline constexpr const char *EXPORT_FILTERS = "PDF (*.pdf);;Excel (*.xlsx)";

} // namespace quellin
