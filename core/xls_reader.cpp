/*
 * Reads a binary Excel workbook through libfreexl into an XlsxWorkbook. read_xls opens the file,
 * turns away password-protected or empty workbooks, then walks the sheets, converting each cell
 * with cell_value. Problems leave as a FileError that starts with the path, and Handle closes the
 * library handle on those exits as well as on success.
 */
#include "core/xls_reader.h"

#include "core/atomic_file.h"

#include <QFile>
#include <freexl.h>

namespace quellin {

namespace {

QString freexl_problem(int rc)
{
    switch (rc) {
    case FREEXL_FILE_NOT_FOUND: return QStringLiteral("the file cannot be opened");
    case FREEXL_INSUFFICIENT_MEMORY: return QStringLiteral("not enough memory to read the workbook");
    case FREEXL_BIFF_WORKBOOK_NOT_FOUND:
        return QStringLiteral("no workbook stream inside (an encrypted .xlsx or another Office file?)");
    case FREEXL_CRAFTED_FILE: return QStringLiteral("the file is severely damaged and was refused");
    case FREEXL_INVALID_CFBF_HEADER:
    case FREEXL_CFBF_INVALID_SIGNATURE: return QStringLiteral("not an Excel 97-2003 (.xls) workbook");
    default: return QStringLiteral("the .xls workbook is damaged or unsupported (libfreexl error %1)").arg(rc);
    }
}

// Owns the libfreexl handle. It is declared before freexl_open fills it, so a throw at a later
// step still closes the workbook; a null handle is skipped.
class Handle {
public:
    ~Handle()
    {
        if (h)
            freexl_close(h);
    }
    const void *h = nullptr;
};

XlsxCell cell_value(const FreeXL_CellValue &v)
{
    // The value is a union, so the text member may be read only for cell types that hold text.
    // Calling the lambda inside those cases keeps it away from the numeric ones.
    const auto text = [&] { return QString::fromUtf8(v.value.text_value); };
    switch (v.type) {
    case FREEXL_CELL_INT:
        return XlsxCell::number_cell(v.value.int_value);
    case FREEXL_CELL_DOUBLE:
        return XlsxCell::number_cell(v.value.double_value);
    case FREEXL_CELL_TEXT:
    case FREEXL_CELL_SST_TEXT:
        // An empty string gives an empty cell, which read_xls does not store.
        return text().isEmpty() ? XlsxCell{} : XlsxCell::text_cell(text());
    case FREEXL_CELL_DATE: {
        // libfreexl hands dates over as text. Text that does not parse is kept as a text cell, so
        // the content is not lost.
        const QDate d = QDate::fromString(text(), QStringLiteral("yyyy-MM-dd"));
        return d.isValid() ? XlsxCell::date_cell(d) : XlsxCell::text_cell(text());
    }
    case FREEXL_CELL_DATETIME: {
        const QDateTime dt = QDateTime::fromString(text(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        return dt.isValid() ? XlsxCell::date_cell(dt) : XlsxCell::text_cell(text());
    }
    case FREEXL_CELL_TIME: {
        const QTime t = QTime::fromString(text(), QStringLiteral("HH:mm:ss"));
        // A time without a date is placed on 1899-12-30, day zero of Excel's serial dates:
        // 06:00:00 becomes 1899-12-30 06:00, the serial 0.25.
        return t.isValid() ? XlsxCell::date_cell(QDateTime(QDate(1899, 12, 30), t, Qt::UTC)) : XlsxCell::text_cell(text());
    }
    default:
        return XlsxCell{};
    }
}

} // namespace

XlsxWorkbook read_xls(const QString &path, qint64 max_cells)
{
    const auto fail = [&](const QString &problem) {
        throw FileError((path + QStringLiteral(": ") + problem).toStdString());
    };
    Handle file;
    const int rc = freexl_open(QFile::encodeName(path).constData(), &file.h);
    if (rc != FREEXL_OK)
        fail(freexl_problem(rc));
    unsigned int info = 0;
    if (freexl_get_info(file.h, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK && info == FREEXL_BIFF_OBFUSCATED)
        fail(QStringLiteral("the workbook is password-protected"));
    // Starts at zero, so a failed query ends in the same error as a workbook without sheets.
    unsigned int sheet_count = 0;
    freexl_get_info(file.h, FREEXL_BIFF_SHEET_COUNT, &sheet_count);
    if (sheet_count == 0)
        fail(QStringLiteral("the workbook holds no worksheet"));

    XlsxWorkbook book;
    qint64 cells = 0;
    for (unsigned short s = 0; s < sheet_count; ++s) {
        XlsxSheet sheet;
        const char *name = nullptr;
        if (freexl_get_worksheet_name(file.h, s, &name) == FREEXL_OK && name)
            sheet.name = QString::fromUtf8(name);
        unsigned int rows = 0;
        unsigned short columns = 0;
        // The sheet must be selected first: the dimensions and the cell reads below refer to the
        // active worksheet.
        if (freexl_select_active_worksheet(file.h, s) != FREEXL_OK
            || freexl_worksheet_dimensions(file.h, &rows, &columns) != FREEXL_OK)
            fail(QStringLiteral("sheet \"%1\" cannot be read").arg(sheet.name));
        // The limit applies to the sum over the sheets and is tested before a sheet's cells are
        // read. The cast makes the product 64 bits wide. Two sheets of 65536 by 256 give
        // 33,554,432 cells, above the default of 32,000,000.
        cells += static_cast<qint64>(rows) * columns;
        if (cells > max_cells)
            fail(QStringLiteral("the workbook spans more than %1 cells, above the reading limit").arg(max_cells));
        for (unsigned int r = 0; r < rows; ++r) {
            for (unsigned short c = 0; c < columns; ++c) {
                FreeXL_CellValue v{};
                if (freexl_get_cell_value(file.h, r, c, &v) != FREEXL_OK)
                    continue;
                const XlsxCell cell = cell_value(v);
                if (!cell.is_empty())
                    sheet.set(static_cast<int>(r), c, cell);
            }
        }
        book.sheets.push_back(std::move(sheet));
    }
    return book;
}

} // namespace quellin
