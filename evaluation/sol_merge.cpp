#include "evaluation/sol_merge.h"

#include "core/atomic_file.h"
#include "core/column_convert.h"
#include "core/csv_reader.h"
#include "core/number_format.h"
#include "core/result_table_writer.h"
#include "core/table_stats.h"
#include "core/text_codec.h"
#include "evaluation/run_genotypes.h"
#include "evaluation/selection_list_handoff.h"
#include "evaluation/selection_report_data.h"
#include "evaluation/sol_merge_index.h"
#include "evaluation/sol_merge_pivot.h"
#include "evaluation/sol_merge_readers.h"
#include "evaluation/sol_merge_writer.h"
#include "parallel/thread_count.h"
#include "parallel/thread_pool.h"
#include "parallel/run_threads.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <future>
#include <memory>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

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
const std::vector<std::size_t> PEDI_POSITIONS{1, 3};

const char *const ICOEF_FILE = "ped_maker/results/icoef/ped.icoef";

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

// to_date over the cells of `column` listed in `order` (NO_ROW: a missing cell), without
// building that column: the format comes from the first non-blank cell in that order,
// and every cell of the column is then read in that format.
Column to_date_in_order(const Column &column, const std::vector<std::size_t> &order)
{
    std::optional<DateFormat> format;
    for (std::size_t r : order) {
        if (r != NO_ROW && column.type_at(r) == CellType::Text && !trim_view(column.text(r)).empty()) {
            format = infer_date_format(column.text(r));
            break;
        }
    }
    Column::DateVector dates(column.size(), Column::MISSING_DATE);
    if (format)
        for (std::size_t r = 0; r < column.size(); ++r)
            if (column.type_at(r) == CellType::Text)
                if (const auto d = parse_date(column.text(r), *format))
                    dates[r] = d->seconds;
    return Column::from_date_vector(column.name(), std::move(dates));
}

// The stage's steps over the data they hand on.
class SolMerge {
public:
    SolMerge(const QString &base_path, const LogFn &log) : base_(base_path), log_(log) {}

    void run()
    {
        try {
            make_result_folder();
            prefetch_inputs();
            load_solutions();
            prefetch_phenotypes();
            pedigree_lookup();
            merge_and_pivot();
            load_phenotypes();
            compute_index();
            classify_and_export();
        } catch (...) {
            // The files already handed to a writer are finished either way, as when
            // they were written in turn; this failure is the one reported.
            for (auto &w : writes_)
                if (w.valid())
                    w.wait();
            throw;
        }
    }

private:
    QString path(const QString &relative) const { return QDir::cleanPath(base_.absoluteFilePath(relative)); }
    QString result_path(const char *file) const { return path(QStringLiteral("result/") + QLatin1String(file)); }
    void write(const char *file, const Table &table, int threads = 0) const
    {
        write_result_table_parallel(result_path(file), table, result_options(), threads);
    }
    // Result files the later steps do not read are written on another thread while the
    // merge goes on, one after another and leaving a processor to the merge itself (its
    // sequential steps are the ones everything waits for); `keep` holds the data until
    // written.
    void write_later(const char *file, const Table &table, std::shared_ptr<const void> keep)
    {
        std::shared_future<void> previous = writes_.empty() ? std::shared_future<void>() : writes_.back();
        writes_.push_back(parallel::start([this, file, &table, keep = std::move(keep), previous]() mutable {
            if (previous.valid())
                previous.wait();
            write(file, table, std::max(1, parallel::thread_count() - 1));
            keep.reset(); // the task object lives on with the future: let go of the data now
        }).share());
    }
    // Waits for every file written on the side; the first failure in file order throws.
    void finish_writes()
    {
        for (auto &w : writes_)
            w.wait();
        for (auto &w : writes_)
            w.get();
        writes_.clear();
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
        forget_selection_list();
        const QString folder = path(QStringLiteral("result"));
        if (!QDir().mkpath(folder))
            throw FileError(native(folder).toStdString() + ": cannot create the folder");
        step(1, "Loading WOMBAT Solution Files");
    }

    // Inputs are read ahead on other threads while the solutions are merged; a file
    // missing at the start is looked for again when its step comes.
    template <typename T>
    void prefetch(std::future<T> &slot, const char *relative, T (*reader)(const QString &))
    {
        const QString file = path(QLatin1String(relative));
        if (QFileInfo(file).isFile())
            slot = parallel::start(reader, file);
    }
    template <typename T>
    static T input(std::future<T> &slot, const QString &file, T (*reader)(const QString &))
    {
        return slot.valid() ? slot.get() : reader(file);
    }
    // Only the columns merged or copied are kept: the rest of each file costs nothing.
    static CsvColumns read_growth_csv(const QString &file) { return read_csv_columns(file, GROWTH_POSITIONS); }
    static CsvColumns read_pedi_csv(const QString &file) { return read_csv_columns(file, PEDI_POSITIONS); }
    static CsvColumns read_farrow_csv(const QString &file) { return read_csv_columns(file, FARROW_POSITIONS); }
    void prefetch_inputs()
    {
        prefetch(icoef_read_, ICOEF_FILE, read_icoef_file);
    }
    // The phenotype files are needed only after the pivot: read while the solutions are
    // attached and pivoted (steps with idle cores), not against the solution files.
    void prefetch_phenotypes()
    {
        prefetch(growth_read_, "growth.csv", read_growth_csv);
        prefetch(pedi_read_, "pedi.csv", read_pedi_csv);
        prefetch(farrow_read_, "farrow.csv", read_farrow_csv);
    }

    void load_solutions();
    void log_solution_stats();
    void pedigree_lookup();
    void merge_and_pivot();
    void load_phenotypes();
    Table read_growth();
    static void convert_measurements(Table &growth, const std::vector<std::size_t> &list_order);
    Table read_pedi();
    void copy_farrow_records();
    void compute_index();
    void classify_and_export();
    void add_genotyped_column();
    void log_summary();

    QDir base_;
    const LogFn &log_;
    std::vector<Table> solutions_; // per run: animal_renum, Tr, Solution, icoef
    // Per run, with the pedigree ID; shared with the pivot and the writers.
    std::shared_ptr<std::vector<AttachedSolutions>> attached_;
    std::shared_ptr<Table> pairs_; // ped.icoef: animal_renum, animal
    std::future<Table> icoef_read_;
    std::future<CsvColumns> growth_read_, pedi_read_, farrow_read_;
    std::future<Table> pivot_work_;
    std::shared_ptr<const Table> pivot_;
    std::vector<std::shared_future<void>> writes_;
    Table list_; // the selection list being built
    BreedRows breeds_;
};

void SolMerge::load_solutions()
{
    // The three files are independent: read them side by side, report in run order.
    std::vector<std::future<Table>> reads;
    for (const auto &run : solution_runs()) {
        const QString file = path(QStringLiteral("wombat/%1/RnSoln_animal.dat").arg(QLatin1String(run.folder)));
        if (QFileInfo(file).isFile())
            reads.push_back(parallel::start([file, &run] { return read_solution_file(file, run); }));
        else
            reads.emplace_back();
    }
    for (auto &read : reads) {
        if (read.valid()) {
            solutions_.push_back(read.get());
        } else {
            log_(QStringLiteral("[sol_merge] WARNING: RnSoln_animal.dat not found \u2014 skipping"));
            solutions_.push_back(empty_solution_table());
        }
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
    // One pass over all solutions per breeding value, side by side; each value list
    // keeps file order, so the sums are those of one pass.
    const auto &names = bv_names();
    const double nan = std::nan("");
    struct Stats {
        bool present = false;
        std::optional<double> mean, sd;
        double lo = std::nan(""), hi = std::nan("");
    };
    std::vector<Stats> stats(names.size());
    parallel::ThreadPool pool(parallel::thread_count(0, names.size()));
    pool.run(names.size(), [&](std::size_t k) {
        std::vector<double> v;
        for (const auto &t : solutions_) {
            const Column &tr = t.column(std::string_view("Tr"));
            const auto sol = t.column(std::string_view("Solution")).number_data();
            for (std::size_t r = 0; r < t.row_count(); ++r) {
                if (tr.type_at(r) != CellType::Text || tr.text(r) != names[k])
                    continue;
                stats[k].present = true;
                if (!std::isnan(sol[r]))
                    v.push_back(sol[r]);
            }
        }
        if (!v.empty()) {
            stats[k].lo = *std::min_element(v.begin(), v.end());
            stats[k].hi = *std::max_element(v.begin(), v.end());
        }
        stats[k].mean = mean_of(v);
        stats[k].sd = std_sample_of(v);
    });
    for (std::size_t k = 0; k < names.size(); ++k) {
        if (!stats[k].present)
            continue;
        log_(QStringLiteral("  %1  \u03bc=%2  \u03c3=%3  [%4, %5]")
                 .arg(q(names[k]).leftJustified(10), signed_fixed(stats[k].mean.value_or(nan), 4),
                      fixed_or_nan(stats[k].sd, 4), signed_fixed(stats[k].lo, 4), signed_fixed(stats[k].hi, 4)));
    }
}

void SolMerge::pedigree_lookup()
{
    step(2, "Pedigree Lookup (ped.icoef)");
    const QString file = path(QLatin1String(ICOEF_FILE));
    if (QFileInfo(file).isFile()) {
        pairs_ = std::make_shared<Table>(input(icoef_read_, file, read_icoef_file));
    } else {
        log_(QStringLiteral("  WARNING: ped.icoef not found"));
        pairs_ = std::make_shared<Table>(read_icoef_bytes(std::string(), file));
    }
    log_(QStringLiteral("  Pedigree records loaded  : %1").arg(count_text(pairs_->row_count())));
    attached_ = std::make_shared<std::vector<AttachedSolutions>>(attach_pedigree_ids(std::move(solutions_), *pairs_));
    solutions_.clear();
    // The pivot needs only the attached tables: build it while they are written.
    pivot_work_ = parallel::start([attached = attached_, pairs = pairs_] {
        return pivot_solutions(*attached, *pairs);
    });
    for (std::size_t i = 0; i < attached_->size(); ++i)
        write_later(solution_runs()[i].result_file, (*attached_)[i].table, attached_);
}

void SolMerge::merge_and_pivot()
{
    step(3, "Solution Merge & Pivot");
    pivot_ = std::make_shared<const Table>(pivot_work_.get());
    // The solutions live on only in the pivot (and in the writers until written).
    attached_.reset();
    pairs_.reset();
    write_later("sol_merged__trans.dat", *pivot_, pivot_);
    QStringList present;
    for (const auto &name : bv_names())
        if (pivot_->has_column(name))
            present << q(name);
    log_(QStringLiteral("  Pivoted animals          : %1").arg(count_text(pivot_->row_count())));
    log_(QStringLiteral("  BV traits in table       : %1").arg(present.join(QStringLiteral(", "))));
    log_(QStringLiteral("  Avg inbreeding coeff (F) : %1")
             .arg(fixed_or_nan(mean(pivot_->column(std::string_view("icoef"))), 4)));
}

Table SolMerge::read_growth()
{
    const QString file = path(QStringLiteral("growth.csv"));
    if (!QFileInfo(file).isFile())
        throw FileError("growth.csv not found: " + native(file).toStdString());
    CsvColumns raw = input(growth_read_, file, read_growth_csv);
    if (raw.column_count() < GROWTH_MIN_COLUMNS)
        throw FileError("growth.csv too few columns: " + std::to_string(raw.column_count()));
    Table growth = pick_columns(std::move(raw), GROWTH_POSITIONS, GROWTH_NAMES);
    log_(QStringLiteral("  growth.csv records       : %1").arg(count_text(growth.row_count())));

    // Sex counts, largest first; equal counts in order of first appearance.
    const Column &sex = growth.column(std::string_view("sex"));
    std::vector<std::pair<std::string_view, std::size_t>> counts;
    std::unordered_map<std::string_view, std::size_t> slot;
    for (std::size_t r = 0; r < sex.size(); ++r) {
        const std::string_view value = sex.text(r);
        if (value.empty())
            continue;
        const auto [it, added] = slot.try_emplace(value, counts.size());
        if (added)
            counts.emplace_back(value, 0);
        ++counts[it->second].second;
    }
    std::stable_sort(counts.begin(), counts.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
    for (const auto &[value, n] : counts)
        log_(QStringLiteral("    %1 : %2").arg(QString::fromUtf8(value.data(), static_cast<int>(value.size())).leftJustified(4), count_text(n)));
    return growth;
}

Table SolMerge::read_pedi()
{
    const QString file = path(QStringLiteral("pedi.csv"));
    if (!QFileInfo(file).isFile())
        throw FileError("pedi.csv not found: " + native(file).toStdString());
    CsvColumns raw = input(pedi_read_, file, read_pedi_csv);
    if (raw.column_count() < PEDI_MIN_COLUMNS)
        throw FileError(native(file).toStdString() + ": " + std::to_string(raw.column_count())
                        + " columns, at least 4 needed");
    Table pedi = pick_columns(std::move(raw), PEDI_POSITIONS, {"animal", "brd"});
    log_(QStringLiteral("  pedi.csv records         : %1").arg(count_text(pedi.row_count())));
    return pedi;
}

void SolMerge::copy_farrow_records()
{
    const QString file = path(QStringLiteral("farrow.csv"));
    if (!QFileInfo(file).isFile())
        return;
    CsvColumns raw = input(farrow_read_, file, read_farrow_csv);
    if (raw.column_count() < FARROW_MIN_COLUMNS)
        return;
    auto records = std::make_shared<const Table>(pick_columns(std::move(raw), FARROW_POSITIONS, FARROW_NAMES));
    write_later("farrow_records.dat", *records, records);
    log_(QStringLiteral("  farrow.csv records       : %1 litter records").arg(count_text(records->row_count())));
}

// The measurements and dates of the growth records become numbers and dates. This is
// done in file order, before the records are spread out in list order: the same values,
// but the file's text is read front to back. A date column takes the format of its first
// non-empty cell in list order, as converting the list would.
void SolMerge::convert_measurements(Table &growth, const std::vector<std::size_t> &list_order)
{
    // Every column converts on its own: side by side.
    std::vector<std::string> names = NUMBER_COLUMNS;
    names.insert(names.end(), {"birth_date", "end_date"});
    std::vector<Column> converted(names.size());
    parallel::ThreadPool pool(parallel::thread_count(0, names.size()));
    pool.run(names.size(), [&](std::size_t k) {
        const Column &column = growth.column(std::string_view(names[k]));
        if (k >= NUMBER_COLUMNS.size()) {
            converted[k] = to_date_in_order(column, list_order);
            return;
        }
        converted[k] = to_number(column);
        if (names[k] == "loin") {
            Column &loin = converted[k];
            for (std::size_t r = 0; r < loin.size(); ++r)
                if (loin.number(r) == 0.0)
                    loin.set(r, Value::missing());
        }
    });
    for (Column &c : converted)
        growth.set_column(std::move(c));
}

void SolMerge::load_phenotypes()
{
    step(4, "Loading Phenotype & Breed Data");
    Table growth = read_growth();
    Table pedi = read_pedi();
    // The pivot is still being written: its IDs are trimmed into a column of their own.
    std::vector<Column> keys(3);
    const Table *tables[] = {pivot_.get(), &growth, &pedi};
    parallel::ThreadPool pool(parallel::thread_count(0, 3));
    pool.run(3, [&](std::size_t k) { keys[k] = tables[k]->column(std::string_view("animal")).trimmed(); });
    growth.set_column(std::move(keys[1]));
    pedi.set_column(std::move(keys[2]));
    const JoinRows rows = left_join_rows(keys[0], {&growth.column(std::string_view("animal")),
                                                   &pedi.column(std::string_view("animal"))});
    convert_measurements(growth, rows.right[0]);

    // The list's columns, each taken in join order, side by side.
    std::vector<std::pair<const Column *, const std::vector<std::size_t> *>> sources;
    const auto pivot_animal = pivot_->find_column(std::string_view("animal"));
    for (std::size_t c = 0; c < pivot_->column_count(); ++c)
        sources.emplace_back(c == pivot_animal ? &keys[0] : &pivot_->column(c), &rows.left);
    for (const auto &c : growth.columns())
        if (c.name() != "animal")
            sources.emplace_back(&c, &rows.right[0]);
    sources.emplace_back(&pedi.column(std::string_view("brd")), &rows.right[1]);
    std::vector<Column> columns(sources.size());
    parallel::ThreadPool takes(parallel::thread_count(0, sources.size()));
    takes.run(sources.size(), [&](std::size_t k) { columns[k] = sources[k].first->take(*sources[k].second); });
    for (Column &c : columns)
        list_.add_column(std::move(c));
    pivot_.reset();
    log_(QStringLiteral("  Merged dataset           : %1 animals").arg(count_text(list_.row_count())));
    copy_farrow_records();
}

void SolMerge::compute_index()
{
    step(5, "Selection Index Calculation");
    const Column &birth = list_.column(std::string_view("birth_date"));
    const Column &end = list_.column(std::string_view("end_date"));
    for (const auto &name : bv_names())
        if (!list_.has_column(name))
            list_.add_column(Column::missing(name, ColumnKind::Number, list_.row_count()));

    breeds_ = find_breed_rows(list_.column(std::string_view("brd")));
    list_.add_column(selection_index_column(list_, breeds_));
    const Column &index = list_.column(std::string_view("Index"));
    for (const auto &formula : index_formulas()) {
        const auto &rows = breeds_.of(formula.code);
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
    list_.set_column(date_only(list_.column(std::string_view("birth_date"))));
    list_.set_column(date_only(list_.column(std::string_view("end_date"))));
}

void SolMerge::classify_and_export()
{
    step(6, "Type Classification & Export");
    const std::size_t n = list_.row_count();
    std::vector<std::string_view> type_a(n), type_b(n), type_c(n);
    // The breeds' rows are disjoint: their flags are set side by side.
    const char *const codes[] = {"D", "Y", "L"};
    TypeFlagCounts counts[3];
    parallel::ThreadPool pool(parallel::thread_count(0, 3));
    pool.run(3, [&](std::size_t k) {
        const auto &rows = breeds_.of(codes[k]);
        if (!rows.empty())
            counts[k] = set_type_flags(list_, rows, codes[k], type_a, type_b, type_c);
    });
    for (std::size_t k = 0; k < 3; ++k) {
        const char *code = codes[k];
        if (breeds_.of(code).empty())
            continue;
        const TypeFlagCounts &c = counts[k];
        log_(QStringLiteral("  %1 (%2)  BF type=%3  Growth type=%4  Loin type=%5")
                 .arg(QString::fromUtf8(index_formula(code)->label).leftJustified(12), QLatin1String(code),
                      count_text(static_cast<std::size_t>(c.bf)), count_text(static_cast<std::size_t>(c.growth)),
                      count_text(static_cast<std::size_t>(c.loin))));
    }
    list_.add_column(flag_column("type_A", type_a));
    list_.add_column(flag_column("type_B", type_b));
    list_.add_column(flag_column("type_C", type_c));
    list_.add_column(test_week_column(list_.column(std::string_view("end_date"))));
    add_genotyped_column();
    // Whether the report may take the list as it is, judged while the file is written.
    auto reads_back = parallel::start([this] { return selection_list_reads_back_unchanged(list_); });
    write("selection_list.dat", list_);
    finish_writes();
    log_summary();
    // The report of this run reads the list from here rather than from the file.
    if (reads_back.get())
        offer_selection_list(result_path("selection_list.dat"), std::make_shared<const Table>(std::move(list_)));
}

// Single-step runs only: "Y" for the animals with genotypes. Without genotypes the list
// keeps its columns.
void SolMerge::add_genotyped_column()
{
    const std::vector<std::string> ids = single_step_genotyped_ids(base_.path());
    if (ids.empty())
        return;
    const std::unordered_set<std::string_view> genotyped(ids.begin(), ids.end());
    const Column &animal = list_.column(std::string_view("animal"));
    std::vector<std::string_view> flags(list_.row_count());
    std::unordered_set<std::string_view> found;
    for (std::size_t r = 0; r < flags.size(); ++r)
        if (genotyped.count(animal.text(r))) {
            flags[r] = "Y";
            found.insert(animal.text(r));
        }
    list_.add_column(flag_column("genotyped", flags));
    log_(QStringLiteral("  Genotyped animals in the list: %1 (single-step)").arg(count_text(found.size())));
}

void SolMerge::log_summary()
{
    log_(QString());
    log_(RULE);
    log_(QStringLiteral("  Succeeded  \u25b8  selection_list.dat"));
    const std::size_t n = list_.row_count();
    log_(QStringLiteral("  Total animals    : %1").arg(count_text(n)));
    const auto index = list_.column(std::string_view("Index")).number_data();
    std::size_t with_index = 0;
    std::vector<std::size_t> top; // the three highest, ties in row order
    for (std::size_t r = 0; r < n; ++r) {
        if (std::isnan(index[r]))
            continue;
        ++with_index;
        auto at = std::find_if(top.begin(), top.end(), [&](std::size_t t) { return index[r] > index[t]; });
        if (at - top.begin() < 3) {
            top.insert(at, r);
            if (top.size() > 3)
                top.pop_back();
        }
    }
    if (n == 0) {
        log_(QStringLiteral("  With Index       : 0"));
    } else {
        const double share = 100.0 * static_cast<double>(with_index) / static_cast<double>(n);
        log_(QStringLiteral("  With Index       : %1  (%2%)").arg(count_text(with_index), qfixed(share, 1)));
    }
    if (!top.empty()) {
        log_(QStringLiteral("  Top 3 by Index   :"));
        const Column &animal = list_.column(std::string_view("animal"));
        const Column &brd = list_.column(std::string_view("brd"));
        for (std::size_t r : top)
            log_(QStringLiteral("    #%1  [%2]  Index=%3").arg(animal.qtext(r), brd.qtext(r), qfixed(index[r], 3)));
    }
    log_(RULE);
}

} // namespace

void run_sol_merge_data(const QString &base_path, const LogFn &log)
{
    SolMerge(base_path, log).run();
}

} // namespace quellin
