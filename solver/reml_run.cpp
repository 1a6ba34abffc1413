/*
 * Carries a variance-component run, or a reliability run, from the parameter file to the written
 * results. Both read the same Inputs first. The estimation then checks that the model can be
 * estimated, picks the direct or the stochastic method by comparing predicted memory with the
 * limit, iterates, and writes estimates, solutions and reliabilities beside the parameter file.
 * The old run record goes first and the new one is written after the result files, so the order of
 * the steps matters. Failures are thrown as exceptions and end as one logged error line and exit
 * code 1.
 */
#include "solver/reml_run.h"

#include "solver/ai_reml.h"
#include "solver/approximate_reliability.h"
#include "solver/estimates_file.h"
#include "solver/parameter_file.h"
#include "solver/reml_identifiability.h"
#include "solver/run_record.h"
#include "solver/solver_error.h"
#include "solver/sparse_mme.h"
#include "solver/stochastic_reml.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>

namespace quellin::solver {

namespace {

// Cuts the text at 511 characters; a std::string argument has to be passed as c_str().
std::string fmt(const char *format, auto... args)
{
    char buf[512];
    std::snprintf(buf, sizeof buf, format, args...);
    return buf;
}

// File names in the parameter file are relative to its own folder, not to the working directory:
// folder "runs" and file "data.txt" give "runs/data.txt". An absolute name is returned unchanged.
std::string resolve(const std::filesystem::path &folder, const std::string &file)
{
    std::filesystem::path p(file);
    return p.is_absolute() ? file : (folder / p).string();
}

// The folder is empty when the parameter file was named without a directory; the result then lies
// in the working directory.
std::string in_folder(const std::filesystem::path &folder, const std::string &name)
{
    return folder.empty() ? name : (folder / name).string();
}

// Everything a run reads: the model, the pedigree with inbreeding and the data.
struct Inputs {
    ModelDefinition definition;
    Pedigree ped;
    Inbreeding inb;
    DataSet data;
    // The parameter file's directory: input names are resolved against it and the result files are
    // written there.
    std::filesystem::path folder;
    // The count that solver_threads settled on for this data; definition.threads holds only the
    // request.
    int threads = 1;
};

// The order follows what each step needs: the definition names the files, the data reader takes
// the pedigree, and the thread count depends on the number of observations and equations. The
// pedigree is therefore read without a pool.
Inputs read_inputs(const RunOptions &options, const SolverLog &log)
{
    Inputs in;
    log("Reading parameter file " + options.parameter_file);
    in.definition = read_parameter_file(options.parameter_file);
    // Refused before the pedigree and data files are opened, so the user does not wait for them to
    // be read.
    if (in.definition.genomic.enabled())
        throw SolverError(options.parameter_file + ", line " + std::to_string(in.definition.genomic.line) +
                          ": GENOTYPES: REML and factorised reliabilities do not take genotypes; solve with --solvit");
    // A negative option keeps the parameter file's thread count; 0 replaces it like any other
    // value.
    if (options.threads >= 0)
        in.definition.threads = options.threads;
    in.folder = std::filesystem::path(options.parameter_file).parent_path();
    // Without a pedigree file, ped stays empty with n = 0 and is still passed on to the data
    // reader and the inbreeding step.
    if (!in.definition.pedigree_file.empty()) {
        const std::string path = resolve(in.folder, in.definition.pedigree_file);
        log("Reading pedigree file " + path);
        in.ped = read_pedigree(path);
    }
    const std::string data_path = resolve(in.folder, in.definition.data_file);
    log("Reading data file " + data_path);
    in.data = read_data(data_path, in.definition, in.ped);
    in.threads = solver_threads(in.definition.threads, in.data.observations() + in.data.equations());
    // This pool lasts only until the function returns; later steps get in.threads and not the
    // pool.
    parallel::ThreadPool pool(in.threads);
    in.inb = compute_inbreeding(in.ped, pool);
    log(fmt("  No. of records: %zu, observations: %zu", in.data.records(), in.data.observations()));
    return in;
}

// Variance components need data on every trait and more than one level of every effect.
void check_identifiable(const Inputs &in)
{
    // Tested before the per-trait counts, which would otherwise blame the first trait alone for an
    // empty data set.
    if (in.data.observations() == 0)
        throw SolverError("the data file holds no observations: nothing to estimate");
    std::vector<size_t> per_trait(static_cast<size_t>(in.definition.trait_count()), 0);
    for (uint8_t t : in.data.trait)
        ++per_trait[t];
    for (size_t t = 0; t < per_trait.size(); ++t)
        if (per_trait[t] == 0)
            throw SolverError("the model is not identifiable: trait " + std::to_string(in.definition.traits[t].number) +
                              " (" + in.definition.traits[t].name + ") has no records");
    // With a single level there is no variation between levels to estimate a variance from.
    for (size_t r = 0; r < in.definition.random.size(); ++r)
        if (in.data.random_levels[r] < 2)
            throw SolverError("the model is not identifiable: random effect '" + in.definition.random[r].name + "' has " +
                              std::to_string(in.data.random_levels[r]) + " level(s); its variance cannot be told from the residual");
}

// A limit of zero or less selects the default. An option of 2048 MiB gives 2147483648 bytes, which
// gib turns back into 2.00 for the log.
double memory_limit_bytes(const RemlRunOptions &options)
{
    const double mib = options.memory_limit_mib > 0 ? options.memory_limit_mib : default_memory_limit_mib();
    return mib * 1048576.0;
}

double gib(double bytes) { return bytes / 1073741824.0; }

// Needs only the analysis made when the AiReml was built. Both callers log it before the numeric
// work, so the predicted size is in the log even if that work fails.
void log_factor(const AiReml &reml, const SparseMme &mme, const SolverLog &log)
{
    log(fmt("  No. of equations: %zu (%zu dependent fixed-effect equations left out)", mme.equations(),
            mme.dropped_fixed()));
    const FactorSize &s = reml.factor_size();
    log(fmt("  No. of nonzeros in the Cholesky factor: %.0f (%.3g flops per factorisation, about %.0f MiB)", s.nonzeros,
            s.flops, reml.memory_bytes() / 1048576.0));
}

// The solutions by effect from the solution vector in full equation order (fixed effects
// trait by trait, factor by factor; then each random effect level by level).
Solutions solutions_of(const Inputs &in, const std::vector<double> &x)
{
    // Example: two traits, one fixed factor with 3 and 2 levels, and one random effect with 10
    // levels. Then x[0..2] and x[3..4] become fixed[0][0] and fixed[0][1], and x[5..24] becomes
    // random[0], with the two traits of a level side by side.
    Solutions out;
    const size_t q = static_cast<size_t>(in.definition.trait_count()), nf = in.definition.fixed.size();
    out.fixed.resize(nf);
    size_t offset = 0;
    // The trait loop is the outer one because x is ordered that way, although the result is
    // indexed by factor first. Swapping the loops would hand out the wrong ranges once there are
    // several factors and traits.
    for (size_t t = 0; t < q; ++t)
        for (size_t f = 0; f < nf; ++f) {
            auto begin = x.begin() + static_cast<std::ptrdiff_t>(offset);
            out.fixed[f].emplace_back(begin, begin + in.data.fixed_levels[f][t]);
            offset += static_cast<size_t>(in.data.fixed_levels[f][t]);
        }
    for (size_t r = 0; r < in.definition.random.size(); ++r) {
        const size_t count = static_cast<size_t>(in.data.random_levels[r]) * q;
        auto begin = x.begin() + static_cast<std::ptrdiff_t>(offset);
        out.random.emplace_back(begin, begin + static_cast<std::ptrdiff_t>(count));
        offset += count;
    }
    return out;
}

// Returns the first effect of kind Nrm as a pointer into the given definition, valid only as long
// as that definition's list is unchanged. Without one it returns null and leaves *index untouched,
// so callers must test the pointer before using the index.
const RandomFactor *animal_effect(const ModelDefinition &definition, size_t *index = nullptr)
{
    for (size_t r = 0; r < definition.random.size(); ++r)
        if (definition.random[r].kind == RandomKind::Nrm) {
            if (index)
                *index = r;
            return &definition.random[r];
        }
    return nullptr;
}

CovarianceSet starting_values(const RemlRunOptions &options, const Inputs &in, const SolverLog &log)
{
    const std::string path = in_folder(in.folder, "estimates.par");
    // Asking to continue where no estimates.par exists is not an error: the run starts from the
    // parameter file's covariances.
    if (options.continue_run && std::filesystem::exists(path)) {
        std::ifstream file(path, std::ios::binary);
        CovarianceSet cov = apply_statements(in.definition, read_covariance_statements(file, path), path);
        log("Continuing from the estimates of an earlier run: " + path);
        return cov;
    }
    return covariances_of(in.definition);
}

// Leaves the output files out: the caller passes their names to write_run_record separately.
RunRecord reml_record(const RemlRunOptions &options, std::vector<RecordedFile> inputs, const std::string &folder,
                      const RemlResult &result)
{
    RunRecord record;
    record.program = options.run.program;
    record.kind = "reml";
    record.inputs = std::move(inputs);
    record.pedigree_set = read_pedigree_stamp(folder);
    record.converged = result.converged;
    record.iterations = result.rounds;
    record.criterion = fmt("REML log L %.6f after %d round(s)", result.log_l, result.rounds);
    return record;
}

} // namespace

// A machine with 8388608 kB gives 0.75 * 8192 = 6144 MiB; one with 16 GiB would give 12288 and is
// capped at 8192. Where /proc/meminfo cannot be read, the cap itself is returned.
double default_memory_limit_mib()
{
    std::ifstream meminfo("/proc/meminfo");
    std::string key, unit;
    double kib = 0;
    while (meminfo >> key >> kib >> unit)
        if (key == "MemTotal:")
            return std::min(8192.0, 0.75 * kib / 1024.0);
    return 8192.0;
}

double available_memory_mib()
{
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    double kib = 0;
    std::string unit;
    // Reads key, number and unit as a triple. That fits the "kB" lines at the top of the file,
    // where MemAvailable stands; the lines without a unit come further down.
    while (meminfo >> key >> kib >> unit)
        if (key == "MemAvailable:")
            return kib / 1024.0;
    return 0;
}

int run_reml(const RemlRunOptions &options, const SolverLog &log)
{
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    auto seconds = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
    try {
        log("Quellin mixed-model solver: REML estimates of the (co)variance components (average information)");
        // Removed before anything is read, so a run that fails midway does not leave the record of
        // an earlier run standing beside its files.
        remove_run_record(std::filesystem::path(options.run.parameter_file).parent_path().string());
        Inputs in = read_inputs(options.run, log);
        // Requested before the estimation; the result is collected with get() only when the run
        // record is written.
        auto inputs = hash_inputs(options.run.parameter_file, in.definition);
        // Has to precede require_repeated_levels, which lets a trait without records pass. Both
        // need only the data, so a hopeless model stops before the equations are analysed.
        check_identifiable(in);
        require_repeated_levels(in.definition, in.data);
        CovarianceSet start_cov = starting_values(options, in, log);
        // Covers both sources of starting values, the parameter file and an earlier estimates.par.
        if (!in_parameter_space(start_cov))
            throw SolverError("a starting (co)variance matrix is not positive definite");

        RemlSettings settings;
        settings.max_rounds = options.max_rounds;
        settings.threads = in.threads;
        const double limit = memory_limit_bytes(options);
        const double stochastic_bytes = StochasticReml::memory_bytes(in.definition, in.data, in.ped);
        // The direct method's need comes from the symbolic analysis of the equations, before
        // any numeric work; its equations and analysis are dropped when it does not run.
        auto mme = std::make_unique<SparseMme>(in.definition, in.ped, in.inb, in.data);
        // Built on *mme and declared after it, so it is destroyed first. The resets below keep the
        // same order.
        std::unique_ptr<AiReml> direct;
        // Auto sets out as direct and may fall back below; only an explicit Stochastic skips the
        // analysis.
        bool use_direct = options.method != RemlMethod::Stochastic;
        if (use_direct) {
            direct = std::make_unique<AiReml>(*mme, settings, log);
            log_factor(*direct, *mme, log);
            const double need = direct->memory_bytes();
            log(fmt("  Memory: the direct method needs about %.2f GiB, the stochastic about %.2f GiB; the limit is "
                    "%.2f GiB",
                    gib(need), gib(stochastic_bytes), gib(limit)));
            // With a need of 12 GiB and a limit of 8, Auto moves on to the stochastic method while
            // Direct ends the run. A need equal to the limit still fits.
            if (need > limit) {
                if (options.method == RemlMethod::Direct)
                    throw SolverError(fmt("the factorisation of the mixed model equations does not fit in memory: it "
                                          "needs about %.1f GiB (%.0f nonzeros in the factor) and the limit is %.1f GiB "
                                          "(--max-memory)",
                                          gib(need), direct->factor_size().nonzeros, gib(limit)));
                use_direct = false;
                direct.reset();
            }
        }
        if (!use_direct) {
            // Frees the equations before the stochastic method allocates its own storage; direct
            // is already null on both ways into this branch.
            mme.reset();
            // Applies whether the method was asked for or fallen back to, as nothing is left to
            // fall back to after it.
            if (stochastic_bytes > limit)
                throw SolverError(fmt("the run does not fit in memory: the stochastic method needs about %.1f GiB and "
                                      "the limit is %.1f GiB (--max-memory)",
                                      gib(stochastic_bytes), gib(limit)));
        }
        log(use_direct ? std::string("Method: direct (factorisation of the equations; it fits in the memory limit)")
                       : options.method == RemlMethod::Stochastic
                             ? std::string("Method: stochastic (asked for)")
                             : fmt("Method: stochastic (the direct method would need more than the limit of %.1f GiB)",
                                   gib(limit)));
        RemlResult result;
        std::unique_ptr<StochasticReml> stochastic;
        if (use_direct) {
            result = direct->estimate(start_cov);
        } else {
            StochasticSettings ss;
            ss.probes = options.probes;
            parallel::ThreadPool pool(in.threads);
            stochastic = std::make_unique<StochasticReml>(in.definition, in.ped, in.inb, in.data, pool, settings, ss, log);
            result = stochastic->estimate(start_cov);
            // An empty vector sends the reliability step below to the approximation.
            result.animal_pev.clear();
        }
        // The flags must be set first, since separable_sampling inverts the information of the
        // free parameters only.
        result.held = held_parameters(result.estimates);
        // This can still throw, and it runs before the first file is saved, so estimates the data
        // cannot separate never replace an existing estimates.par.
        if (result.information.size() > 0)
            result.sampling = separable_sampling(in.definition, result.information, result.held);
        const std::string log_l_text = fmt(result.log_l_relative ? "log L change from the start %.6f" : "final log L = %.6f",
                                           result.log_l);
        if (result.converged)
            log(fmt("REML iterations converged after %d round(s): %s", result.rounds, log_l_text.c_str()));
        else
            log(fmt("WARNING: REML iterations did not converge in %d round(s): %s", result.rounds, log_l_text.c_str()));

        // A copy carrying the final estimates, for the solution and reliability files;
        // in.definition keeps the covariances of the parameter file.
        ModelDefinition estimated = in.definition;
        for (size_t r = 0; r < estimated.random.size(); ++r)
            estimated.random[r].covariance = result.estimates.random[r];
        estimated.residual = result.estimates.residual;
        // Also written when the rounds ran out, and starting_values reads this same file, so such
        // a run can be taken up again with continue_run.
        save_text_atomic(in_folder(in.folder, "estimates.par"), estimates_text(in.definition, result));
        save_text_atomic(in_folder(in.folder, "reml_history.dat"), history_text(result));
        auto files = write_solutions(in.folder.string(), estimated, in.ped, in.inb.f, in.data,
                                     solutions_of(in, result.solution));
        size_t animal = 0;
        if (animal_effect(estimated, &animal)) {
            // Filled only if the direct method supplied the values; otherwise they are
            // approximated with the final estimates.
            if (result.animal_pev.empty()) {
                log("Approximating reliabilities from record, progeny and parent-average contributions");
                result.animal_pev = approximate_animal_pev(estimated, in.ped, in.inb, in.data);
            }
            save_text_atomic(in_folder(in.folder, "RnSoln_animal_rel.dat"),
                             reliability_text(estimated, in.ped, in.inb.f, result.estimates.random[animal], result.animal_pev));
            files.push_back("RnSoln_animal_rel.dat");
        }
        std::string names = "estimates.par, reml_history.dat";
        for (auto &f : files)
            names += ", " + f;
        log("Writing estimates and solutions: " + names);
        // Put in front so that the record lists the files in the order they were written.
        files.insert(files.begin(), {"estimates.par", "reml_history.dat"});
        // Comes after every result file has been saved, so a record stands only for a run that got
        // through its writing.
        write_run_record(in.folder.string(), reml_record(options, inputs.get(), in.folder.string(), result), files);
        // A negative peak is not reported.
        if (options.run.verbose && peak_memory_mib() >= 0)
            log(fmt("  Peak memory %.0f MiB", peak_memory_mib()));
        log(fmt("Run finished in %.1f s (%s method): %s after %d REML iterations, %s: %s", seconds(), result.method.c_str(),
                log_l_text.c_str(), result.rounds, result.converged ? "converged" : "NOT converged",
                result.stop_reason.c_str()));
        return result.converged ? 0 : 3;
    } catch (const std::bad_alloc &) {
        // std::bad_alloc derives from std::exception, so this handler has to stand before the
        // general one.
        log("ERROR: out of memory");
    } catch (const std::exception &e) {
        log(std::string("ERROR: ") + e.what());
    }
    // Reached only from the two handlers; a finished run has returned 0 or 3 above.
    return 1;
}

// Estimates nothing: the covariances of the parameter file are taken as given, and the index of
// the animal effect picks the matrix that scales the reliabilities.
int run_reliabilities(const RemlRunOptions &options, const SolverLog &log)
{
    try {
        Inputs in = read_inputs(options.run, log);
        size_t animal = 0;
        if (!animal_effect(in.definition, &animal))
            throw SolverError("reliabilities need an ANIMAL effect");
        std::vector<double> pev;
        // Any value other than Approximate takes the route through the inverse of the equations.
        if (options.reliabilities == Reliabilities::Approximate) {
            log("Approximating reliabilities from record, progeny and parent-average contributions");
            pev = approximate_animal_pev(in.definition, in.ped, in.inb, in.data);
        } else {
            SparseMme mme(in.definition, in.ped, in.inb, in.data);
            RemlSettings settings;
            settings.threads = in.threads;
            // Here the limit is handed to AiReml in its settings; run_reml compares the predicted
            // need with the limit itself.
            settings.memory_limit_bytes = memory_limit_bytes(options);
            AiReml reml(mme, settings, log);
            log_factor(reml, mme, log);
            log("Computing reliabilities from the inverse of the mixed model equations");
            pev = reml.animal_pev(covariances_of(in.definition));
        }
        save_text_atomic(in_folder(in.folder, "RnSoln_animal_rel.dat"),
                         reliability_text(in.definition, in.ped, in.inb.f, in.definition.random[animal].covariance, pev));
        // Adds to the record in the folder instead of writing a new one, because this step follows
        // a solving run.
        add_run_record_output(in.folder.string(), "RnSoln_animal_rel.dat");
        log("Writing reliabilities: RnSoln_animal_rel.dat");
        return 0;
    } catch (const std::bad_alloc &) {
        log("ERROR: out of memory");
    } catch (const std::exception &e) {
        log(std::string("ERROR: ") + e.what());
    }
    return 1;
}

} // namespace quellin::solver
