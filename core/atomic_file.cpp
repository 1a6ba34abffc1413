#include "core/atomic_file.h"

#include <QDir>
#include <QFileInfo>

#ifdef Q_OS_LINUX
#include <unistd.h>
#endif

namespace quellin {

namespace {
constexpr qint64 BUFFER_LIMIT = 1 << 20;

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
    buffer_.clear();
}

void AtomicWriter::write(const char *data, qint64 size)
{
    if (buffer_.size() + size > BUFFER_LIMIT)
        flush_buffer();
    if (size > BUFFER_LIMIT) {
        if (file_.write(data, size) != size)
            fail(file_.fileName(), file_.errorString());
        return;
    }
    buffer_.append(data, static_cast<int>(size));
}

void AtomicWriter::sync()
{
    flush_buffer();
    if (!file_.flush())
        fail(file_.fileName(), file_.errorString());
#ifdef Q_OS_LINUX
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
