#include "core/atomic_file.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>

#ifdef __linux__
#include <fcntl.h>
#include <unistd.h>
#endif

namespace quellin {

namespace {
constexpr qint64 BUFFER_LIMIT = 1 << 20;
// Written bytes are handed to the disk in steps of this size while the file grows, so
// that the flush to disk at commit finds little left to do.
constexpr qint64 WRITEBACK_STEP = qint64{32} << 20;

[[noreturn]] void fail(const QString &path, const QString &what)
{
    throw FileError(QStringLiteral("cannot write %1: %2").arg(QDir::toNativeSeparators(path), what).toStdString());
}

// Why a write or flush of `file` failed. A write that stops partway (a full disk, a size
// limit) leaves Qt's device with "Unknown error"; the system's own reason is in `error`
// (errno, cleared just before the call).
QString device_error(const QSaveFile &file, int error)
{
    const QString what = file.errorString();
    if (error != 0 && (what.isEmpty() || what == QLatin1String("Unknown error")))
        return qt_error_string(error);
    return what;
}
} // namespace

AtomicWriter::AtomicWriter(const QString &path) : file_(path)
{
    if (!file_.open(QIODevice::WriteOnly))
        fail(path, file_.errorString());
    buffer_.reserve(BUFFER_LIMIT);
}

void AtomicWriter::flush_buffer()
{
    if (buffer_.isEmpty())
        return;
    errno = 0;
    if (file_.write(buffer_) != buffer_.size())
        fail(file_.fileName(), device_error(file_, errno));
    wrote(buffer_.size());
    buffer_.clear();
}

void AtomicWriter::wrote(qint64 bytes)
{
    written_ += bytes;
    if (written_ - written_back_ < WRITEBACK_STEP)
        return;
#ifdef __linux__
    // Only a hint: the flush at commit still waits for every byte.
    if (file_.flush())
        ::sync_file_range(file_.handle(), written_back_, written_ - written_back_, SYNC_FILE_RANGE_WRITE);
#endif
    written_back_ = written_;
}

void AtomicWriter::write(const char *data, qint64 size)
{
    if (buffer_.size() + size > BUFFER_LIMIT)
        flush_buffer();
    if (size > BUFFER_LIMIT) {
        errno = 0;
        if (file_.write(data, size) != size)
            fail(file_.fileName(), device_error(file_, errno));
        wrote(size);
        return;
    }
    buffer_.append(data, static_cast<int>(size));
}

void AtomicWriter::sync()
{
    flush_buffer();
    errno = 0;
    if (!file_.flush())
        fail(file_.fileName(), device_error(file_, errno));
#ifdef __linux__
    ::fdatasync(file_.handle()); // only an early start: commit() still syncs and checks
#endif
}

void AtomicWriter::commit()
{
    flush_buffer();
    // QSaveFile::commit() replaces the file even after its last flush failed halfway:
    // hand the bytes over first and stop there on a failure.
    errno = 0;
    if (!file_.flush())
        fail(file_.fileName(), device_error(file_, errno));
#ifdef __linux__
    // Some file systems report a lack of space only when the bytes go to the disk.
    if (::fdatasync(file_.handle()) != 0 && errno != EINVAL && errno != EROFS)
        fail(file_.fileName(), qt_error_string(errno));
#endif
    errno = 0;
    if (!file_.commit())
        fail(file_.fileName(), device_error(file_, errno));
}

void save_file_atomic(const QString &path, const QByteArray &bytes)
{
    AtomicWriter w(path);
    w.write(bytes);
    w.commit();
}

} // namespace quellin
