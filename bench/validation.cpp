// Times task 0's checks (no diagnosis) on a working folder:
//   validation HERD_DIR [--repeat N]
#include "evaluation/data_validation.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: validation HERD_DIR [--repeat N]\n");
        return 2;
    }
    // Three runs unless --repeat directly follows the folder. Text that is not a number converts
    // to 0, and then no run is made.
    const int repeat = args.size() >= 4 && args[2] == QLatin1String("--repeat") ? args[3].toInt() : 3;
    int lines = 0;
    for (int i = 0; i < repeat; ++i) {
        // Reset for each run, so the count printed is that of one run and not a running total.
        lines = 0;
        QElapsedTimer timer;
        timer.start();
        const bool trace = qEnvironmentVariableIsSet("VALIDATION_TRACE");
        // Called with each line the checks report. With VALIDATION_TRACE set it prints the seconds
        // so far and the first 70 characters; that printing falls inside the measured time, so
        // compare only runs made without it.
        const auto result = quellin::run_data_validation(args[1], std::nullopt, [&](const QString &line) {
            ++lines;
            if (trace)
                std::printf("%8.3f %s\n", static_cast<double>(timer.nsecsElapsed()) / 1e9, qPrintable(line.left(70)));
        });
        std::printf("  run %d: %.2f s (%d lines; %lld critical, %lld warnings, %lld ok)\n", i + 1,
                    static_cast<double>(timer.nsecsElapsed()) / 1e9, lines,
                    static_cast<long long>(result.critical.size()), static_cast<long long>(result.warning.size()),
                    static_cast<long long>(result.ok.size()));
    }
    return 0;
}
