/*
 * Starts the command-line program: sets Qt's application names, then passes the words after the
 * program name to run_cli for the exit status.
 */
#include "cli/cli_main.h"
#include "parallel/huge_pages.h"

#include <QCoreApplication>
#include <QStringList>

int main(int argc, char **argv)
{
    quellin::parallel::use_huge_pages(argv);
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Quellin"));
    QCoreApplication::setApplicationName(QStringLiteral("Quellin"));
    return quellin::run_cli(QCoreApplication::arguments().mid(1));
}
