#pragma once
#include "common/file_dialogs.h"
#include "core/table.h"
#include "tools/boar_usage/usage_workbooks.h"

#include <QString>
#include <optional>

namespace quellin {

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

// Which form an "Export" answer asks for, and the final file name: PDF when the PDF
// filter was chosen or the name ends in ".pdf" (any case), else Excel.
struct ExportTarget {
    bool pdf = false;
    QString path;
};
ExportTarget export_target(const FileDialogAnswer &answer);

inline constexpr const char *EXPORT_FILTERS = "PDF (*.pdf);;Excel (*.xlsx)";

} // namespace quellin
