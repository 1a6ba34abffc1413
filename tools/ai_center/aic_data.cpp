/*
 * Turns two spreadsheets into the merged table that the dashboard and report work on, with small
 * helpers for file names, scores and text. A table from aic_read_any_table goes through
 * aic_prepare_file1 or aic_prepare_file2, which give the chosen columns fixed names; aic_merge
 * then joins both on Ear_Notch and adds AgeMonths. The center, trait and count functions look
 * columns up by those fixed names, so the preparation has to come first. No state is kept between
 * calls except compiled patterns; numeric_cols passes from aic_prepare_file2 through the caller to
 * the trait lists.
 */
#include "tools/ai_center/aic_data.h"

#include "core/atomic_file.h"
#include "core/column_convert.h"
#include "core/csv_reader.h"
#include "core/number_format.h"
#include "core/table_ops.h"
#include "core/table_stats.h"
#include "core/text_codec.h"
#include "core/xlsx_reader.h"
#include "core/xlsx_table.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <set>

namespace quellin {

// Cleans in a fixed order: forbidden characters, white space, trailing dots, then length. The
// fallback is returned as given, without being cleaned or shortened.
QString aic_sanitize_filename(const std::optional<QString> &name, const QString &fallback, int max_len)
{
    if (!name)
        return fallback;
    QString s = *name;
    const QString invalid = QString::fromLatin1(AIC_INVALID_FILENAME_CHARS);
    for (QChar &c : s)
        if (invalid.contains(c))
            c = QLatin1Char('_');
    // Tabs and line breaks have already become underscores above, so this mostly joins runs of
    // blanks.
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    s.replace(spaces, QStringLiteral(" "));
    s = s.trimmed();
    // Windows does not keep trailing dots or blanks in a name. The loop is needed because they can
    // alternate: "a. ." shrinks step by step to "a".
    while (!s.isEmpty() && (s.endsWith(QLatin1Char(' ')) || s.endsWith(QLatin1Char('.'))))
        s.chop(1);
    // Tested after the stripping, since a name such as "..." only becomes empty there.
    if (s.isEmpty())
        return fallback;
    if (s.size() > max_len) {
        const int dot = s.lastIndexOf(QLatin1Char('.'));
        // A dot at position 0 does not start an extension, so ".profile" counts as stem only.
        const QString ext = dot > 0 ? s.mid(dot) : QString();
        const QString stem = dot > 0 ? s.left(dot) : s;
        // The extension survives the cut: with max_len 10, "abcdefghijk.pdf" keeps 6 stem
        // characters and becomes "abcdef.pdf". At least one stem character stays, even when the
        // extension alone fills the limit.
        const int keep = std::max(1, max_len - static_cast<int>(ext.size()));
        s = stem.left(keep) + ext;
    }
    return s;
}

// Expects lo <= hi. A NaN x comes out as hi, because the comparison inside std::min fails, so
// callers must filter NaN first.
double aic_clamp(double x, double lo, double hi) { return std::max(lo, std::min(hi, x)); }

// Standard normal distribution function written through erf: z = 0 gives 0.5 and z = 1 about
// 0.841.
double aic_norm_cdf(double z) { return 0.5 * (1.0 + std::erf(z / std::sqrt(2.0))); }

std::optional<double> aic_score_0_10(std::optional<double> x, std::optional<double> mean, std::optional<double> sd,
                                     bool higher_is_better)
{
    // A zero deviation means there is no spread to measure against, and dividing by it would give
    // infinity or NaN, so the result is "no score".
    if (!x || !mean || !sd || std::isnan(*x) || std::isnan(*mean) || std::isnan(*sd) || *sd <= 0.0)
        return std::nullopt;
    const double base = 12.0 * aic_norm_cdf((*x - *mean) / *sd);
    return aic_clamp(higher_is_better ? base : 10.0 - base, 0.0, 10.0);
}

// Judges by the lower-cased name alone, never by the data; true means higher is better. Names
// outside the two lists fall to the substring rule: "BF_adj" contains "bf" and gives false,
// "growth" gives true.
bool aic_guess_direction(const std::string &column)
{
    const std::string n = QString::fromStdString(column).toLower().toStdString();
    if (n == "bf_bv" || n == "d90_bv" || n == "std_bv")
        return false;
    if (n == "loin_bv" || n == "nba_bv" || n == "index")
        return true;
    return n.find("bf") == std::string::npos && n.find("d90") == std::string::npos && n.find("std") == std::string::npos;
}

QDate aic_today_norm() { return QDate::currentDate(); }

Column aic_age_months_from_birth(const Column &birth, const QDate &today)
{
    const std::int64_t today_s = DateTime::from_qdate(today).seconds;
    std::vector<double> out(birth.size(), std::nan(""));
    for (std::size_t r = 0; r < birth.size(); ++r) {
        // Real date cells are used directly and text is parsed as a second attempt. Rows that
        // yield neither keep the NaN set above.
        std::optional<DateTime> d = birth.date(r);
        if (!d && birth.type_at(r) == CellType::Text)
            d = parse_date_any(birth.text(r));
        if (!d)
            continue;
        const std::int64_t diff = today_s - d->seconds;
        // Rounds down to whole days also for births after today, where plain integer division
        // would round toward zero: a diff of -1 second gives -1 day, not 0. A birth 183 days ago
        // gives 183 / 30.5 = 6.0 months.
        const std::int64_t days = diff >= 0 ? diff / 86400 : -((-diff + 86399) / 86400);
        out[r] = static_cast<double>(days) / 30.5;
    }
    return Column::from_numbers("AgeMonths", std::move(out));
}

Table aic_read_any_table(const QString &path)
{
    // Only the extension decides the reader, without regard to case; the content is not examined
    // here. Any other extension throws FileError.
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext == QLatin1String("xlsx") || ext == QLatin1String("xls"))
        return xlsx_sheet_to_table(read_excel_sheet(path, XlsxSheetChoice::First), XlsxTableCells::AsRead);
    if (ext == QLatin1String("csv")) {
        CsvOptions options;
        options.cp949_fallback = true;
        return read_csv_file(path, options);
    }
    throw FileError("Unsupported file type. Use .xlsx/.xls or .csv");
}

// The pattern needs the date right before the time and nothing but white space between them:
// "2024-03-05 00:00:00" becomes "2024-03-05", while a time of 08:30:00 leaves the text unchanged.
std::string aic_strip_midnight(const std::string &text)
{
    static const QRegularExpression midnight(QStringLiteral("^(.*\\d{4}-\\d{2}-\\d{2})\\s+00:00:00$"),
                                             QRegularExpression::DotMatchesEverythingOption);
    const QString q = QString::fromStdString(text);
    const auto m = midnight.match(q);
    return m.hasMatch() ? m.captured(1).toStdString() : text;
}

static bool is_missing_text(std::string_view t) { return t == "nan" || t == "NaN" || t == "NaT" || t == "None"; }

// Number columns pass through untouched; each other column is rebuilt as text, so its date cells
// are no longer dates afterwards. Use the result for display, not for calculating ages.
Table aic_format_dates(const Table &table)
{
    std::vector<Column> out;
    for (const Column &col : table.columns()) {
        if (col.kind() == ColumnKind::Number) {
            out.push_back(col);
            continue;
        }
        // The strings start empty, so cells matching none of the types below stay "".
        std::vector<std::string> texts(col.size());
        for (std::size_t r = 0; r < col.size(); ++r) {
            const CellView c = col.cell(r);
            if (c.type == CellType::Date)
                texts[r] = format_date(c.date);
            else if (c.type == CellType::Number)
                texts[r] = std::isnan(c.number) ? "" : format_shortest(c.number, true);
            else if (c.type == CellType::Text)
                texts[r] = is_missing_text(c.text) ? "" : aic_strip_midnight(std::string(c.text));
        }
        out.push_back(Column::from_texts(col.name(), texts));
    }
    return Table(std::move(out));
}

void aic_sort_lower(std::vector<std::string> &names)
{
    // Names that differ only in case compare equal, and the stable sort keeps them in their
    // incoming order.
    std::stable_sort(names.begin(), names.end(), [](const std::string &a, const std::string &b) {
        return QString::fromStdString(a).toLower().toStdString() < QString::fromStdString(b).toLower().toStdString();
    });
}

std::string aic_clean_name(const std::string &name)
{
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    return QString::fromStdString(name).replace(spaces, QStringLiteral(" ")).trimmed().toStdString();
}

// Keeps the first occurrence of each name and the order of those kept; the comparison is
// case-sensitive.
static void unique_in_place(std::vector<std::string> &names)
{
    std::set<std::string> seen;
    std::vector<std::string> out;
    for (auto &n : names)
        if (seen.insert(n).second)
            out.push_back(n);
    names = std::move(out);
}

// Both files' ear notches pass through here, so stray blanks around a value cannot stop the join
// in aic_merge from matching.
std::vector<std::string> aic_cell_texts(const Column &column)
{
    std::vector<std::string> out(column.size());
    for (std::size_t r = 0; r < column.size(); ++r)
        out[r] = QString::fromStdString(cell_text(column.cell(r))).trimmed().toStdString();
    return out;
}

Table aic_prepare_file1(const Table &raw, const std::string &center_col, const std::string &ear_col)
{
    const auto centers = aic_cell_texts(raw.column(center_col));
    const auto ears = aic_cell_texts(raw.column(ear_col));
    std::vector<std::string> c_out, e_out;
    std::set<std::pair<std::string, std::string>> seen;
    for (std::size_t r = 0; r < centers.size(); ++r) {
        // The order of the tests matters: a pair is recorded as seen only when both parts are
        // filled. An ear notch listed under two centers is two different pairs and keeps both
        // rows.
        if (centers[r].empty() || ears[r].empty() || !seen.insert({centers[r], ears[r]}).second)
            continue;
        c_out.push_back(centers[r]);
        e_out.push_back(ears[r]);
    }
    return Table({Column::from_texts("AI_Center", c_out), Column::from_texts("Ear_Notch", e_out)});
}

// Text that cannot be parsed, and cells of other types, become missing dates; the row itself
// stays.
static Column parse_birth_dates(const Column &col)
{
    std::vector<std::optional<DateTime>> out(col.size());
    for (std::size_t r = 0; r < col.size(); ++r) {
        if (auto d = col.date(r))
            out[r] = d;
        else if (col.type_at(r) == CellType::Text)
            out[r] = parse_date_any(col.text(r));
    }
    return Column::from_dates("Birth_Date", out);
}

Table aic_prepare_file2(const Table &raw, const std::string &ear_col, const std::string &pedigree_col,
                        const std::string &birth_col, std::vector<std::string> &numeric_cols)
{
    // The three columns are read from raw before t is changed, so a raw column that already bears
    // one of the fixed names cannot be overwritten before it is read.
    Column ear = Column::from_texts("Ear_Notch", aic_cell_texts(raw.column(ear_col)));
    Column ped = Column::from_texts("Pedigree_Number", aic_cell_texts(raw.column(pedigree_col)));
    Column birth = parse_birth_dates(raw.column(birth_col));
    Table t = raw;
    t.set_column(std::move(ear));
    t.set_column(std::move(ped));
    t.set_column(std::move(birth));
    std::vector<bool> keep(t.row_count());
    // This reference points into t and must not be used once t is replaced by the filtered table.
    const Column &e = t.column("Ear_Notch");
    for (std::size_t r = 0; r < keep.size(); ++r)
        keep[r] = !e.text(r).empty();
    t = t.filter(keep);

    // A column counts as numeric when at least 5 percent of the kept rows convert, and never fewer
    // than 3: 250 rows need 12, 40 rows need 3 rather than 2.
    const std::size_t need = std::max<std::size_t>(3, static_cast<std::size_t>(std::floor(0.05 * t.row_count())));
    numeric_cols.clear();
    for (const Column &col : t.columns()) {
        const std::string &n = col.name();
        if (n == "Ear_Notch" || n == "Pedigree_Number" || n == "Birth_Date")
            continue;
        const Column num = to_number(col);
        if (num.size() - num.missing_count() >= need)
            numeric_cols.push_back(n);
    }
    // Standard traits present in the table are listed even when too few values convert. This can
    // add a name twice, which unique_in_place undoes before sorting.
    for (const auto &s : AIC_STANDARD_TRAITS)
        if (t.has_column(s))
            numeric_cols.push_back(s);
    unique_in_place(numeric_cols);
    aic_sort_lower(numeric_cols);
    return t;
}

Table aic_merge(const Table &df1, const Table &df2, const QDate &today)
{
    JoinOptions options;
    options.left_suffix = "";
    options.right_suffix = "_f2";
    Table merged = left_join(df1, df2, {"Ear_Notch"}, options);
    // AgeMonths is set in both branches, so later code can rely on the column being there, if need
    // be with missing values only.
    if (merged.has_column("Birth_Date"))
        merged.set_column(aic_age_months_from_birth(merged.column("Birth_Date"), today));
    else
        merged.set_column(Column::missing("AgeMonths", ColumnKind::Number, merged.row_count()));
    return merged;
}

std::vector<std::string> aic_centers_of(const Table &merged)
{
    // The set removes repeats and sorts by bytes, so unlike aic_sort_lower it puts "Z" before "a".
    std::set<std::string> names;
    const Column &c = merged.column("AI_Center");
    for (std::size_t r = 0; r < c.size(); ++r)
        if (!is_blank(c.text(r)))
            names.insert(std::string(c.text(r)));
    return {names.begin(), names.end()};
}

std::vector<std::string> aic_default_traits(const Table &merged, const std::vector<std::string> &numeric_cols)
{
    std::vector<std::string> out;
    for (const auto &s : AIC_STANDARD_TRAITS)
        if (merged.has_column(s))
            out.push_back(s);
    // Without a standard trait, up to the first six numeric columns stand in; min keeps the range
    // valid for shorter lists.
    if (out.empty())
        out.assign(numeric_cols.begin(), numeric_cols.begin() + std::min<std::size_t>(6, numeric_cols.size()));
    return out;
}

std::vector<std::string> aic_trait_items(const Table &merged, const std::vector<std::string> &numeric_cols)
{
    std::vector<std::string> out;
    for (const auto &n : merged.column_names()) {
        // AgeMonths is derived by aic_merge and is not offered as a trait, even if numeric_cols
        // names it.
        if (n == "AgeMonths")
            continue;
        const bool numeric = std::find(numeric_cols.begin(), numeric_cols.end(), n) != numeric_cols.end();
        const bool standard = std::find(AIC_STANDARD_TRAITS.begin(), AIC_STANDARD_TRAITS.end(), n) != AIC_STANDARD_TRAITS.end();
        if (numeric || standard)
            out.push_back(n);
    }
    unique_in_place(out);
    aic_sort_lower(out);
    return out;
}

std::vector<std::string> aic_extra_items(const Table &df2)
{
    std::vector<std::string> out;
    for (const auto &n : df2.column_names())
        if (n != "Ear_Notch" && n != "Pedigree_Number" && n != "Birth_Date")
            out.push_back(n);
    unique_in_place(out);
    aic_sort_lower(out);
    return out;
}

// Counts rows, not distinct ear notches, and needs an exact match including case.
std::size_t aic_boar_count(const Table &merged, const std::string &center)
{
    const Column &c = merged.column("AI_Center");
    std::size_t n = 0;
    for (std::size_t r = 0; r < c.size(); ++r)
        n += c.text(r) == center ? 1 : 0;
    return n;
}

} // namespace quellin
