/*
 * Owns the bytes that text cells refer to, either as a string that grows or as a fixed block
 * filled from memory or a file. The base class exposes only data_ and size_, so each arena must
 * keep those two in step with its own storage.
 */
#include "core/text_arena.h"

#include "core/atomic_file.h"
#include "core/big_allocator.h"
#include "parallel/run_threads.h"
#include "parallel/thread_count.h"

#include <QFile>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

namespace quellin {

void StringArena::reserve(std::size_t bytes)
{
    // Reserving may move the buffer, so data_ is fetched again; append does the same.
    text_.reserve(bytes);
    data_ = text_.data();
}

// Callers should hold on to the returned offset, not a pointer, since a later append can relocate
// the text. Appending "ab" and then "cde" to an empty arena returns 0 and 2.
std::size_t StringArena::append(std::string_view text)
{
    const std::size_t at = text_.size();
    text_.append(text);
    data_ = text_.data();
    size_ = text_.size();
    return at;
}

ByteArena::ByteArena(std::size_t size)
    : capacity_(std::max<std::size_t>(size, 1))
{
    data_ = static_cast<char *>(big_allocate(capacity_));
    size_ = size;
}

ByteArena::~ByteArena()
{
    // Freed with capacity_, the amount allocated, because truncate may have lowered size_.
    big_deallocate(data_, capacity_);
}

std::shared_ptr<ByteArena> ByteArena::from_bytes(std::string_view bytes)
{
    auto arena = std::make_shared<ByteArena>(bytes.size());
    if (!bytes.empty())
        std::memcpy(arena->data_, bytes.data(), bytes.size());
    return arena;
}

void ByteArena::truncate(std::size_t size)
{
    // Can only shrink; a larger value leaves size_ as it is.
    size_ = std::min(size, size_);
}

std::shared_ptr<ByteArena> ByteArena::read_file(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(path.toStdString() + ": " + file.errorString().toStdString());
    const qint64 size = file.size();
    // Without a usable size up front, as with a pipe, the block can't be allocated in advance, so
    // the data is read whole and copied.
    if (file.isSequential() || size <= 0) {
        const QByteArray all = file.readAll();
        return from_bytes(std::string_view(all.constData(), static_cast<std::size_t>(all.size())));
    }
    auto arena = std::make_shared<ByteArena>(static_cast<std::size_t>(size));
    // Touch the fresh memory from several threads: first-touch faults are the slow part
    // of reading a large file, and they run in parallel.
    const std::size_t bytes = static_cast<std::size_t>(size);
    const unsigned threads = bytes >= (std::size_t{64} << 20) ? static_cast<unsigned>(parallel::thread_count()) : 1u;
    if (threads > 1) {
        parallel::run_threads(threads, [&](std::size_t i) {
            // Neighbouring pieces share their boundary, so the block is covered without gaps or
            // overlap: 10 bytes over 3 threads split as 0-3, 3-6 and 6-10.
            const std::size_t a = bytes * i / threads, b = bytes * (i + 1) / threads;
            std::memset(arena->data_ + a, 0, b - a);
        });
    }
    qint64 got = 0;
    // A read may deliver less than asked, so it repeats until the measured size is reached. If the
    // file ends early, the loop stops and truncate cuts off the unfilled tail.
    while (got < size) {
        const qint64 n = file.read(arena->data_ + got, size - got);
        if (n < 0)
            throw FileError(path.toStdString() + ": " + file.errorString().toStdString());
        if (n == 0)
            break;
        got += n;
    }
    arena->truncate(static_cast<std::size_t>(got));
    return arena;
}

} // namespace quellin
