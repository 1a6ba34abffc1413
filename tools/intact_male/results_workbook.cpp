/*
 * Turns result and summary tables into in-memory workbooks and builds the two fill-in templates.
 * Filtering and file naming trim the breed choice and compare it with "All" in the same way, so
 * both agree on when no breed is chosen. The export groups row numbers by week text, copies each
 * group to its own sheet and then adds the whole table. Both templates go through one helper that
 * pairs a heading row with a sparse example row.
 */
#include "tools/intact_male/results_workbook.h"

#include "core/text_codec.h"
#include "core/xlsx_table.h"
#include "tools/intact_male/intact_male_lists.h"

#include <map>

namespace quellin {

QString _clean_sheet_name(const QString &name)
{
    QString out = name;
    // Each forbidden character is swapped one for one, so the length is unchanged until the final
    // cut: "a/b:c" becomes "a_b_c".
    for (QChar &c : out) {
        if (QStringLiteral(":\\/?*[]").contains(c))
            c = QLatin1Char('_');
    }
    return out.left(31);
}

namespace {

// Only the cell text is trimmed here, so `breed` must arrive already trimmed. The comparison is
// case-sensitive, and no matching row gives a table without rows.
Table rows_of_breed(const Table &table, const std::string &breed)
{
    const Column &column = table.column("Breed");
    std::vector<bool> keep(table.row_count());
    for (std::size_t r = 0; r < table.row_count(); ++r)
        keep[r] = trim_view(column.text(r)) == breed;
    return table.filter(keep);
}

} // namespace

BreedFilter filter_by_breed(const Table &results, const Table &summary, const QString &breed)
{
    const QString choice = breed.trimmed();
    // The match with "All" is exact after trimming: " All " keeps everything, while "all" is
    // looked up as a breed name.
    if (choice.isEmpty() || choice == QLatin1String("All"))
        return {results, summary};
    const std::string wanted = choice.toStdString();
    return {rows_of_breed(results, wanted), rows_of_breed(summary, wanted)};
}

QString results_file_name(const QString &breed)
{
    const QString choice = breed.trimmed();
    if (choice.isEmpty() || choice == QLatin1String("All"))
        return QStringLiteral("IntactMale_Results.xlsx");
    return QStringLiteral("IntactMale_%1_Results.xlsx").arg(choice);
}

XlsxWorkbook results_workbook(const Table &results, const Table &summary)
{
    // The map sorts keys as text, which is also date order because the year comes first and the
    // week has two digits: "2025-W52" precedes "2026-W04". Row numbers are added in ascending
    // order, so each week keeps the order of `results`.
    std::map<std::string, std::vector<std::size_t>> weeks;
    const Column &week = results.column("Week");
    for (std::size_t r = 0; r < results.row_count(); ++r)
        weeks[std::string(week.text(r))].push_back(r);
    XlsxWorkbook book;
    for (const auto &[key, rows] : weeks)
        book.sheets.push_back(table_to_xlsx_sheet(results.take(rows), _clean_sheet_name(QString::fromStdString(key))));
    // This sheet is added even when `results` has no rows, so the workbook has at least one sheet.
    book.sheets.push_back(table_to_xlsx_sheet(results, QStringLiteral("All")));
    if (summary.row_count() > 0)
        book.sheets.push_back(table_to_xlsx_sheet(summary, QStringLiteral("Summary")));
    return book;
}

namespace {

// `example` maps zero-based column numbers to cells. A column without an entry gets an empty text
// cell, which keeps the example row as wide as the heading row.
template <std::size_t N>
XlsxWorkbook template_workbook(const std::array<const char *, N> &headings, const std::map<int, XlsxCell> &example)
{
    XlsxSheet sheet;
    std::vector<XlsxCell> head;
    std::vector<XlsxCell> row;
    for (std::size_t c = 0; c < N; ++c) {
        head.push_back(XlsxCell::text_cell(QString::fromUtf8(headings[c])));
        const auto it = example.find(static_cast<int>(c));
        row.push_back(it != example.end() ? it->second : XlsxCell::text_cell(QString()));
    }
    sheet.append_row(std::move(head));
    sheet.append_row(std::move(row));
    XlsxWorkbook book;
    book.sheets.push_back(std::move(sheet));
    return book;
}

XlsxCell text(const char *value)
{
    return XlsxCell::text_cell(QString::fromUtf8(value));
}

} // namespace

XlsxWorkbook due_template_workbook()
{
    return template_workbook(DUE_TEMPLATE_COLS, {{0, text("YY2407KRD100835")},
                                                 {1, text("YY24A062053")},
                                                 {2, XlsxCell::number_cell(1)},
                                                 {3, text("YY2311KRD200417")},
                                                 {4, text("YY23A041207")},
                                                 {5, text("2025-09-29")},
                                                 {6, text("2026-01-21")},
                                                 {7, text("Y")}});
}

XlsxWorkbook selection_template_workbook()
{
    // The keys skip from 2 to 10, from 11 to 13 and from 13 to 25; the columns between them stay
    // blank in the example row.
    return template_workbook(SEL_TEMPLATE_COLS, {{0, XlsxCell::number_cell(5332)},
                                                 {1, text("DD21A000005")},
                                                 {2, text("DD21KRD100001")},
                                                 {10, text("2022-01-19")},
                                                 {11, text("202203")},
                                                 {13, XlsxCell::number_cell(147)},
                                                 {25, XlsxCell::number_cell(131.241)}});
}

} // namespace quellin
