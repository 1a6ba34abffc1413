#pragma once

#include "core/table.h"

#include <QString>
#include <functional>
#include <string>
#include <vector>

namespace quellin {

// Short column names of the PDF tables.
QString aic_pdf_column_name(const std::string &name);
// A table as rich text for the PDF: equal column widths, header repeated on every page.
// A header cell's markup: the name escaped, broken after underscores when it is wider
// than one of `ncols` equal columns of the page at `pt` points.
QString aic_pdf_header_markup(const QString &name, const QString &font, double pt, int ncols);
QString aic_pdf_table_from_table(const Table &table, const QString &font, bool small);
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
