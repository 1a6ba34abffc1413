/*
 * Turns a set of simulation options into a folder of herd files and a JSON description of the
 * model and the outcome. simulate_herd checks the options, prepares the folders, lets a
 * HerdSimulator fill a Herd with a HerdFileWriter attached, and then reads its totals from both.
 * The JSON helpers turn a TraitModel and the recorded faults into ordered objects, labelled in the
 * trait order of TraitModel. The parameter JSON comes last because it reports counts and faults
 * that are read only after the writer has finished.
 */
#include "simulation/simulate_herd.h"

#include "core/atomic_file.h"
#include "simulation/herd_file_writer.h"
#include "simulation/herd_simulator.h"
#include "simulation/trait_model.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <nlohmann/json.hpp>
#include <algorithm>
#include <stdexcept>

// Stands outside quellin because Q_INIT_RESOURCE declares the resource initialiser in the
// enclosing scope; inside a namespace the name would not match the global function that rcc
// generates.
static void init_run_folder_templates() { Q_INIT_RESOURCE(run_folder_templates); }

namespace quellin {

namespace {

using Json = nlohmann::ordered_json;

// Growth traits take positions 0 to 2 and litter traits 3 and 4, so litter trait t is named by
// GROWTH_TRAITS + t: t = 1 gives position 4, "std".
constexpr std::array<const char *, ALL_TRAITS> TRAIT_NAMES{"bf", "d90", "loin", "nba", "std"};

// first_trait is the position in TRAIT_NAMES of the matrix's first row: 0 for growth matrices, 3
// for litter matrices. The caller must keep first_trait + N within ALL_TRAITS.
template <std::size_t N> Json matrix_json(const Matrix<N> &m, std::size_t first_trait)
{
    Json traits = Json::array();
    for (std::size_t i = 0; i < N; ++i)
        traits.push_back(TRAIT_NAMES[first_trait + i]);
    Json rows = Json::array();
    for (const auto &row : m)
        rows.push_back(Json(std::vector<double>(row.begin(), row.end())));
    return Json{{"traits", traits}, {"matrix", rows}};
}

// The column texts are plain descriptions, so a change of the column layout in the written files
// has to be repeated here by hand. The truth column is built from the trait name: "bf" gives
// "bv_bf".
Json traits_json()
{
    const struct { const char *name, *file, *column, *unit; } t[] = {
        {"bf", "growth.csv", "a_bf (position 24)", "mm"},
        {"d90", "growth.csv", "d90 (position 27)", "days"},
        {"loin", "growth.csv", "loin (position 23)", "cm2"},
        {"nba", "farrow.csv", "NBA (position 15)", "piglets"},
        {"std", "farrow.csv", "piglet_std (position 21)", "kg"},
    };
    Json out = Json::array();
    for (const auto &x : t)
        out.push_back({{"name", x.name}, {"file", x.file}, {"column", x.column}, {"unit", x.unit},
                       {"truth_column", std::string("bv_") + x.name}});
    return out;
}

// Heritabilities and repeatabilities are computed from the same matrices that are written here, so
// the two cannot disagree in the output.
Json model_json(const TraitModel &m)
{
    Json j;
    j["genetic_covariance"] = {{"growth", matrix_json<3>(m.genetic_growth, 0)}, {"litter", matrix_json<2>(m.genetic_litter, 3)}};
    j["residual_covariance"] = {{"growth", matrix_json<3>(m.residual_growth, 0)}, {"litter", matrix_json<2>(m.residual_litter, 3)}};
    j["permanent_environment_covariance"] = {{"litter", matrix_json<2>(m.permanent_litter, 3)}};
    // TraitModel has no matrix linking growth and litter traits; the zero tells a reader how to
    // join the two blocks into one 5 x 5 matrix.
    j["covariance_between_groups"] = 0.0;
    const auto h2 = heritabilities(m);
    const auto rep = repeatabilities(m);
    for (int t = 0; t < ALL_TRAITS; ++t)
        j["heritability"][TRAIT_NAMES[t]] = h2[t];
    for (int t = 0; t < LITTER_TRAITS; ++t)
        j["repeatability"][TRAIT_NAMES[GROWTH_TRAITS + t]] = rep[t];
    j["mendelian_sampling"] = "half the genetic (co)variance; parental inbreeding is not tracked";

    Json fixed;
    for (int b = 0; b < BREED_COUNT; ++b)
        for (int t = 0; t < ALL_TRAITS; ++t)
            fixed["breed_mean"][std::string(1, BREED_CODES[b])][TRAIT_NAMES[t]] = m.breed_mean[b][t];
    for (int t = 0; t < GROWTH_TRAITS; ++t)
        fixed["male_minus_female"][TRAIT_NAMES[t]] = m.male_effect[t];
    for (int t = 0; t < LITTER_TRAITS; ++t) {
        // parity_effect is stored by parity, then trait; the output wants one list per trait, so a
        // column is collected: for "nba" it begins -1.2, -0.4, 0.0.
        Json p = Json::array();
        for (const auto &row : m.parity_effect)
            p.push_back(row[t]);
        fixed["parity_effect"][TRAIT_NAMES[GROWTH_TRAITS + t]] = p;   // parities 1..8 (8 = 8 and later)
        fixed["group_sd"]["farrow_year_x_month"][TRAIT_NAMES[GROWTH_TRAITS + t]] = m.litter_group_sd[t];
    }
    for (int t = 0; t < GROWTH_TRAITS; ++t)
        fixed["group_sd"]["birth_year_x_test_end_week"][TRAIT_NAMES[t]] = m.growth_group_sd[t];
    j["fixed_effects"] = fixed;

    Json sel;
    for (int b = 0; b < BREED_COUNT; ++b)
        for (int t = 0; t < ALL_TRAITS; ++t)
            sel["index_weight"][std::string(1, BREED_CODES[b])][TRAIT_NAMES[t]] = m.index_weight[b][t];
    sel["index_of"] = "true breeding values plus noise";
    sel["index_accuracy"] = m.index_accuracy;
    sel["sows_per_boar"] = m.sows_per_boar;
    sel["cull_after_parity"] = std::vector<double>(m.cull_after_parity.begin(), m.cull_after_parity.end());
    j["selection"] = sel;
    return j;
}

Json faults_json(const std::vector<FaultRecord> &faults)
{
    // Starting as an array makes a run without faults write [] and not null.
    Json out = Json::array();
    for (const FaultRecord &f : faults)
        out.push_back({{"file", fault_file_name(f.file)}, {"line", f.line}, {"kind", fault_kind_name(f.kind)},
                       {"animal", f.animal}, {"note", f.note}});
    return out;
}

// mkpath also creates missing parents and succeeds for a folder that exists, so a second run into
// the same out_dir works.
void make_folders(const QString &out_dir)
{
    QDir dir;
    // The empty suffix stands for out_dir itself, so an unusable output path is reported under its
    // own name first.
    for (const char *sub : {"", "/wombat/wombat_p", "/wombat/wombat_r_rep", "/wombat/wombat_std_rep"}) {
        const QString path = out_dir + QString::fromUtf8(sub);
        if (!dir.mkpath(path))
            throw FileError(QStringLiteral("cannot create folder %1").arg(QDir::toNativeSeparators(path)).toStdString());
    }
    // Each run folder needs the solver's parameter file; a user's own file is kept.
    init_run_folder_templates();
    for (const char *run : {"wombat_p", "wombat_r_rep", "wombat_std_rep"}) {
        const QString name = QString::fromUtf8(run);
        const QString target = out_dir + QStringLiteral("/wombat/") + name + QStringLiteral("/wombat.par");
        if (QFileInfo::exists(target))
            continue;
        // The ":/" path is read from the resources compiled into the program, which is why they
        // are registered before this loop.
        QFile source(QStringLiteral(":/run_folders/") + name + QStringLiteral("/wombat.par"));
        if (!source.open(QIODevice::ReadOnly))
            throw FileError("parameter file template missing for " + name.toStdString());
        save_file_atomic(target, source.readAll());
    }
}

// day counts from the first simulated day, which is day 0.
QString date_text(const Herd &herd, int day)
{
    std::string s;
    herd.calendar.append_date(s, day);
    return QString::fromStdString(s);
}

} // namespace

// Returns the first problem found; simulate_herd uses the text as its exception message.
std::string option_problem(const SimulationOptions &o)
{
    if (o.sows < MIN_SOWS || o.sows > MAX_SOWS)
        return "sows must be from " + std::to_string(MIN_SOWS) + " to " + std::to_string(MAX_SOWS);
    if (o.generations < MIN_GENERATIONS || o.generations > MAX_GENERATIONS)
        return "generations must be from " + std::to_string(MIN_GENERATIONS) + " to " + std::to_string(MAX_GENERATIONS);
    // Each option can be in range while the product is not: 200000 sows with 10 generations just
    // reach the cap of 2000000, with 11 they exceed it.
    if (static_cast<long long>(o.sows) * o.generations > MAX_SOW_GENERATIONS)
        return "sows x generations must not exceed " + std::to_string(MAX_SOW_GENERATIONS);
    return {};
}

SimulationSummary simulate_herd(const QString &out_dir, const SimulationOptions &options, const LogFn &log)
{
    // Checked before the first folder is made, so refused options leave nothing on disk.
    if (const std::string problem = option_problem(options); !problem.empty())
        throw std::invalid_argument(problem);
    make_folders(out_dir);
    const TraitModel &model = default_trait_model();
    if (log)
        log(QStringLiteral("Simulating %1 sows over %2 generations (seed %3)...")
                .arg(options.sows).arg(options.generations).arg(options.seed));

    // Simulator and writer are both built on this herd, so it is declared first and destroyed
    // last.
    Herd herd;
    HerdSimulator simulator(options, model, herd);
    HerdFileWriter writer(out_dir, herd);
    simulator.run(writer);
    writer.finish();

    SimulationSummary sum;
    sum.out_dir = out_dir;
    sum.animals = static_cast<long long>(herd.animals.size());
    sum.founders = herd.founder_count;
    sum.pedigree_rows = writer.pedigree_rows();
    sum.growth_rows = writer.growth_rows();
    sum.farrow_rows = writer.farrow_rows();
    sum.sows = static_cast<long long>(herd.sows.size());
    for (const Animal &a : herd.animals)
        sum.deepest_generation = std::max<int>(sum.deepest_generation, a.generation);
    sum.first_day = date_text(herd, 0);
    sum.export_day = date_text(herd, herd.export_day);
    sum.faults = writer.faults();

    Json j;
    j["generator"] = "quellin-cli simulate";
    j["seed"] = options.seed;
    j["sows"] = options.sows;
    j["generations"] = options.generations;
    j["first_day"] = sum.first_day.toStdString();
    j["export_day"] = sum.export_day.toStdString();
    j["files"] = {{"pedigree", "pedi.csv"}, {"growth", "growth.csv"}, {"farrow", "farrow.csv"}, {"truth", "truth.csv"}};
    // These are planned sizes derived from the options, unlike sows_entered, which counts the
    // entries of herd.sows after the run.
    const auto breed_sows = HerdSimulator::sows_per_breed(model, options.sows);
    Json counts{{"animals", sum.animals}, {"founders", sum.founders}, {"pedigree_rows", sum.pedigree_rows},
                {"growth_rows", sum.growth_rows}, {"farrow_rows", sum.farrow_rows}, {"sows_entered", sum.sows},
                {"deepest_generation", sum.deepest_generation}, {"farms", herd.farms.size()}};
    for (int b = 0; b < BREED_COUNT; ++b)
        counts["breeds"][std::string(1, BREED_CODES[b])] = {
            {"sows", breed_sows[b]}, {"boars_in_service", HerdSimulator::boar_target(model, breed_sows[b])}};
    j["counts"] = counts;
    j["traits"] = traits_json();
    // update overwrites equal top-level keys, so a key added to model_json must not repeat one set
    // above, such as "sows" or "traits".
    j.update(model_json(model));
    j["faults"] = faults_json(sum.faults);
    // Neither out_dir nor a time of day goes into j; either would break the promise of
    // byte-identical files for equal options.
    save_file_atomic(out_dir + QStringLiteral("/simulation_parameters.json"), QByteArray::fromStdString(j.dump(2) + "\n"));
    return sum;
}

} // namespace quellin
