#pragma once
#include <QStringList>

namespace quellin {

// `quellin-cli simulate ...`: `args` are the words after "simulate". Returns the exit status.
int run_simulate_command(const QStringList &args);

} // namespace quellin
