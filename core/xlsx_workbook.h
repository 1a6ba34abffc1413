#pragma once
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <map>
#include <vector>

namespace quellin {

// Worksheet size limits of the .xlsx format.
constexpr int XLSX_MAX_ROWS = 1048576;
constexpr int XLSX_MAX_COLUMNS = 16384;

enum class XlsxCellType { Empty, Text, Number, Bool, DateTime };

enum class XlsxAlign { General, Left, Center, Right };

// How a cell looks. Colours are "RRGGBB" (upper case); empty means automatic / no fill.
struct XlsxStyle {
    bool bold = false;
    QString font_color;
    QString fill_color;    // solid fill
    QString number_format; // empty: General
    XlsxAlign align = XlsxAlign::General;
    bool border = false;   // thin border on all four sides

    bool operator==(const XlsxStyle &o) const
    {
        return bold == o.bold && font_color == o.font_color && fill_color == o.fill_color
               && number_format == o.number_format && align == o.align && border == o.border;
    }
    bool operator!=(const XlsxStyle &o) const { return !(*this == o); }
};

// One cell value. Date cells carry a naive date and time in UTC (no time zone, so no
// daylight-saving shift can move them); `style` indexes the owning sheet's `styles`.
struct XlsxCell {
    XlsxCellType type = XlsxCellType::Empty;
    QString text;
    double number = 0.0; // also 0/1 for Bool
    QDateTime date_time;
    int style = 0;

    static XlsxCell text_cell(const QString &value, int style = 0);
    static XlsxCell number_cell(double value, int style = 0);
    static XlsxCell bool_cell(bool value, int style = 0);
    static XlsxCell date_cell(const QDateTime &value, int style = 0);
    static XlsxCell date_cell(const QDate &value, int style = 0);
    static XlsxCell empty_cell(int style = 0);

    bool is_empty() const { return type == XlsxCellType::Empty; }
    bool operator==(const XlsxCell &o) const;
    bool operator!=(const XlsxCell &o) const { return !(*this == o); }
};

// One worksheet: a ragged grid of rows (row 0 is the sheet's row 1), column widths in the
// character units Excel shows in its column-width box, and the frozen pane.
struct XlsxSheet {
    QString name; // empty when writing: the writer's default name ("Sheet1", ...)
    std::vector<std::vector<XlsxCell>> rows;
    std::map<int, double> column_widths; // 0-based column -> width
    int frozen_rows = 0;
    int frozen_columns = 0;
    std::vector<XlsxStyle> styles{XlsxStyle{}}; // index 0 is the default look

    int row_count() const { return static_cast<int>(rows.size()); }
    int column_count() const; // longest row
    const XlsxCell &cell(int row, int column) const; // empty cell outside the grid
    void set(int row, int column, const XlsxCell &cell); // grows the grid
    void append_row(std::vector<XlsxCell> row) { rows.push_back(std::move(row)); }
    int add_style(const XlsxStyle &style); // index of an equal style, added when new
    const XlsxStyle &style_of(const XlsxCell &cell) const;
};

struct XlsxWorkbook {
    std::vector<XlsxSheet> sheets;
    int active_sheet = 0;

    QStringList sheet_names() const;
};

// A cell as text: empty -> "", numbers in shortest form without a trailing ".0" ("88",
// "88.5"), booleans "TRUE"/"FALSE", dates "YYYY-MM-DD HH:MM:SS".
QString xlsx_cell_text(const XlsxCell &cell);

// Excel serial day numbers. The 1900 system counts from 1899-12-30 (keeping Excel's
// phantom 1900-02-29 below serial 61); the 1904 system from 1904-01-01. Results are
// rounded to the millisecond; an invalid QDateTime when the serial is out of range.
QDateTime excel_serial_to_date_time(double serial, bool date1904 = false);

// "A1"-style reference of a 0-based cell, e.g. (6, 1) -> "B7".
QString xlsx_cell_ref(int row, int column);

} // namespace quellin
