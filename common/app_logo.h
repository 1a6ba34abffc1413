#pragma once
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace quellin {

// The logo and window icon. A "Corvel.png" in `base_path` replaces the built-in Quellin
// logo, which ships inside the program and never depends on the working folder.
QPixmap app_logo(const QString &base_path);
QIcon app_icon(const QString &base_path);

} // namespace quellin
