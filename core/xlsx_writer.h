#pragma once
#include "core/xlsx_workbook.h"

#include <QByteArray>
#include <QString>

namespace quellin {

// Writes a workbook as .xlsx: every sheet in order (an empty name takes the writer's
// default "Sheet1", "Sheet2", ...), each cell with its style (bold, font colour, solid
// fill, number format, alignment, thin border), column widths in Excel's character units,
// frozen panes and the active sheet. Date cells without a number format show as
// yyyy-mm-dd (with hh:mm:ss when they carry a time); dates before 1900 are written as
// that text. Numbers that are not finite are written as empty cells.
//
// The file is replaced atomically: on any failure an earlier file stays as it was.
// Throws FileError "cannot write {path}: {problem}" (sheet size over the format's limits,
// an invalid sheet name, a text over 32,767 characters, the library's or the disk's error).
void write_xlsx(const QString &path, const XlsxWorkbook &book);

// The same workbook as bytes, for callers that store it elsewhere; `display_name` names it
// in error messages.
QByteArray xlsx_bytes(const XlsxWorkbook &book, const QString &display_name = QStringLiteral("workbook"));

} // namespace quellin
