#include "cli/cli_main.h"

#include <QCoreApplication>
#include <QStringList>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Quellin"));
    QCoreApplication::setApplicationName(QStringLiteral("Quellin"));
    return quellin::run_cli(QCoreApplication::arguments().mid(1));
}
