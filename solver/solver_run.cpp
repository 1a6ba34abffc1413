/*
 * Carries one solver run from the parameter file to the run record and reports each stage through
 * the log callback. run_solver() reads the definition, sizes one thread pool from the file sizes,
 * reads pedigree and data, computes inbreeding, prepares the genomic block if asked for, and calls
 * solve_model(), which cuts the PCG vector into solutions per effect. The solution files are
 * written next and the record last, since it holds their hashes. Exceptions from any of these
 * steps end in the handlers of run_solver() and become an exit code.
 */
#include "solver/solver_run.h"

#include "solver/mixed_model.h"
#include "parallel/thread_count.h"
#include "solver/genomic_run.h"
#include "solver/parameter_file.h"
#include "solver/run_record.h"
#include "solver/solver_error.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <new>

namespace quellin::solver {

namespace {

// Text beyond 511 characters is cut, so paths and lists of names are joined as strings by the
// callers.
std::string fmt(const char *format, auto... args)
{
    char buf[512];
    std::snprintf(buf, sizeof buf, format, args...);
    return buf;
}

std::string model_summary(const ModelDefinition &definition)
{
    std::string s = "  Model: " + std::to_string(definition.trait_count()) + " trait(s) (";
    for (size_t t = 0; t < definition.traits.size(); ++t)
        s += (t ? ", " : "") + std::to_string(definition.traits[t].number) + " " + definition.traits[t].name;
    s += "); fixed:";
    for (auto &f : definition.fixed)
        s += " " + f.field;
    s += "; random:";
    for (auto &r : definition.random)
        s += " " + r.field + (r.kind == RandomKind::Nrm ? " (NRM)" : " (identity)");
    return s;
}

// Relative names count from the folder of the parameter file, not from the working directory.
// hash_inputs() follows the same rule, so the files hashed are the files read.
std::string resolve(const std::filesystem::path &folder, const std::string &file)
{
    std::filesystem::path p(file);
    return p.is_absolute() ? file : (folder / p).string();
}

void log_pedigree(const Pedigree &ped, const Inbreeding &inb, const SolverLog &log)
{
    double sum = 0, max = 0;
    long listed = 0;
    // Animals are numbered from 1, and those not listed are left out of the count, the mean and
    // the maximum.
    for (int32_t i = 1; i <= ped.n; ++i)
        if (ped.listed[static_cast<size_t>(i)]) {
            ++listed;
            sum += inb.f[static_cast<size_t>(i)];
            max = std::max(max, inb.f[static_cast<size_t>(i)]);
        }
    log(fmt("  No. of animals in pedigree: %ld", listed));
    // Without listed animals the mean is given as 0 instead of dividing by zero.
    log(fmt("  No. of inbred animals: %ld (mean F %.6f, max F %.6f)", inb.inbred, listed ? sum / listed : 0.0, max));
    if (ped.dropped_links > 0)
        log(fmt("  WARNING: %ld parent link(s) to animals not numbered before their offspring set to unknown",
                ped.dropped_links));
}

void log_data(const ModelDefinition &definition, const DataSet &data, bool verbose, const SolverLog &log)
{
    log(fmt("  No. of data lines: %ld (missing values %ld)", data.lines, data.missing_values));
    log(fmt("  No. of records: %zu, observations: %zu", data.records(), data.observations()));
    if (!verbose)
        return;
    for (size_t f = 0; f < definition.fixed.size(); ++f) {
        std::string s = "  No. of levels of " + definition.fixed[f].field + ":";
        // The number of levels is given per trait, because a level may occur in the records of one
        // trait and not of another.
        for (size_t t = 0; t < definition.traits.size(); ++t)
            s += fmt(" %d (trait %d)", data.fixed_levels[f][t], definition.traits[t].number);
        log(s);
    }
    for (size_t r = 0; r < definition.random.size(); ++r)
        log(fmt("  No. of levels of %s: %d", definition.random[r].field.c_str(), data.random_levels[r]));
}

} // namespace

// Measured on the simulated herds on a quiet 8-core machine (bench/README.md): from about
// 100,000 equations plus observations every added thread paid, up to eight at 200,000.
constexpr size_t SMALL_WORK = 100000;
constexpr size_t WORK_PER_THREAD = 25000;

// A positive request is taken as it is, even for a tiny problem. Otherwise work of 60,000 gives
// one thread, while 200,000 passes 200,000 / 25,000 = 8 to thread_count().
int solver_threads(int requested, size_t work)
{
    if (requested > 0)
        return requested;
    if (work < SMALL_WORK)
        return 1;
    return parallel::thread_count(0, std::max<size_t>(2, work / WORK_PER_THREAD));
}

// Observations plus equations as solver_threads() counts them, from the file sizes: a data
// line holds one observation in about 25 bytes, a pedigree line one animal in about 20.
size_t estimated_work(const std::string &ped_path, const std::string &data_path, int traits)
{
    // A missing or unreadable file counts as 0 bytes rather than throwing: this is only an
    // estimate, and the reader that opens the file later reports the fault.
    auto bytes = [](const std::string &path) -> size_t {
        std::error_code error;
        const auto size = path.empty() ? 0 : std::filesystem::file_size(path, error);
        return error ? 0 : static_cast<size_t>(size);
    };
    // Each animal has one equation per trait. With 2.5 MB of data, a pedigree of 2 MB and 2 traits
    // this is 100,000 + 100,000 * 2 = 300,000.
    return bytes(data_path) / 25 + bytes(ped_path) / 20 * static_cast<size_t>(std::max(1, traits));
}

// The rule that PCG reports decides which measure the criterion is, and so which limit is printed
// beside it. The opening words tell whether that limit was met or the value is merely where the
// iterations stood.
std::string stop_summary(const PcgResult &pcg, const PcgOptions &options)
{
    if (pcg.rule == StopRule::Residual)
        return fmt("%s ||b-Cx||^2/||b||^2 = %.3e (tolerance %g)", pcg.converged ? "stopped by the residual:" : "residual",
                   pcg.criterion, options.tolerance);
    return fmt("%s %.3e SD (limit %g)", pcg.converged ? "stopped by the change of the solutions:" : "largest change",
               pcg.criterion, options.change_limit);
}

SolveOutcome solve_model(const ModelDefinition &definition, const Pedigree &ped, const Inbreeding &inb, const DataSet &data,
                         parallel::ThreadPool &pool, const SolverLog &log, const GenomicBlock *genomic)
{
    MixedModel model(definition, ped, inb, data, pool, genomic);
    log(fmt("  No. of equations: %zu", model.equations()));
    PcgOptions options;
    options.tolerance = definition.tolerance;
    options.max_iterations = definition.max_iterations;
    // A tolerance of 0 selects the change rule, whose limit is the default in PcgOptions.
    const std::string rule = options.tolerance > 0 ? fmt("residual tolerance %g", options.tolerance)
                                                   : fmt("change limit %g SD", options.change_limit);
    log(fmt("Solving the mixed model equations by PCG (%s, %d thread%s)", rule.c_str(), pool.threads(),
            pool.threads() == 1 ? "" : "s"));
    std::vector<double> x;
    SolveOutcome out;
    out.equations = model.equations();
    out.pcg = solve_pcg(model, x, options, [&](int it, double change, double residual) {
        log(fmt("  PCG iteration %d: largest change %.3e SD, residual %.3e", it, change, residual));
    });
    log(fmt("  PCG iterations: %d, %s", out.pcg.iterations, stop_summary(out.pcg, options).c_str()));
    const size_t q = static_cast<size_t>(definition.trait_count());
    out.solutions.fixed.resize(definition.fixed.size());
    for (size_t f = 0; f < definition.fixed.size(); ++f)
        for (size_t t = 0; t < q; ++t) {
            // Each pair of fixed effect and trait has its own stretch of x, as long as the number
            // of levels of that trait. Appending in the order of t makes the result addressable as
            // [f][t][level].
            auto begin = x.begin() + static_cast<std::ptrdiff_t>(model.fixed_offset(f, t));
            out.solutions.fixed[f].emplace_back(begin, begin + data.fixed_levels[f][t]);
        }
    for (size_t r = 0; r < definition.random.size(); ++r) {
        // A random effect is one stretch with the traits of a level side by side, the layout
        // write_solutions() indexes: 1,000 levels and 2 traits take 2,000 values.
        auto begin = x.begin() + static_cast<std::ptrdiff_t>(model.random_offset(r));
        out.solutions.random.emplace_back(begin, begin + static_cast<std::ptrdiff_t>(data.random_levels[r] * q));
    }
    return out;
}

int run_solver(const RunOptions &options, const SolverLog &log)
{
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    auto seconds = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
    try {
        log("Quellin mixed-model solver: BLUP with the (co)variance components of the parameter file");
        const std::filesystem::path folder = std::filesystem::path(options.parameter_file).parent_path();
        // Inside the try block, so a record that cannot be removed ends the run before it can
        // change any solution file.
        remove_run_record(folder.string());
        log("Reading parameter file " + options.parameter_file);
        ModelDefinition definition = read_parameter_file(options.parameter_file);
        // Started before the overrides below, which do not matter to it: it takes only file names
        // from the definition and keeps its own copies.
        auto inputs = hash_inputs(options.parameter_file, definition);
        // 0 is a real override here: it makes solver_threads() choose by size, even if the
        // parameter file asks for a fixed number. Only a negative value leaves the file's setting.
        if (options.threads >= 0)
            definition.threads = options.threads;
        // Only a positive value overrides, so a tolerance set in the parameter file cannot be
        // switched off from the options.
        if (options.tolerance > 0)
            definition.tolerance = options.tolerance;
        log(model_summary(definition));

        // Left empty without a pedigree, since resolve() would turn an empty name into the folder
        // itself. The size estimate and the test before reading both rely on the empty string.
        const std::string ped_path = definition.pedigree_file.empty() ? std::string()
                                                                       : resolve(folder, definition.pedigree_file);
        const std::string data_path = resolve(folder, definition.data_file);
        // One set of threads for the whole run, reading included, so it is sized before
        // the files are read: from their sizes.
        parallel::ThreadPool pool(
            solver_threads(definition.threads, estimated_work(ped_path, data_path, definition.trait_count())));
        // Without a pedigree file this default-constructed object goes through all later steps in
        // place of a real one.
        Pedigree ped;
        if (!ped_path.empty()) {
            log("Reading pedigree file " + ped_path);
            ped = read_pedigree(ped_path, &pool);
        }
        log("Reading data file " + data_path);
        DataSet data = read_data(data_path, definition, ped, &pool);
        log_data(definition, data, options.verbose, log);
        require_observations(data, definition, data_path);
        if (options.verbose)
            log(fmt("  Data read at %.1f s", seconds()));

        Inbreeding inb = compute_inbreeding(ped, pool);
        log_pedigree(ped, inb, log);
        if (options.verbose)
            log(fmt("  Inbreeding done at %.1f s", seconds()));

        // Stays null for a run without genotypes. solve_model() gets a plain pointer, so the block
        // is owned here and outlives the solve.
        std::unique_ptr<GenomicBlock> genomic;
        if (definition.genomic.enabled())
            genomic = prepare_genomic(definition, folder, ped, inb, pool, log);
        SolveOutcome outcome = solve_model(definition, ped, inb, data, pool, log, genomic.get());
        if (options.verbose)
            log(fmt("  Solved at %.1f s", seconds()));
        // Not treated as a failure: the solutions and the record are still written, the record
        // says not-converged, and the exit code is 3.
        if (!outcome.pcg.converged)
            log(fmt("  WARNING: PCG did not meet its stopping rule in %d iterations; the solutions are approximate",
                    outcome.pcg.iterations));
        auto files = write_solutions(folder.string(), definition, ped, inb.f, data, outcome.solutions, &pool);
        std::string names;
        for (auto &f : files)
            names += (names.empty() ? "" : ", ") + f;
        log("Writing solutions: " + names);
        if (options.verbose)
            log(fmt("  Solutions written at %.1f s", seconds()));
        if (options.verbose && peak_memory_mib() >= 0)
            log(fmt("  Peak memory %.0f MiB", peak_memory_mib()));
        // Must match the options solve_model() built for itself, or the record would name another
        // limit than the one used. A setting added there that stop_summary() prints is needed here
        // as well.
        PcgOptions used;
        used.tolerance = definition.tolerance;
        RunRecord record;
        record.program = options.program;
        record.kind = "solve";
        // Waits for the hashing if it is still going on. An input that could not be hashed throws
        // here: the solution files are then already in place, but no record is written and the run
        // ends with 1.
        record.inputs = inputs.get();
        record.pedigree_set = read_pedigree_stamp(folder.string());
        record.converged = outcome.pcg.converged;
        record.iterations = outcome.pcg.iterations;
        record.criterion = "PCG " + stop_summary(outcome.pcg, used);
        // Has to follow write_solutions(), as it reads the finished files back to hash them.
        write_run_record(folder.string(), std::move(record), files);
        log(fmt("Run finished in %.1f s: %d PCG iterations, %s", seconds(), outcome.pcg.iterations,
                stop_summary(outcome.pcg, used).c_str()));
        return outcome.pcg.converged ? 0 : 3;
    } catch (const std::bad_alloc &) {
        // bad_alloc is also a std::exception, so its handler must stand first to give this plainer
        // message.
        log("ERROR: out of memory");
    } catch (const std::exception &e) {
        log(std::string("ERROR: ") + e.what());
    }
    return 1;
}

double peak_memory_mib()
{
    // Linux gives the peak in kB: "VmHWM: 204800 kB" becomes 200 MiB, as stod() skips the leading
    // blanks and stops at the unit. Where this file does not exist the loop never starts and the
    // result is -1.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return -1;
}

} // namespace quellin::solver
