/*
 * Writes a workbook as .xlsx through libxlsxwriter. The limits are checked first, then the library
 * builds the workbook in a scratch file, whose bytes are read back and either returned or handed
 * to the atomic save. Each sheet gets its own writer, which turns style indexes into library
 * formats on demand and caches them. Failures along the way throw FileError with the final target
 * in the message, not the scratch file.
 */
#include "core/xlsx_writer.h"

#include "core/atomic_file.h"
#include "core/number_format.h"

#include <QDir>
#include <QFile>
#include <QTemporaryFile>
#include <xlsxwriter.h>

#include <cmath>
#include <map>
#include <vector>

namespace quellin {

namespace {

QString sheet_label(const XlsxSheet &s, size_t index)
{
    return s.name.isEmpty() ? QStringLiteral("Sheet%1").arg(index + 1) : s.name;
}

// Writes one sheet. It borrows the workbook, worksheet and sheet, so it must not outlive them;
// label and target serve the error messages.
class SheetWriter {
public:
    SheetWriter(lxw_workbook *wb, lxw_worksheet *ws, const XlsxSheet &sheet, const QString &label, const QString &target)
        : wb_(wb), ws_(ws), sheet_(sheet), label_(label), target_(target)
    {
    }

    void write()
    {
        for (int r = 0; r < sheet_.row_count(); ++r) {
            const auto &row = sheet_.rows[static_cast<size_t>(r)];
            for (int c = 0; c < static_cast<int>(row.size()); ++c)
                check(_cell(r, c, row[static_cast<size_t>(c)]), [&] { return QStringLiteral("cell %1").arg(xlsx_cell_ref(r, c)); });
        }
        for (const auto &[column, width] : sheet_.column_widths)
            check(worksheet_set_column(ws_, static_cast<lxw_col_t>(column), static_cast<lxw_col_t>(column), width, nullptr),
                  [&] { return QStringLiteral("column %1").arg(column + 1); });
        if (sheet_.frozen_rows > 0 || sheet_.frozen_columns > 0)
            worksheet_freeze_panes(ws_, static_cast<lxw_row_t>(sheet_.frozen_rows), static_cast<lxw_col_t>(sheet_.frozen_columns));
    }

private:
    [[noreturn]] void fail(const QString &problem) const
    {
        throw FileError(QStringLiteral("cannot write %1: %2").arg(QDir::toNativeSeparators(target_), problem).toStdString());
    }

    // Where is a callable that builds the location text, run on failure alone, so a large sheet
    // does not pay for a string per cell.
    template <typename Where>
    void check(lxw_error rc, Where where) const
    {
        if (rc != LXW_NO_ERROR)
            fail(QStringLiteral("sheet \"%1\", %2: %3").arg(label_, where(), QString::fromUtf8(lxw_strerror(rc))));
    }

    lxw_color_t color(const QString &hex) const
    {
        QString h = hex.startsWith(u'#') ? hex.mid(1) : hex;
        bool ok = false;
        const uint rgb = h.toUInt(&ok, 16);
        if (!ok || h.size() != 6)
            fail(QStringLiteral("\"%1\" is not an RRGGBB colour").arg(hex));
        return rgb == 0 ? static_cast<lxw_color_t>(LXW_COLOR_BLACK) : static_cast<lxw_color_t>(rgb); // 0 means "unset" to the library
    }

    // One library format per (style, date default) pair; none for the plain style.
    lxw_format *format(int style, bool date, bool with_time)
    {
        const XlsxStyle &s = sheet_.style_of(XlsxCell::empty_cell(style));
        QString num = s.number_format;
        // A date needs a number format to show as one, as Excel would otherwise display its serial
        // number. A format set in the style takes precedence over this default.
        if (date && num.isEmpty())
            num = with_time ? QStringLiteral("yyyy-mm-dd hh:mm:ss") : QStringLiteral("yyyy-mm-dd");
        if (s == XlsxStyle{} && num.isEmpty())
            return nullptr;
        // The effective number format is part of the key because one style can need several
        // formats: style 0 may serve both dates at midnight and dates with a time.
        const auto key = std::make_pair(style, num);
        if (auto it = formats_.find(key); it != formats_.end())
            return it->second;
        // The workbook owns the new format and frees it, also when color() throws below.
        lxw_format *f = workbook_add_format(wb_);
        if (s.bold)
            format_set_bold(f);
        if (!s.font_color.isEmpty())
            format_set_font_color(f, color(s.font_color));
        if (!s.fill_color.isEmpty()) {
            format_set_pattern(f, LXW_PATTERN_SOLID);
            // For a solid fill the library takes the visible colour from the background setting.
            format_set_bg_color(f, color(s.fill_color));
        }
        if (!num.isEmpty())
            format_set_num_format(f, num.toUtf8().constData());
        switch (s.align) {
        case XlsxAlign::Left: format_set_align(f, LXW_ALIGN_LEFT); break;
        case XlsxAlign::Center: format_set_align(f, LXW_ALIGN_CENTER); break;
        case XlsxAlign::Right: format_set_align(f, LXW_ALIGN_RIGHT); break;
        case XlsxAlign::General: break;
        }
        if (s.border)
            format_set_border(f, LXW_BORDER_THIN);
        formats_.emplace(key, f);
        return f;
    }

    lxw_error _cell(int r, int c, const XlsxCell &cell)
    {
        const auto row = static_cast<lxw_row_t>(r);
        const auto col = static_cast<lxw_col_t>(c);
        switch (cell.type) {
        // An empty cell is written just to carry a look; with style 0 it takes no space in the
        // file.
        case XlsxCellType::Empty:
            return cell.style != 0 ? worksheet_write_blank(ws_, row, col, plain(cell.style)) : LXW_NO_ERROR;
        case XlsxCellType::Text:
            return worksheet_write_string(ws_, row, col, cell.text.toUtf8().constData(), plain(cell.style));
        case XlsxCellType::Number:
            // A worksheet cannot store NaN or infinity as a number, so such a cell becomes a blank
            // that keeps its style.
            if (std::isfinite(cell.number))
                return worksheet_write_number(ws_, row, col, cell.number, plain(cell.style));
            return worksheet_write_blank(ws_, row, col, plain(cell.style));
        case XlsxCellType::Bool:
            return worksheet_write_boolean(ws_, row, col, cell.number != 0.0, plain(cell.style));
        case XlsxCellType::DateTime:
            return _date(row, col, cell);
        }
        return LXW_NO_ERROR;
    }

    lxw_error _date(lxw_row_t row, lxw_col_t col, const XlsxCell &cell)
    {
        const QDate d = cell.date_time.date();
        const QTime t = cell.date_time.time();
        // Dates outside the years 1900 to 9999 are written as text, for example "1899-12-31
        // 00:00:00"; an invalid one becomes an empty string.
        if (!cell.date_time.isValid() || d.year() < 1900 || d.year() > 9999) {
            const QString text = cell.date_time.isValid() ? xlsx_cell_text(cell) : QString();
            return worksheet_write_string(ws_, row, col, text.toUtf8().constData(), plain(cell.style));
        }
        // Milliseconds travel as a fraction of the seconds: 5 s and 250 ms become 5.25.
        lxw_datetime dt{d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second() + t.msec() / 1000.0};
        return worksheet_write_datetime(ws_, row, col, &dt, format(cell.style, true, t != QTime(0, 0)));
    }

    // Format for cells that are not dates. The vector, indexed by style, spares most cells the map
    // lookup with its string key. Index 0 relies on being the default look, and an index outside
    // the list is treated the same: both give no format.
    lxw_format *plain(int style)
    {
        if (style <= 0 || static_cast<size_t>(style) >= sheet_.styles.size())
            return nullptr;
        if (plain_.size() < sheet_.styles.size())
            plain_.resize(sheet_.styles.size(), nullptr);
        auto &f = plain_[static_cast<size_t>(style)];
        if (!f)
            f = format(style, false, false);
        return f;
    }

    lxw_workbook *wb_;
    lxw_worksheet *ws_;
    const XlsxSheet &sheet_;
    QString label_;
    QString target_;
    std::map<std::pair<int, QString>, lxw_format *> formats_;
    std::vector<lxw_format *> plain_;
};

// Runs before anything is created. SheetWriter casts rows and columns to the library's unsigned
// types without checking, so a column of -1 would wrap to a large number if it got past here.
// Exactly 1,048,576 rows still pass.
void check_limits(const XlsxWorkbook &book, const QString &target)
{
    const auto fail = [&](const QString &problem) {
        throw FileError(QStringLiteral("cannot write %1: %2").arg(QDir::toNativeSeparators(target), problem).toStdString());
    };
    for (size_t i = 0; i < book.sheets.size(); ++i) {
        const XlsxSheet &s = book.sheets[i];
        const QString name = sheet_label(s, i);
        if (s.row_count() > XLSX_MAX_ROWS)
            fail(QStringLiteral("sheet \"%1\" has %2 rows; a worksheet holds at most %3")
                     .arg(name, qthousands(s.row_count()), qthousands(XLSX_MAX_ROWS)));
        if (s.column_count() > XLSX_MAX_COLUMNS)
            fail(QStringLiteral("sheet \"%1\" has %2 columns; a worksheet holds at most %3")
                     .arg(name, qthousands(s.column_count()), qthousands(XLSX_MAX_COLUMNS)));
        if (s.frozen_rows < 0 || s.frozen_rows >= XLSX_MAX_ROWS || s.frozen_columns < 0 || s.frozen_columns >= XLSX_MAX_COLUMNS)
            fail(QStringLiteral("sheet \"%1\" has a frozen pane outside the worksheet").arg(name));
        // The width test is negated as a whole so that NaN, which fails both comparisons, is
        // rejected too.
        for (const auto &[column, width] : s.column_widths)
            if (column < 0 || column >= XLSX_MAX_COLUMNS || !(width >= 0.0 && width <= 255.0))
                fail(QStringLiteral("sheet \"%1\" has an invalid width for column %2").arg(name).arg(column + 1));
    }
}

// Builds the workbook in `file_name` (a scratch file).
void build(const XlsxWorkbook &book, const QString &file_name, const QString &target)
{
    const auto fail = [&](const QString &problem) {
        throw FileError(QStringLiteral("cannot write %1: %2").arg(QDir::toNativeSeparators(target), problem).toStdString());
    };
    lxw_workbook *wb = workbook_new(QFile::encodeName(file_name).constData());
    if (!wb)
        fail(QStringLiteral("the workbook cannot be created"));
    try {
        for (size_t i = 0; i < book.sheets.size(); ++i) {
            const XlsxSheet &s = book.sheets[i];
            // Keeps the UTF-8 bytes alive for name_ptr; a null pointer lets the library choose its
            // default name.
            const QByteArray name = s.name.toUtf8();
            const char *name_ptr = s.name.isEmpty() ? nullptr : name.constData();
            if (name_ptr) {
                // Validated separately because adding a sheet reports failure by a null pointer
                // alone, without the reason.
                const lxw_error rc = workbook_validate_sheet_name(wb, name_ptr);
                if (rc != LXW_NO_ERROR)
                    fail(QStringLiteral("sheet name \"%1\": %2").arg(s.name, QString::fromUtf8(lxw_strerror(rc))));
            }
            lxw_worksheet *ws = workbook_add_worksheet(wb, name_ptr);
            if (!ws)
                fail(QStringLiteral("sheet \"%1\" cannot be added").arg(s.name));
            // A fresh writer per sheet keeps the format caches apart, since a style index has
            // meaning within its own sheet.
            SheetWriter(wb, ws, s, sheet_label(s, i), target).write();
            if (static_cast<int>(i) == book.active_sheet)
                worksheet_activate(ws);
        }
    } catch (...) {
        // Frees the workbook when a sheet fails, because it is then never closed.
        lxw_workbook_free(wb);
        throw;
    }
    // Closing writes the file and frees the workbook even on error. It therefore stays outside the
    // try block, where a throw would free the workbook a second time.
    const lxw_error rc = workbook_close(wb);
    if (rc != LXW_NO_ERROR)
        fail(QString::fromUtf8(lxw_strerror(rc)));
}

} // namespace

QByteArray xlsx_bytes(const XlsxWorkbook &book, const QString &display_name)
{
    check_limits(book, display_name);
    QTemporaryFile scratch(QDir::tempPath() + QStringLiteral("/quellin_xlsx_XXXXXX.xlsx"));
    if (!scratch.open())
        throw FileError(QStringLiteral("cannot write %1: no scratch file: %2").arg(display_name, scratch.errorString()).toStdString());
    // Closed so that the library can open the file by name; the file itself remains until scratch
    // is destroyed, which must come after the read below.
    scratch.close();
    build(book, scratch.fileName(), display_name);
    QFile done(scratch.fileName());
    if (!done.open(QIODevice::ReadOnly))
        throw FileError(QStringLiteral("cannot write %1: %2").arg(display_name, done.errorString()).toStdString());
    return done.readAll();
}

void write_xlsx(const QString &path, const XlsxWorkbook &book)
{
    // The bytes are complete before the save starts, so a workbook that cannot be built leaves an
    // existing file at path untouched.
    save_file_atomic(path, xlsx_bytes(book, path));
}

} // namespace quellin
