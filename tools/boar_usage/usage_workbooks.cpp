/*
 * Builds the mating-record template in memory and writes result tables to single-sheet workbooks.
 * The template is only returned, so saving it is up to the caller. dates_as_text is a separate
 * step: write_table_workbook does not call it, so a caller wanting plain text dates converts the
 * table first.
 */
#include "tools/boar_usage/usage_workbooks.h"

#include "core/date_format.h"
#include "core/xlsx_table.h"
#include "core/xlsx_writer.h"
#include "mating/mating_import.h"

namespace quellin {

XlsxWorkbook mating_template_workbook(bool styled)
{
    XlsxSheet sheet;
    sheet.name = QStringLiteral("Mating Records");
    // The style is added to the sheet first because the heading cells refer to it by the returned
    // number; unstyled headings use 0.
    const int head = styled ? sheet.add_style([] {
        XlsxStyle bold;
        bold.bold = true;
        return bold;
    }())
                            : 0;
    std::vector<XlsxCell> headings;
    for (const char *name : {COL_MATING, COL_BOAR, COL_SOW, COL_BREED})
        headings.push_back(XlsxCell::text_cell(QString::fromUtf8(name), head));
    sheet.append_row(std::move(headings));
    // The values follow the heading order above: date, boar, sow, breed.
    sheet.append_row({XlsxCell::text_cell(QStringLiteral("2022-04-09")), XlsxCell::text_cell(QStringLiteral("AJ6834YY210")),
                      XlsxCell::text_cell(QStringLiteral("0561YY202")), XlsxCell::text_cell(QStringLiteral("YY"))});
    if (styled) {
        for (int c = 0; c < 4; ++c)
            sheet.column_widths[c] = 18;
        sheet.frozen_rows = 1;
    }
    XlsxWorkbook book;
    book.sheets.push_back(std::move(sheet));
    return book;
}

Table dates_as_text(const Table &table)
{
    Table out = table;
    for (std::size_t c = 0; c < out.column_count(); ++c) {
        // Read from the input, not from the copy, so replacing the copy's column below does not
        // disturb it.
        const Column &source = table.column(c);
        if (source.kind() != ColumnKind::Date)
            continue;
        Column text(source.name(), ColumnKind::Text);
        for (std::size_t r = 0; r < source.size(); ++r) {
            // A missing date still appends an entry, which keeps the new column as long as the
            // others.
            if (const auto date = source.date(r))
                text.append_text(format_date(*date));
            else
                text.append_missing();
        }
        out.column(c) = std::move(text);
    }
    return out;
}

void write_table_workbook(const Table &table, const QString &sheet_name, const QString &path)
{
    XlsxWorkbook book;
    book.sheets.push_back(table_to_xlsx_sheet(table, sheet_name));
    write_xlsx(path, book);
}

} // namespace quellin
