/*
 * Finds the working folder by climbing from the program's folder until one holds `wombat`, with a
 * configured folder as the fallback.
 */
#include "core/base_path.h"

#include <QDir>
#include <QFileInfo>

namespace quellin {

QString find_base_path(const QString &exe_dir)
{
    QString current = QDir(exe_dir).absolutePath();
    for (int step = 0; step < 5; ++step) {
        if (QFileInfo(QDir(current).filePath(QStringLiteral("wombat"))).isDir())
            break;
        const QString parent = QFileInfo(current).absolutePath();
        // The root is its own parent, so the climb ends here.
        if (parent == current)
            break;
        current = parent;
    }
    return current;
}

QString default_base_path(const QString &exe_dir, const QString &configured)
{
    const QString found = find_base_path(exe_dir);
    // The search also returns a folder it never tested, hence this second look.
    if (QFileInfo(QDir(found).filePath(QStringLiteral("wombat"))).isDir() || configured.isEmpty())
        return found;
    return QDir(configured).absolutePath();
}

} // namespace quellin
