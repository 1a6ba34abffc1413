// Writes the selection report for a working folder without opening it, for the browser test.
#include "evaluation/selection_report.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_report_page BASE_PATH\n");
        return 2;
    }
    const auto path = quellin::generate_selection_html(
        QString::fromLocal8Bit(argv[1]), [](const QString &line) { std::printf("%s\n", line.toUtf8().constData()); },
        quellin::PageOpener{});
    return path ? 0 : 1;
}
