#pragma once
#include <QString>
#include <QStringList>

namespace quellin {

// `quellin-cli inbreeding ...`: the calculator without its window. `args` are the words
// after "inbreeding"; `base` is the working folder (sire lines, selection list).
// Returns the exit status.
int run_inbreeding_command(const QStringList &args, const QString &base);

} // namespace quellin
