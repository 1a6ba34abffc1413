#pragma once
#include <QString>
#include <QStringList>

namespace quellin {

QString cli_usage_text();

// The whole command line without the program name; returns the exit status.
// Needs a QCoreApplication.
int run_cli(const QStringList &args);

} // namespace quellin
