/*
 * Writes tables of headings plus rows as CSV and prepares worksheets for workbook export.
 * write_csv_grid asks its callback for one row at a time and passes each through csv_line, so no
 * full table is held here. check_sheet_fits counts the heading row that sheet_with_headings puts
 * first.
 */
#include "kinship/grid_export.h"

#include "core/atomic_file.h"
#include "core/number_format.h"

namespace quellin {

QString export_extension(const QString &path)
{
    // A path without a dot comes back whole: "Report" gives "report", not an empty string.
    return path.section(QLatin1Char('.'), -1).toLower();
}

QByteArray csv_line(const QStringList &fields)
{
    QByteArray out;
    for (int i = 0; i < fields.size(); ++i) {
        if (i)
            out += ',';
        const QByteArray f = fields[i].toUtf8();
        if (f.contains(',') || f.contains('"') || f.contains('\n') || f.contains('\r')) {
            QByteArray q = f;
            // Inner quotes are doubled before the outer pair goes on: a"b becomes "a""b".
            q.replace("\"", "\"\"");
            out += '"' + q + '"';
        } else {
            out += f;
        }
    }
    out += "\r\n";
    return out;
}

void write_csv_grid(const QString &path, const QStringList &headings, std::size_t rows,
                    const std::function<QStringList(std::size_t)> &row)
{
    AtomicWriter writer(path);
    writer.write(csv_line(headings));
    for (std::size_t r = 0; r < rows; ++r)
        writer.write(csv_line(row(r)));
    // An exception from the row callback leaves before this commit is reached.
    writer.commit();
}

void check_sheet_fits(const QString &path, std::size_t data_rows)
{
    if (data_rows + 1 > static_cast<std::size_t>(XLSX_MAX_ROWS))
        throw FileError(QStringLiteral("cannot write %1: %2 rows do not fit in one worksheet (at most %3 rows "
                                       "below the heading); save as CSV instead")
                            .arg(path, qthousands(static_cast<long long>(data_rows)), qthousands(XLSX_MAX_ROWS - 1))
                            .toStdString());
}

XlsxSheet sheet_with_headings(const QString &name, const QStringList &headings)
{
    XlsxSheet sheet;
    sheet.name = name;
    std::vector<XlsxCell> head;
    for (const QString &h : headings)
        head.push_back(XlsxCell::text_cell(h));
    sheet.append_row(std::move(head));
    return sheet;
}

} // namespace quellin
