#pragma once
#include <QString>

namespace quellin {

// The working folder: the first of `exe_dir` and its next four ancestors that holds a
// `wombat` sub-folder. When none does, the search stops on the fifth ancestor (or on
// the file-system root if that comes first), which is then used although untested.
QString find_base_path(const QString &exe_dir);

} // namespace quellin
