// Times the data preparations of tasks 2 to 4 on a working folder that already holds
// growth.csv, farrow.csv and ped_maker/results/recode/ped.rcd (bench/run_prep.sh makes one).
// Usage: prep_growth BASE [--repeat N] [--quiet]
#include "evaluation/farrow_prep.h"
#include "evaluation/growth_prep.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QString>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>

using namespace quellin;

namespace {

// KiB on Linux, divided down to MiB; the highest value since the process started.
long peak_rss_mib()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// Counts newline bytes, so a last line without one is not counted: "a\nb" gives 1. A file that
// cannot be opened gives -1, which tells it from an empty one.
long long line_count(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    long long lines = 0;
    char buffer[1 << 16];
    // read gives 0 at the end and a negative value on an error; both end the loop, and the count
    // so far is returned. Reading in blocks of 65536 bytes keeps memory small for large files.
    for (qint64 n; (n = f.read(buffer, sizeof buffer)) > 0;)
        for (qint64 i = 0; i < n; ++i)
            lines += buffer[i] == '\n';
    return lines;
}

// A plain function pointer lets the three preparations share this timing. The time includes
// printing the log lines unless `quiet` is set.
double run_once(const char *name, void (*entry)(const QString &, const LogFn &), const QString &base, bool quiet)
{
    // Each line with the seconds since the start, so the phases can be told apart.
    const auto start = std::chrono::steady_clock::now();
    const LogFn log = [quiet, start](const QString &line) {
        if (!quiet)
            std::printf("    %6.2f  %s\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                        line.toUtf8().constData());
    };
    entry(base, log);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("  %-12s %7.2f s\n", name, seconds);
    return seconds;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: prep_growth BASE [--repeat N] [--quiet]\n");
        return 2;
    }
    const QString base = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    int repeat = 1;
    bool quiet = false;
    for (int i = 2; i < argc; ++i) {
        // The increment consumes the value, so it is not read as an option. A last --repeat
        // without a value changes nothing.
        if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc)
            repeat = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--quiet") == 0)
            quiet = true;
    }
    // Input and output are relative to BASE and serve only to count lines; the entry function gets
    // just the folder.
    struct Entry {
        const char *name;
        void (*entry)(const QString &, const LogFn &);
        const char *input;
        const char *output;
    } entries[] = {
        {"growth", run_growth_r, "growth.csv", "wombat/wombat_p/data_p.final"},
        {"NBA", run_farrow_rep, "farrow.csv", "wombat/wombat_r_rep/data_r_rep.final"},
        {"piglet_std", run_std_rep, "farrow.csv", "wombat/wombat_std_rep/data_std_rep.final"},
    };
    // An exception from one preparation ends the whole run with exit code 1, so the later ones are
    // not started.
    try {
        for (const Entry &e : entries) {
            const QString input = QDir(base).filePath(QString::fromLatin1(e.input));
            std::printf("%s: %lld input lines (header included)\n", e.name, line_count(input));
            double best = 1e300;
            for (int r = 0; r < repeat; ++r) {
                // Only the first repeat prints its log. Later ones are free of that cost, and the
                // shortest time is kept.
                const double s = run_once(e.name, e.entry, base, quiet || r > 0);
                best = s < best ? s : best;
            }
            // Counted after the last repeat; -1 here means that the output file could not be
            // opened.
            std::printf("  best %.2f s, %lld data lines written\n", best,
                        line_count(QDir(base).filePath(QString::fromLatin1(e.output))));
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "failed: %s\n", e.what());
        return 1;
    }
    // One figure for all three preparations, set by the one that needed most.
    std::printf("peak resident memory: %ld MiB\n", peak_rss_mib());
    return 0;
}
