// Solution merge benchmark: times run_sol_merge_data (task 5, first stage) on a simulated
// herd. Missing pieces are made first: the herd (simulate_herd), the pedigree files
// (task 1) and RnSoln_animal.dat in the three run folders, with made-up solutions for
// every animal of ped.icoef, as the solver writes them for the whole pedigree.
//   sol_merge HERD_DIR [SOWS GENERATIONS] [REPEATS]
#include "core/atomic_file.h"
#include "evaluation/sol_merge.h"
#include "pedigree/ped_pipeline.h"
#include "simulation/simulate_herd.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

using namespace quellin;

namespace {

// The first and the fifth value of a line of ped.icoef.
struct IcoefAnimal {
    long number;
    double f;
};

std::vector<IcoefAnimal> read_icoef_numbers(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(path.toStdString() + ": cannot open");
    std::vector<IcoefAnimal> out;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        long number = 0, sire = 0, dam = 0;
        double inv_d = 0, f = 0;
        // sscanf returns how many values it converted, so a heading or a short line gives fewer
        // than 5 and is skipped. The line "12 3 4 0.5 0.125" yields number 12 and f 0.125; the
        // three values between are parsed only to reach f.
        if (std::sscanf(line.constData(), "%ld %ld %ld %lf %lf", &number, &sire, &dam, &inv_d, &f) == 5)
            out.push_back({number, f});
    }
    return out;
}

// Writes one row per animal and trait, with traits counted from 1 and the rows of an animal kept
// together. The generator starts from `seed`, so equal arguments give the same solutions again.
void write_solutions(const QString &path, const std::vector<IcoefAnimal> &animals, int traits, unsigned seed)
{
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> bv(0.0, 1.0);
    AtomicWriter out(path);
    out.write(std::string_view(" Run   Animal  Trait      Solution   Inb_coeff\n"));
    char buf[128];
    for (const auto &a : animals)
        for (int t = 1; t <= traits; ++t) {
            // The field widths, blanks and newline add up to 50 characters, which leaves room in
            // the buffer for wider numbers. n is the length without the terminating zero, so that
            // byte stays out of the file.
            const int n = std::snprintf(buf, sizeof buf, "%4d %10ld %4d %16.8f %11.7f\n", 1, a.number, t, bv(rng), a.f);
            out.write(buf, n);
        }
    // Committed only after the last row, because prepare takes an existing solutions file as
    // finished.
    out.commit();
}

// Each stage is skipped when its file exists, and the order matters: the pedigree run needs the
// herd, and the solutions need the animals of ped.icoef. With pedi.csv already present, `sows` and
// `generations` have no effect.
void prepare(const QString &herd, int sows, int generations)
{
    const QDir base(herd);
    if (!QFileInfo::exists(base.filePath(QStringLiteral("pedi.csv")))) {
        SimulationOptions options;
        options.sows = sows;
        options.generations = generations;
        // The fixed seed makes runs with the same sizes start from the same herd settings.
        options.seed = 7;
        std::printf("simulating %d sows, %d generations...\n", sows, generations);
        simulate_herd(herd, options, [](const QString &) {});
    }
    const QString icoef = base.filePath(QStringLiteral("ped_maker/results/icoef/ped.icoef"));
    if (!QFileInfo::exists(icoef)) {
        std::printf("running the pedigree pipeline...\n");
        const LogFn quiet = [](const QString &) {};
        run_ped_r(herd, quiet);
        ped_pipeline_main(herd, quiet);
    }
    // This one file decides for all three folders; removing it makes all three be written again.
    const QString growth_sol = base.filePath(QStringLiteral("wombat/wombat_p/RnSoln_animal.dat"));
    if (!QFileInfo::exists(growth_sol)) {
        const auto animals = read_icoef_numbers(icoef);
        std::printf("writing solutions for %zu animals...\n", animals.size());
        // With three traits, wombat_p gets three rows per animal, the other two folders one each.
        const struct {
            const char *folder;
            int traits;
        } runs[] = {{"wombat_p", 3}, {"wombat_r_rep", 1}, {"wombat_std_rep", 1}};
        // Counts up per folder, so the seeds are 1, 2 and 3 and the folders do not get the same
        // random values.
        unsigned seed = 1;
        for (const auto &run : runs) {
            const QString folder = base.filePath(QStringLiteral("wombat/") + QLatin1String(run.folder));
            QDir().mkpath(folder);
            write_solutions(folder + QStringLiteral("/RnSoln_animal.dat"), animals, run.traits, seed++);
        }
    }
}

// Counts newline bytes in blocks of 64 KiB; -1 stands for a file that cannot be opened.
long long lines_of(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    long long n = 0;
    char buf[1 << 16];
    qint64 got;
    while ((got = file.read(buf, sizeof buf)) > 0)
        for (qint64 i = 0; i < got; ++i)
            n += buf[i] == '\n';
    return n;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: sol_merge HERD_DIR [SOWS GENERATIONS] [REPEATS]\n");
        return 2;
    }
    const QString herd = QString::fromLocal8Bit(argv[1]);
    // Sows and generations count only as a pair: with just one of them given, both defaults stay.
    // Repeats is the fourth argument and so needs the pair before it.
    const int sows = argc > 3 ? std::atoi(argv[2]) : 9200;
    const int generations = argc > 3 ? std::atoi(argv[3]) : 16;
    const int repeats = argc > 4 ? std::atoi(argv[4]) : 3;
    try {
        // Runs before the clock starts, so making missing files does not enter the measured times.
        prepare(herd, sows, generations);
        const QDir base(herd);
        for (const char *file : {"pedi.csv", "growth.csv", "farrow.csv", "wombat/wombat_p/RnSoln_animal.dat",
                                 "wombat/wombat_r_rep/RnSoln_animal.dat"})
            std::printf("%-38s %12lld lines\n", file, lines_of(base.filePath(QLatin1String(file))));
        QStringList last_log;
        for (int i = 0; i < repeats; ++i) {
            // Cleared for each repeat, so the lines printed at the end are those of the last run
            // only.
            last_log.clear();
            QElapsedTimer clock;
            clock.start();
            // Each line with the seconds since the start, to see where the time goes.
            run_sol_merge_data(herd, [&](const QString &line) {
                // Lines are collected and not printed, which keeps console output out of the
                // measured time. The text is inserted last, so a "%1" inside it is not taken for a
                // placeholder.
                last_log << QStringLiteral("%1  %2").arg(static_cast<double>(clock.nsecsElapsed()) / 1e9, 6, 'f', 2).arg(line);
            });
            std::printf("run %d: %.2f s\n", i + 1, static_cast<double>(clock.nsecsElapsed()) / 1e9);
        }
        for (const QString &line : last_log)
            std::printf("  | %s\n", line.toUtf8().constData());
        std::printf("%-38s %12lld lines\n", "result/selection_list.dat",
                    lines_of(base.filePath(QStringLiteral("result/selection_list.dat"))));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "failed: %s\n", e.what());
        return 1;
    }
    return 0;
}
