#pragma once

#include "core/table.h"

#include <QDate>
#include <QString>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quellin {

inline constexpr int AIC_MAX_RADAR_TRAITS = 6;
// Characters a file name may not hold on Windows, plus line feed, carriage return and tab.
inline constexpr const char *AIC_INVALID_FILENAME_CHARS = "<>:\"/\\|?*\n\r\t";
inline const std::vector<std::string> AIC_STANDARD_TRAITS{"bf_bv", "D90_bv", "loin_bv", "nba_bv", "std_bv", "Index"};
inline const std::vector<std::string> AIC_STANDARD_EXTRAS{"type_A", "type_B", "type_C"};
inline constexpr const char *AIC_NOT_SELECTED = "(Not Selected)";
inline constexpr const char *AIC_ALL = "All";

// The dashboard's state; one per window.
struct AICAppData {
    std::optional<QString> file1_path;
    std::optional<QString> file2_path;
    std::optional<Table> df1;
    std::optional<Table> df2;
    std::optional<std::map<std::string, std::string>> file1_cols; // ai_center, ear_notch
    std::optional<std::map<std::string, std::string>> file2_cols; // ear_notch, pedigree, birth_date
    std::optional<Table> merged;
    std::vector<std::string> centers;
    std::vector<std::string> numeric_cols;
};

QString aic_sanitize_filename(const std::optional<QString> &name, const QString &fallback = QStringLiteral("report.pdf"),
                              int max_len = 150);
double aic_clamp(double x, double lo, double hi);
double aic_norm_cdf(double z);
std::optional<double> aic_score_0_10(std::optional<double> x, std::optional<double> mean, std::optional<double> sd,
                                     bool higher_is_better);
bool aic_guess_direction(const std::string &column);
QDate aic_today_norm();
// Whole days from each birth date-time to `today` at midnight, divided by 30.5.
Column aic_age_months_from_birth(const Column &birth, const QDate &today = aic_today_norm());
// .xlsx/.xls (first sheet, cells as read) or .csv (all text, UTF-8 else code page 949).
Table aic_read_any_table(const QString &path);
Table aic_format_dates(const Table &table);
// Removes a trailing midnight time after a YYYY-MM-DD date.
std::string aic_strip_midnight(const std::string &text);
// Lower-cased sort, as the lists are ordered.
void aic_sort_lower(std::vector<std::string> &names);
// Runs of white space as one blank, trimmed: the published center name.
std::string aic_clean_name(const std::string &name);

// ---- loading and merging ----
// Every cell as trimmed text ("" for missing).
std::vector<std::string> aic_cell_texts(const Column &column);
// File 1 as AI_Center, Ear_Notch: empty and repeated pairs dropped.
Table aic_prepare_file1(const Table &raw, const std::string &center_col, const std::string &ear_col);
// File 2 with Ear_Notch, Pedigree_Number, Birth_Date set; rows without ear notch dropped.
// `numeric_cols` receives the columns judged numeric.
Table aic_prepare_file2(const Table &raw, const std::string &ear_col, const std::string &pedigree_col,
                        const std::string &birth_col, std::vector<std::string> &numeric_cols);
// File 1 left-joined with File 2 plus AgeMonths.
Table aic_merge(const Table &df1, const Table &df2, const QDate &today = aic_today_norm());
std::vector<std::string> aic_centers_of(const Table &merged);
std::vector<std::string> aic_default_traits(const Table &merged, const std::vector<std::string> &numeric_cols);
std::vector<std::string> aic_trait_items(const Table &merged, const std::vector<std::string> &numeric_cols);
std::vector<std::string> aic_extra_items(const Table &df2);

// ---- scoring ----
struct AicCenterSummary {
    std::vector<std::string> traits;
    std::vector<std::string> centers; // ascending
    std::map<std::string, std::vector<std::optional<double>>> center_means;
    std::map<std::string, std::vector<std::optional<double>>> center_scores;
    std::vector<std::optional<double>> overall_means;
    std::vector<std::optional<double>> overall_sds;
    std::vector<std::optional<double>> overall_scores;
    bool has_center(const std::string &center) const { return center_means.count(center) > 0; }
};
AicCenterSummary aic_compute_center_summary(const Table &merged, const std::vector<std::string> &traits);
// Group, trait means, trait scores (Overall Mean first).
Table aic_make_result_table(const Table &merged, const AicCenterSummary &summary, const std::string &center);
Table aic_make_ranking_table(const Table &merged, const std::string &center, const std::vector<std::string> &traits,
                             const std::vector<std::string> &extras);
// Rows of `merged` whose AI_Center text equals `center`.
std::size_t aic_boar_count(const Table &merged, const std::string &center);

} // namespace quellin
