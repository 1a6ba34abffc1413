#pragma once
#include "core/xlsx_workbook.h"

#include <QByteArray>
#include <vector>

class QXmlStreamReader;

namespace quellin {

class ZipArchive;

// The cell formats (cellXfs) of a workbook's styles part, in index order, with the
// decision whether each one shows numbers as dates.
struct XlsxStyleTable {
    std::vector<XlsxStyle> styles;
    std::vector<bool> is_date;

    bool date_style(int index) const
    {
        return index >= 0 && static_cast<size_t>(index) < is_date.size() && is_date[static_cast<size_t>(index)];
    }
};

// Parses xl/styles.xml; malformed XML throws FileError through `zip`.
XlsxStyleTable parse_xlsx_styles(const QByteArray &xml, const ZipArchive &zip, const QString &part);

// Whether a number format code shows a date or time: a d, m, y, h or s in its first
// section outside quoted text, escapes and [bracketed] parts.
bool xlsx_format_is_date(const QString &code);

// Whether a built-in number format id is a date or time format (14-22, 27-36, 45-47, 50-58;
// the East Asian ids are dates in those locales).
bool xlsx_builtin_format_is_date(int id);

// Throws FileError naming the archive, the part and the position when `xml` hit an error.
void xlsx_check_xml(const QXmlStreamReader &xml, const ZipArchive &zip, const QString &part);

} // namespace quellin
