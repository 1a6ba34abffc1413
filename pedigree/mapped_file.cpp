/*
 * Presents a file's contents as one view, backed either by a mapping or by copy_, so the view is
 * valid only while the object lives.
 */
#include "pedigree/mapped_file.h"

#include "core/atomic_file.h"

#include <QDir>

namespace quellin {

MappedFile::MappedFile(const QString &path) : file_(path)
{
    if (!file_.open(QIODevice::ReadOnly))
        throw FileError(QStringLiteral("cannot read %1: %2").arg(QDir::toNativeSeparators(path), file_.errorString()).toStdString());
    const qint64 size = file_.size();
    if (size > 0) {
        if (uchar *map = file_.map(0, size)) {
            bytes_ = std::string_view(reinterpret_cast<const char *>(map), static_cast<std::size_t>(size));
            return;
        }
    }
    // Reached for an empty file or when mapping fails. readAll returns only bytes, so a failed
    // read has to be detected through error().
    copy_ = file_.readAll();
    if (file_.error() != QFileDevice::NoError)
        throw FileError(QStringLiteral("cannot read %1: %2").arg(QDir::toNativeSeparators(path), file_.errorString()).toStdString());
    bytes_ = std::string_view(copy_.constData(), static_cast<std::size_t>(copy_.size()));
}

} // namespace quellin
