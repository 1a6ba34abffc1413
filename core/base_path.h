#pragma once
#include <QString>

namespace quellin {

// The working folder: the first of `exe_dir` and its next four ancestors that holds a
// `wombat` sub-folder. When none does, the search stops on the fifth ancestor (or on
// the file-system root if that comes first), which is then used although untested.
QString find_base_path(const QString &exe_dir);

// The working folder when the command line names none: the search above when it finds a
// `wombat` folder; otherwise `configured` (the working-folder setting) when set, since an
// installed program's folder (/usr/bin) lies in no herd and the search would end on the
// file-system root; otherwise where the search ended.
QString default_base_path(const QString &exe_dir, const QString &configured);

} // namespace quellin
