// Test helper: holds a herd folder's run lock from a process of its own.
// run_lock_holder DIR WHAT: prints "held" once the lock is taken (or the "ERROR: " line and
// exits 1), then keeps it until its standard input closes.
#include "core/run_lock.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return 2;
    const auto print = [](const QString &line) {
        std::fputs(line.toUtf8().constData(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    };
    const std::optional<quellin::RunLock> lock =
        quellin::lock_herd_folder(QString::fromLocal8Bit(argv[1]), QString::fromUtf8(argv[2]), print);
    if (!lock)
        return 1;
    print(QStringLiteral("held"));
    while (std::fgetc(stdin) != EOF) {
    }
    return 0;
}
