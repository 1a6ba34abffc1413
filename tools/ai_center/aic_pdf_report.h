#pragma once

#include "core/table.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <string>
#include <vector>

namespace quellin {

// Short column names of the PDF tables.
QString aic_pdf_column_name(const std::string &name);
// A header cell's lines: the name whole when it fits one of `ncols` equal columns of the
// page at `pt` points, else broken after underscores.
QStringList aic_pdf_header_lines(const QString &name, const QString &font, double pt, int ncols);
// A table's texts as the PDF shows them: short column names; dates formatted, numbers
// rounded to 3 decimals outside the identifier columns, missing cells empty.
struct AicPdfTableText {
    QStringList headings;
    std::vector<QStringList> rows;
};
AicPdfTableText aic_pdf_table_text(const Table &table);
// "radar_{first 8 hex digits of MD5(center)}.png" in the temporary folder.
QString aic_radar_png_path(const std::string &center);

struct AicPdfInput {
    const Table *merged = nullptr;
    std::vector<std::string> centers;
    std::string center;
    std::vector<std::string> traits;
    std::vector<std::string> extras;
    QString font = QStringLiteral("Helvetica");
    // Writes the radar of one center to the given PNG path.
    std::function<void(const std::string &center, const QString &png_path)> write_radar;
};

// A4 landscape, one page group per center; throws on failure ("No centers found.").
void aic_write_pdf_report(const QString &path, const AicPdfInput &input);

} // namespace quellin
