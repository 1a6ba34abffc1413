#pragma once

#include "core/table.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quellin {

// Heat colours of the score cells.
QString aic_score_color(std::optional<double> score);
QString aic_text_color(std::optional<double> score);
// Escapes a data text for element content and attribute values alike.
QString aic_html_escape(const QString &text);
QString aic_html_escape(const std::string &text);
// A number with comma thousands separators and a fixed number of decimals.
QString aic_thousands_fixed(double value, int decimals);
// A cell text as the web report writes numbers: 12345 -> 12,345; 161.640 -> 161.64.
QString aic_html_number_text(const QString &text);
// Identifier columns are never rounded.
bool aic_is_identifier_column(const std::string &name);
// A number as the dashboard's tables and both reports write it: shortest form, and zero
// without a sign ("0.0", never "-0.0").
std::string aic_number_text(double value);
// A cell as both reports write it: missing empty, dates formatted, numbers outside the
// identifier columns rounded to 3 decimals, by the rule above.
QString aic_report_cell_text(const Column &column, std::size_t row);
QString aic_table_to_html(const Table &table, const std::optional<QString> &table_id, bool highlight_first);

struct AicReportInput {
    const Table *merged = nullptr;
    std::vector<std::string> centers; // every center of the dashboard
    std::string center;               // "All" or one center
    std::vector<std::string> traits;
    std::vector<std::string> extras;
    QDateTime now = QDateTime::currentDateTime();
    // Base64 PNGs; empty text leaves the image data empty.
    std::function<QString(const std::string &center, const std::vector<std::string> &traits)> center_radar;
    std::function<QString(const std::vector<std::string> &centers, const std::vector<std::string> &traits)> all_radar;
};

// The centers a report covers; throws std::runtime_error "No centers found." for "All"
// without any center.
std::vector<std::string> aic_report_centers(const std::vector<std::string> &centers, const std::string &choice);
// The self-contained page.
QString aic_build_html_report(const AicReportInput &input);
void aic_write_html_report(const QString &path, const AicReportInput &input);

} // namespace quellin
