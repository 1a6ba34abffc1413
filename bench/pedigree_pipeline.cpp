// Task 1 on a simulated herd: the whole task as the console runs it, then each piece on
// its own, with wall time and peak memory.
//   pedigree_pipeline BASE_DIR        (BASE_DIR holds pedi.csv)
#include "pedigree/completeness.h"
#include "pedigree/inbreeding.h"
#include "pedigree/lineage.h"
#include "pedigree/lineage_writer.h"
#include "pedigree/ped_pipeline.h"
#include "pedigree/ped_reader.h"
#include "pedigree/ped_recode.h"
#include "pedigree/ped_stack.h"
#include "pedigree/ped_writers.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <sys/resource.h>

using namespace quellin;

namespace {

// Adds user and system time of all threads of the process; 2 s and 500000 microseconds make 2.5.
// With several busy threads the result can exceed the wall time.
double cpu_seconds()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// ru_maxrss is in KiB on Linux, so dividing by 1024 gives MiB.
double peak_mib()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_maxrss) / 1024.0;
}

// Runs fn once, prints its wall time and hands back its result. The decltype only inspects the
// type and does not call fn. Void needs its own branch because such a result cannot be stored
// while the time is printed.
template <typename Fn> auto timed(const char *name, Fn fn)
{
    QElapsedTimer t;
    t.start();
    if constexpr (std::is_void_v<decltype(fn())>) {
        fn();
        std::printf("  %-28s %7.3f s\n", name, static_cast<double>(t.nsecsElapsed()) / 1e9);
    } else {
        auto r = fn();
        std::printf("  %-28s %7.3f s\n", name, static_cast<double>(t.nsecsElapsed()) / 1e9);
        return r;
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s BASE_DIR\n", argv[0]);
        return 2;
    }
    const QString base = QString::fromLocal8Bit(argv[1]);

    // The task as the console runs it; the log's own stage times are printed as they come.
    QElapsedTimer total;
    total.start();
    // Not restarted between the two calls below, so the printed times run on through the whole
    // task.
    QElapsedTimer since;
    since.start();
    // Lines that begin with two blanks and three dots are left out of the output.
    const LogFn log = [&](const QString &line) {
        if (!line.startsWith(QStringLiteral("  ...")))
            std::printf("%8.3f  %s\n", static_cast<double>(since.nsecsElapsed()) / 1e9, line.toLocal8Bit().constData());
    };
    // The whole task has to run before the pieces: they read ped_maker/ped.first and write into
    // result folders that nothing in main creates.
    run_ped_r(base, log);
    ped_pipeline_main(base, log);
    const double task_seconds = static_cast<double>(total.nsecsElapsed()) / 1e9;
    // CPU time and peak are read here, before the pieces start, so they belong to the whole task.
    std::printf("\nTask 1 total: %.2f s wall, %.2f s CPU (all threads), peak memory %.0f MiB\n\nPieces (in memory, same data):\n",
                task_seconds, cpu_seconds(), peak_mib());

    // The pieces write below the results folder of BASE_DIR itself, not to a scratch place.
    const QString results = base + QStringLiteral("/ped_maker/results");
    // Each result feeds later steps: recs gives st and lines, st gives rc, and rc gives f and c.
    // The IDs stay in recs, so the writers that print them take recs.ids as well.
    const PedRecords recs = timed("read ped.first", [&] { return read_pedigree(base + QStringLiteral("/ped_maker/ped.first")); });
    const StackResult st = timed("stack", [&] { return stack_pedigree(recs); });
    const StackedLines lines = timed("stacked lines", [&] { return build_stk_lines(recs); });
    timed("write ped.stk", [&] { write_stk(results + QStringLiteral("/stack/ped.stk"), st, lines, recs.ids); });
    timed("write stack22.cod", [&] { write_stack22(results + QStringLiteral("/stack/stack22.cod"), st, recs.ids); });
    const Recoded rc = timed("recode", [&] { return recode_pedigree(st); });
    timed("write ped.rcd", [&] { write_rcd(results + QStringLiteral("/recode/ped.rcd"), rc, st, lines, recs.ids); });
    // The empty log keeps messages of the calculation from mixing with the timing lines.
    const InbreedingResult f = timed("inbreeding", [&] { return compute_inbreeding(rc.n(), rc.sire, rc.dam, 10000, [](const QString &) {}); });
    const Completeness c = timed("completeness", [&] { return compute_pedigree_completeness(rc.n(), rc.sire, rc.dam, 3); });
    // This step starts from the folder and not from data in memory, so its time includes reading
    // the file.
    const BreedMap breeds = timed("breed map (pedi.csv)", [&] { return _read_breed_map(base); });
    const LineageResult lin = timed("trace lines", [&] { return trace_lineage(st, recs.ids, breeds); });
    timed("write ped.icoef", [&] { write_icoef(results + QStringLiteral("/icoef/ped.icoef"), rc, recs.ids, f, c); });
    timed("write ped.final", [&] { write_ped_final(results + QStringLiteral("/pedigree/ped.final"), rc); });
    timed("write inbreeding.txt", [&] { write_inbreeding(results + QStringLiteral("/icoef/inbreeding.txt"), rc, recs.ids, f); });
    timed("write ped.lineage", [&] { write_lineage(results + QStringLiteral("/pedigree/ped.lineage"), st, rc, recs.ids, lin); });
    // The peak covers the process since its start, so it cannot be lower than the one printed for
    // the task.
    std::printf("\nanimals %d, inbred %lld, peak memory %.0f MiB\n", rc.n(), f.inbred, peak_mib());
    return 0;
}
