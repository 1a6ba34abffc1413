#pragma once
#include "core/xlsx_workbook.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

namespace quellin {

// Lower-cased text after the last dot of a file name ("xlsx" chooses a workbook).
QString export_extension(const QString &path);

// One comma-separated line in UTF-8, fields quoted only when they hold a comma, a quote
// or a line break, ended by CR LF.
QByteArray csv_line(const QStringList &fields);

// Streams `rows` lines after the heading line through an atomic writer. Throws FileError.
void write_csv_grid(const QString &path, const QStringList &headings, std::size_t rows,
                    const std::function<QStringList(std::size_t)> &row);

// Throws FileError when a sheet of `data_rows` rows under one heading row would not fit
// in a worksheet; nothing is built or written then.
void check_sheet_fits(const QString &path, std::size_t data_rows);

// A sheet whose first row holds the headings in text cells.
XlsxSheet sheet_with_headings(const QString &name, const QStringList &headings);

} // namespace quellin
