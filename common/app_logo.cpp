/*
 * Supplies the logo and the window icon, each first from an image file in the given folder and
 * otherwise from the built-in resource. A file that exists but gives no image also falls back, so
 * callers need no check of their own.
 */
#include "common/app_logo.h"

#include <QDir>
#include <QFileInfo>

// Resources of a static library are registered by hand, outside any namespace.
static void register_logo_resource() { Q_INIT_RESOURCE(quellin_logo); }

namespace quellin {

namespace {

void ensure_resource()
{
    // The static's initializer runs once, at the first call, however often a logo is asked for.
    // Without it the ":/logo/" paths would not resolve.
    static const bool once = (register_logo_resource(), true);
    Q_UNUSED(once);
}

QString override_path(const QString &base_path)
{
    // An empty base must stop here, as QDir would take it for the working folder.
    if (base_path.isEmpty())
        return {};
    const QString path = QDir(base_path).filePath(QStringLiteral("Corvel.png"));
    return QFileInfo(path).isFile() ? path : QString();
}

} // namespace

QPixmap app_logo(const QString &base_path)
{
    if (const QString path = override_path(base_path); !path.isEmpty()) {
        const QPixmap own(path);
        if (!own.isNull())
            return own;
    }
    ensure_resource();
    return QPixmap(QStringLiteral(":/logo/quellin-256.png"));
}

QIcon app_icon(const QString &base_path)
{
    if (const QString path = override_path(base_path); !path.isEmpty()) {
        const QIcon own(path);
        // An icon made from a file name can be non-null without a readable image, so its sizes are
        // asked instead.
        if (!own.availableSizes().isEmpty())
            return own;
    }
    ensure_resource();
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/logo/quellin-%1.png").arg(size), QSize(size, size));
    return icon;
}

} // namespace quellin
