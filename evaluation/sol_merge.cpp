#include "evaluation/sol_merge.h"

#include "core/atomic_file.h"
#include "core/column_convert.h"
#include "core/csv_reader.h"
#include "core/number_format.h"
#include "core/result_table_writer.h"
#include "core/table_ops.h"
#include "core/table_stats.h"
#include "evaluation/sol_merge_index.h"
#include "evaluation/sol_merge_readers.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace quellin {

namespace {

const QString RULE(52, QChar(0x2501));

QString native(const QString &path) { return QDir::toNativeSeparators(QDir::cleanPath(path)); }
QString q(const std::string &text) { return QString::fromStdString(text); }
QString count_text(std::size_t n) { return qthousands(static_cast<long long>(n)); }

// Fixed point that always shows its sign ("+0.1234", "-2.0000").
QString signed_fixed(double value, int decimals)
{
    const std::string text = format_fixed(value, decimals);
    return q(text.rfind('-', 0) == 0 ? text : "+" + text);
}

QString fixed_or_nan(std::optional<double> value, int decimals)
{
    return qfixed(value.value_or(std::nan("")), decimals);
}

// The growth.csv positions read here and their names.
const std::vector<std::size_t> GROWTH_POSITIONS{0, 1, 3, 4, 6, 7, 9, 11, 13, 14, 16, 17, 23, 24, 27};
const std::vector<std::string> GROWTH_NAMES{"ani_notch", "animal",   "sire_notch", "sire",  "dam_notch",
                                            "dam",       "sex",      "birth_date", "end_date", "birth_wt",
                                            "end_wt",    "adg",      "loin",       "a_bf",  "age90"};
constexpr std::size_t GROWTH_MIN_COLUMNS = 28;

const std::vector<std::size_t> FARROW_POSITIONS{1, 9, 12, 14, 15, 16, 17, 18, 19, 20, 22, 23};
const std::vector<std::string> FARROW_NAMES{"animal",       "parity",     "farrow_date", "total_born",
                                            "born_alive",   "stillborn",  "mummified",   "weaned_count",
                                            "wean_weight",  "breed",      "farrow_week", "farm_name"};
constexpr std::size_t FARROW_MIN_COLUMNS = 24;
constexpr std::size_t PEDI_MIN_COLUMNS = 4;

const std::vector<std::string> NUMBER_COLUMNS{"birth_wt", "end_wt", "adg", "a_bf", "age90", "loin"};

ResultTableOptions result_options()
{
    ResultTableOptions options;
    options.decimal_columns = {"animal_renum"};
    return options;
}

Column date_only(const Column &dates)
{
    Column::DateVector out(dates.size(), Column::MISSING_DATE);
    for (std::size_t r = 0; r < dates.size(); ++r)
        if (const auto d = dates.date(r))
            out[r] = d->date_only().seconds;
    return Column::from_date_vector(dates.name(), std::move(out));
}

// The stage's steps over the data they hand on.
class SolMerge {
public:
    SolMerge(const QString &base_path, const LogFn &log) : base_(base_path), log_(log) {}

    void run()
    {
        make_result_folder();
        load_solutions();
        pedigree_lookup();
        merge_and_pivot();
        load_phenotypes();
        compute_index();
        classify_and_export();
    }

private:
    QString path(const QString &relative) const { return QDir::cleanPath(base_.absoluteFilePath(relative)); }
    QString result_path(const char *file) const { return path(QStringLiteral("result/") + QLatin1String(file)); }
    void write(const char *file, const Table &table) const
    {
        write_result_table(result_path(file), table, result_options());
    }
    void step(int n, const char *title)
    {
        if (n > 1)
            log_(QString());
        log_(RULE);
        log_(QStringLiteral("  STEP %1/6  \u25b8  ").arg(n) + QString::fromUtf8(title));
        log_(RULE);
    }

    void make_result_folder()
    {
        const QString folder = path(QStringLiteral("result"));
        if (!QDir().mkpath(folder))
            throw FileError(native(folder).toStdString() + ": cannot create the folder");
        step(1, "Loading WOMBAT Solution Files");
    }

    void load_solutions();
    void log_solution_stats();
    void pedigree_lookup();
    void merge_and_pivot();
    void load_phenotypes();
    Table read_growth();
    Table read_pedi();
    void copy_farrow_records();
    void compute_index();
    void classify_and_export();
    void log_summary();

    QDir base_;
    const LogFn &log_;
    std::vector<Table> solutions_; // per run: animal_renum, Tr, Solution, icoef
    std::vector<Table> attached_;  // per run, with the pedigree ID
    Table pivot_;
    Table list_; // the selection list being built
};

void SolMerge::load_solutions()
{
    for (const auto &run : solution_runs()) {
        const QString file = path(QStringLiteral("wombat/%1/RnSoln_animal.dat").arg(QLatin1String(run.folder)));
        if (!QFileInfo(file).isFile()) {
            log_(QStringLiteral("[sol_merge] WARNING: RnSoln_animal.dat not found \u2014 skipping"));
            solutions_.push_back(empty_solution_table());
            continue;
        }
        solutions_.push_back(read_solution_file(file, run));
    }
    const std::size_t growth_animals = solutions_[0].row_count() / 3;
    log_(QStringLiteral("  wombat_p        : %1 animals  (bf_bv / D90_bv / loin_bv)")
             .arg(count_text(growth_animals), 6));
    log_(QStringLiteral("  wombat_r_rep    : %1 animals  (nba_bv)").arg(count_text(solutions_[1].row_count()), 6));
    log_(QStringLiteral("  wombat_std_rep  : %1 animals  (std_bv)").arg(count_text(solutions_[2].row_count()), 6));
    log_solution_stats();
}

void SolMerge::log_solution_stats()
{
    for (const auto &name : bv_names()) {
        std::vector<double> values;
        bool present = false;
        for (const auto &t : solutions_) {
            const Column &tr = t.column(std::string_view("Tr"));
            const Column &sol = t.column(std::string_view("Solution"));
            for (std::size_t r = 0; r < t.row_count(); ++r) {
                if (tr.type_at(r) != CellType::Text || tr.text(r) != name)
                    continue;
                present = true;
                if (!sol.is_missing(r))
                    values.push_back(sol.number(r));
            }
        }
        if (!present)
            continue;
        const double nan = std::nan("");
        const double lo = values.empty() ? nan : *std::min_element(values.begin(), values.end());
        const double hi = values.empty() ? nan : *std::max_element(values.begin(), values.end());
        log_(QStringLiteral("  %1  \u03bc=%2  \u03c3=%3  [%4, %5]")
                 .arg(q(name).leftJustified(10), signed_fixed(mean_of(values).value_or(nan), 4),
                      fixed_or_nan(std_sample_of(values), 4), signed_fixed(lo, 4), signed_fixed(hi, 4)));
    }
}

void SolMerge::pedigree_lookup()
{
    step(2, "Pedigree Lookup (ped.icoef)");
    const QString file = path(QStringLiteral("ped_maker/results/icoef/ped.icoef"));
    Table pairs;
    if (QFileInfo(file).isFile()) {
        pairs = read_icoef_file(file);
    } else {
        log_(QStringLiteral("  WARNING: ped.icoef not found"));
        pairs = read_icoef_bytes(std::string(), file);
    }
    log_(QStringLiteral("  Pedigree records loaded  : %1").arg(count_text(pairs.row_count())));
    for (std::size_t i = 0; i < solutions_.size(); ++i) {
        attached_.push_back(attach_pedigree_ids(solutions_[i], pairs));
        write(solution_runs()[i].result_file, attached_.back());
    }
}

void SolMerge::merge_and_pivot()
{
    step(3, "Solution Merge & Pivot");
    const Table pooled = concat_rows(attached_);
    pivot_ = pivot(pooled, {"animal", "animal_renum", "icoef"}, "Tr", "Solution");
    write("sol_merged__trans.dat", pivot_);
    QStringList present;
    for (const auto &name : bv_names())
        if (pivot_.has_column(name))
            present << q(name);
    log_(QStringLiteral("  Pivoted animals          : %1").arg(count_text(pivot_.row_count())));
    log_(QStringLiteral("  BV traits in table       : %1").arg(present.join(QStringLiteral(", "))));
    log_(QStringLiteral("  Avg inbreeding coeff (F) : %1")
             .arg(fixed_or_nan(mean(pivot_.column(std::string_view("icoef"))), 4)));
}

Table SolMerge::read_growth()
{
    const QString file = path(QStringLiteral("growth.csv"));
    if (!QFileInfo(file).isFile())
        throw FileError("growth.csv not found: " + native(file).toStdString());
    const Table raw = read_csv_file(file);
    if (raw.column_count() < GROWTH_MIN_COLUMNS)
        throw FileError("growth.csv too few columns: " + std::to_string(raw.column_count()));
    Table growth = pick_columns(raw, GROWTH_POSITIONS, GROWTH_NAMES);
    log_(QStringLiteral("  growth.csv records       : %1").arg(count_text(growth.row_count())));

    // Sex counts, largest first; equal counts in order of first appearance.
    const Column &sex = growth.column(std::string_view("sex"));
    std::vector<std::pair<std::string, std::size_t>> counts;
    for (const auto &rows : group_rows(growth, {"sex"}, GroupOptions{false, true})) {
        std::string value(sex.text(rows.front()));
        if (!value.empty())
            counts.emplace_back(std::move(value), rows.size());
    }
    std::stable_sort(counts.begin(), counts.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
    for (const auto &[value, n] : counts)
        log_(QStringLiteral("    %1 : %2").arg(q(value).leftJustified(4), count_text(n)));
    return growth;
}

Table SolMerge::read_pedi()
{
    const QString file = path(QStringLiteral("pedi.csv"));
    if (!QFileInfo(file).isFile())
        throw FileError("pedi.csv not found: " + native(file).toStdString());
    const Table raw = read_csv_file(file);
    if (raw.column_count() < PEDI_MIN_COLUMNS)
        throw FileError(native(file).toStdString() + ": " + std::to_string(raw.column_count())
                        + " columns, at least 4 needed");
    Table pedi = pick_columns(raw, {1, 3}, {"animal", "brd"});
    log_(QStringLiteral("  pedi.csv records         : %1").arg(count_text(pedi.row_count())));
    return pedi;
}

void SolMerge::copy_farrow_records()
{
    const QString file = path(QStringLiteral("farrow.csv"));
    if (!QFileInfo(file).isFile())
        return;
    const Table raw = read_csv_file(file);
    if (raw.column_count() < FARROW_MIN_COLUMNS)
        return;
    const Table records = pick_columns(raw, FARROW_POSITIONS, FARROW_NAMES);
    write("farrow_records.dat", records);
    log_(QStringLiteral("  farrow.csv records       : %1 litter records").arg(count_text(records.row_count())));
}

void SolMerge::load_phenotypes()
{
    step(4, "Loading Phenotype & Breed Data");
    Table growth = read_growth();
    Table pedi = read_pedi();
    for (Table *t : {&pivot_, &growth, &pedi})
        t->set_column(t->column(std::string_view("animal")).trimmed());
    list_ = left_join(left_join(pivot_, growth, {"animal"}), pedi, {"animal"});
    log_(QStringLiteral("  Merged dataset           : %1 animals").arg(count_text(list_.row_count())));
    copy_farrow_records();
}

void SolMerge::compute_index()
{
    step(5, "Selection Index Calculation");
    for (const auto &name : NUMBER_COLUMNS)
        list_.set_column(to_number(list_.column(std::string_view(name))));
    Column loin = list_.column(std::string_view("loin"));
    for (std::size_t r = 0; r < loin.size(); ++r)
        if (loin.number(r) == 0.0)
            loin.set(r, Value::missing());
    list_.set_column(std::move(loin));
    const Column birth = to_date(list_.column(std::string_view("birth_date")));
    const Column end = to_date(list_.column(std::string_view("end_date")));
    for (const auto &name : bv_names())
        if (!list_.has_column(name))
            list_.add_column(Column::missing(name, ColumnKind::Number, list_.row_count()));

    list_.add_column(selection_index_column(list_));
    const Column &index = list_.column(std::string_view("Index"));
    const Column &brd = list_.column(std::string_view("brd"));
    for (const auto &formula : index_formulas()) {
        const auto rows = breed_rows(brd, formula.code);
        if (rows.empty())
            continue;
        const auto values = numbers_of(index, rows);
        const auto lo = values.empty() ? std::nullopt : std::optional(*std::min_element(values.begin(), values.end()));
        const auto hi = values.empty() ? std::nullopt : std::optional(*std::max_element(values.begin(), values.end()));
        log_(QStringLiteral("  %1 (%2)  n=%3  Index  \u03bc=%4  \u03c3=%5  [%6, %7]")
                 .arg(QString::fromUtf8(formula.label).leftJustified(12), QLatin1String(formula.code),
                      count_text(rows.size()).rightJustified(5), fixed_or_nan(mean_of(values), 2),
                      fixed_or_nan(std_sample_of(values), 2), fixed_or_nan(lo, 2), fixed_or_nan(hi, 2)));
        log_(QStringLiteral("             Formula: ") + q(formula_text(formula)));
    }
    list_.add_column(test_age_column(birth, end));
    // Dates are written without a time of day.
    list_.set_column(date_only(birth));
    list_.set_column(date_only(end));
}

void SolMerge::classify_and_export()
{
    step(6, "Type Classification & Export");
    const std::size_t n = list_.row_count();
    std::vector<std::string> type_a(n), type_b(n), type_c(n);
    const Column &brd = list_.column(std::string_view("brd"));
    for (const char *code : {"D", "Y", "L"}) {
        const auto rows = breed_rows(brd, code);
        if (rows.empty())
            continue;
        const TypeFlagCounts c = set_type_flags(list_, rows, code, type_a, type_b, type_c);
        log_(QStringLiteral("  %1 (%2)  BF type=%3  Growth type=%4  Loin type=%5")
                 .arg(QString::fromUtf8(index_formula(code)->label).leftJustified(12), QLatin1String(code),
                      count_text(static_cast<std::size_t>(c.bf)), count_text(static_cast<std::size_t>(c.growth)),
                      count_text(static_cast<std::size_t>(c.loin))));
    }
    list_.add_column(Column::from_texts("type_A", type_a));
    list_.add_column(Column::from_texts("type_B", type_b));
    list_.add_column(Column::from_texts("type_C", type_c));
    list_.add_column(test_week_column(list_.column(std::string_view("end_date"))));
    write("selection_list.dat", list_);
    log_summary();
}

void SolMerge::log_summary()
{
    log_(QString());
    log_(RULE);
    log_(QStringLiteral("  Succeeded  \u25b8  selection_list.dat"));
    const std::size_t n = list_.row_count();
    log_(QStringLiteral("  Total animals    : %1").arg(count_text(n)));
    const Column &index = list_.column(std::string_view("Index"));
    std::vector<std::size_t> with_index;
    for (std::size_t r = 0; r < n; ++r)
        if (!index.is_missing(r))
            with_index.push_back(r);
    if (n == 0) {
        log_(QStringLiteral("  With Index       : 0"));
    } else {
        const double share = 100.0 * static_cast<double>(with_index.size()) / static_cast<double>(n);
        log_(QStringLiteral("  With Index       : %1  (%2%)").arg(count_text(with_index.size()), qfixed(share, 1)));
    }
    if (!with_index.empty()) {
        log_(QStringLiteral("  Top 3 by Index   :"));
        std::stable_sort(with_index.begin(), with_index.end(),
                         [&](std::size_t a, std::size_t b) { return index.number(a) > index.number(b); });
        const Column &animal = list_.column(std::string_view("animal"));
        const Column &brd = list_.column(std::string_view("brd"));
        for (std::size_t i = 0; i < std::min<std::size_t>(3, with_index.size()); ++i) {
            const std::size_t r = with_index[i];
            log_(QStringLiteral("    #%1  [%2]  Index=%3")
                     .arg(animal.qtext(r), brd.qtext(r), qfixed(index.number(r), 3)));
        }
    }
    log_(RULE);
}

} // namespace

void run_sol_merge_data(const QString &base_path, const LogFn &log)
{
    SolMerge(base_path, log).run();
}

} // namespace quellin
