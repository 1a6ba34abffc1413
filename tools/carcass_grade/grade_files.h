#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

namespace quellin {

// Files of the grade tool. Readers and writers throw FileError with the failure text.

// A carcass sheet in CSV: the first line is a header whatever it holds, lines of empty
// cells are skipped, each other line gives its first ten cells, trimmed.
std::vector<QStringList> parse_sheet_csv(const QByteArray &bytes);
std::vector<QStringList> read_sheet_csv(const QString &path);
// The active sheet of a workbook: the first row skipped, rows of empty or zero values
// skipped, each other row the text of its first ten values.
std::vector<QStringList> read_sheet_xlsx(const QString &path);

// UTF-8 with a byte-order mark, CR LF line ends, the headings first.
QByteArray sheet_csv_bytes(const std::vector<QStringList> &rows);
void write_sheet_csv(const QString &path, const std::vector<QStringList> &rows);
// Sheet "CarcassData", every cell as text.
void write_sheet_xlsx(const QString &path, const std::vector<QStringList> &rows);
// Sheet "Template": the headings and the example row with its numbers.
void write_template_xlsx(const QString &path);

// Sheet "Report" (numbers where a cell reads as one once its commas are gone) and, when
// the summary is not empty, sheet "Summary" with one line per row.
void write_report_xlsx(const QString &path, const QStringList &headers, const std::vector<QStringList> &rows,
                       const QString &summary_plain);

} // namespace quellin
