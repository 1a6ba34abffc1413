#include "core/atomic_file.h"

#include <QDir>
#include <QFileInfo>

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
    if (file_.write(buffer_) != buffer_.size())
        fail(file_.fileName(), file_.errorString());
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
        if (file_.write(data, size) != size)
            fail(file_.fileName(), file_.errorString());
        wrote(size);
        return;
    }
    buffer_.append(data, static_cast<int>(size));
}

void AtomicWriter::sync()
{
    flush_buffer();
    if (!file_.flush())
        fail(file_.fileName(), file_.errorString());
#ifdef __linux__
    ::fdatasync(file_.handle()); // only an early start: commit() still syncs and checks
#endif
}

void AtomicWriter::commit()
{
    flush_buffer();
    if (!file_.commit())
        fail(file_.fileName(), file_.errorString());
}

void save_file_atomic(const QString &path, const QByteArray &bytes)
{
    AtomicWriter w(path);
    w.write(bytes);
    w.commit();
}

} // namespace quellin
