/*
 * Adapts minizip to Qt devices and serves whole zip entries from a file or from bytes in memory.
 * Both constructors store a QIODevice in device_ and call _open(), which gives minizip a table of
 * callbacks over that device and walks the central directory, checking the limits and recording
 * each entry's position in entries_ and its name in order_. read() then resolves a name through
 * find(), jumps to the recorded position and inflates the entry. Problems leave through fail(),
 * which puts name_ in front of the text, so name_ must be set before anything can fail.
 */
#include "core/zip_archive.h"

#include "core/atomic_file.h"

#include <QBuffer>
#include <QFile>
#include <minizip/unzip.h>

#include <limits>
#include <vector>

namespace quellin {

namespace {

// minizip reads through these callbacks, so files and memory share one path and file
// names never pass through the C library's narrow-character fopen.
voidpf ZCALLBACK io_open(voidpf, const void *device, int) { return const_cast<void *>(device); }

uLong ZCALLBACK io_read(voidpf, voidpf stream, void *buf, uLong size)
{
    // QIODevice reports an error as -1; cast to the unsigned uLong that would look like a huge
    // count, so it becomes 0 bytes read.
    const qint64 n = static_cast<QIODevice *>(stream)->read(static_cast<char *>(buf), static_cast<qint64>(size));
    return n < 0 ? 0 : static_cast<uLong>(n);
}

uLong ZCALLBACK io_write(voidpf, voidpf, const void *, uLong) { return 0; }

ZPOS64_T ZCALLBACK io_tell(voidpf, voidpf stream)
{
    return static_cast<ZPOS64_T>(static_cast<QIODevice *>(stream)->pos());
}

// An offset too large for qint64 turns negative in the cast and is refused with the other
// out-of-range targets. The end itself is allowed: on a 100-byte device, SEEK_END with offset 0
// gives 100 and passes, while 101 returns -1.
long ZCALLBACK io_seek(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    auto *dev = static_cast<QIODevice *>(stream);
    qint64 target = static_cast<qint64>(offset);
    if (origin == ZLIB_FILEFUNC_SEEK_CUR)
        target += dev->pos();
    else if (origin == ZLIB_FILEFUNC_SEEK_END)
        target += dev->size();
    if (target < 0 || target > dev->size())
        return -1;
    return dev->seek(target) ? 0 : -1;
}

// The device belongs to device_, so minizip's close must leave it alone.
int ZCALLBACK io_close(voidpf, voidpf) { return 0; }
int ZCALLBACK io_error(voidpf, voidpf) { return 0; }

QString mib(qint64 bytes) { return QString::number(static_cast<double>(bytes) / (1 << 20), 'f', 1) + QStringLiteral(" MiB"); }

} // namespace

ZipArchive::ZipArchive(const QString &path, const ZipLimits &limits)
    : name_(path), limits_(limits)
{
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly))
        fail(QStringLiteral("cannot open the file: %1").arg(file->errorString()));
    // _open() hands minizip the raw pointer, so the device must already sit in its owning member.
    device_ = std::move(file);
    _open();
}

ZipArchive::ZipArchive(const QByteArray &bytes, const QString &display_name, const ZipLimits &limits)
    : name_(display_name), limits_(limits)
{
    auto buffer = std::make_unique<QBuffer>();
    // The data has to be set before open(), since QBuffer refuses setData() while it is open.
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    device_ = std::move(buffer);
    _open();
}

void ZipArchive::UnzClose::operator()(void *unz) const { unzClose(static_cast<unzFile>(unz)); }

// Defined here because destroying device_ needs the complete QIODevice type, which the header only
// forward-declares.
ZipArchive::~ZipArchive() = default;

void ZipArchive::fail(const QString &problem) const
{
    throw FileError((name_ + QStringLiteral(": ") + problem).toStdString());
}

void ZipArchive::_open()
{
    zlib_filefunc64_def io{};
    io.zopen64_file = io_open;
    io.zread_file = io_read;
    io.zwrite_file = io_write;
    io.ztell64_file = io_tell;
    io.zseek64_file = io_seek;
    io.zclose_file = io_close;
    io.zerror_file = io_error;
    // The device pointer travels as minizip's "path" argument; io_open returns it unchanged, and
    // it comes back as the stream in the other callbacks.
    unz_.reset(unzOpen2_64(device_.get(), &io));
    if (!unz_)
        fail(QStringLiteral("not a valid workbook (the zip archive is damaged or the file is of another kind)"));
    auto *uf = static_cast<unzFile>(unz_.get());

    unz_global_info64 info{};
    if (unzGetGlobalInfo64(uf, &info) != UNZ_OK)
        fail(QStringLiteral("the zip directory cannot be read"));
    // Checked against the announced count first, so an oversized directory is refused before it is
    // walked.
    if (info.number_entry > static_cast<ZPOS64_T>(limits_.max_entries))
        fail(QStringLiteral("the archive holds %1 entries, more than the limit of %2")
                 .arg(info.number_entry).arg(limits_.max_entries));

    qint64 total = 0;
    // A zip name length is a 16-bit field, at most 65535 bytes, so no name is cut short.
    std::vector<char> name_buf(65536);
    for (int rc = unzGoToFirstFile(uf); rc == UNZ_OK; rc = unzGoToNextFile(uf)) {
        unz_file_info64 fi{};
        if (unzGetCurrentFileInfo64(uf, &fi, name_buf.data(), static_cast<uLong>(name_buf.size()), nullptr, 0, nullptr, 0) != UNZ_OK)
            fail(QStringLiteral("the zip directory is damaged"));
        const QString entry = QString::fromUtf8(name_buf.data(), static_cast<int>(fi.size_filename));
        // Compared as unsigned, so a huge declared size cannot turn negative and slip under the
        // limit. Passing this check also keeps the sum below from overflowing. With the default
        // limits, three entries of 400 MiB each pass here, but the third brings the total to 1200
        // MiB, above 1024.
        if (fi.uncompressed_size > static_cast<ZPOS64_T>(limits_.max_entry_bytes))
            fail(QStringLiteral("entry %1 declares %2 uncompressed, above the limit of %3")
                     .arg(entry, mib(static_cast<qint64>(std::min<ZPOS64_T>(fi.uncompressed_size, ZPOS64_T(1) << 62))),
                          mib(limits_.max_entry_bytes)));
        total += static_cast<qint64>(fi.uncompressed_size);
        if (total > limits_.max_total_bytes)
            fail(QStringLiteral("the entries declare more than %1 uncompressed in total").arg(mib(limits_.max_total_bytes)));
        unz64_file_pos pos{};
        unzGetFilePos64(uf, &pos);
        // A repeated name replaces the earlier position, so the last one is read, while order_
        // lists both and the count check after the loop still holds.
        entries_.insert(entry, Entry{pos.pos_in_zip_directory, pos.num_of_file, static_cast<qint64>(fi.uncompressed_size)});
        order_ << entry;
        if (order_.size() > limits_.max_entries)
            fail(QStringLiteral("the archive holds more than %1 entries").arg(limits_.max_entries));
    }
    // The loop stops on an error just as it does at the end of the list; only the count tells them
    // apart.
    if (static_cast<ZPOS64_T>(order_.size()) != info.number_entry)
        fail(QStringLiteral("the zip directory is damaged (%1 of %2 entries readable)").arg(order_.size()).arg(info.number_entry));
}

QString ZipArchive::find(const QString &entry) const
{
    if (entries_.contains(entry))
        return entry;
    // The first match in directory order wins, and its stored spelling is returned because
    // entries_ is keyed by that.
    for (const QString &n : order_)
        if (n.compare(entry, Qt::CaseInsensitive) == 0)
            return n;
    return QString();
}

// Although const, this moves the current-file state of the shared minizip handle, so calls on one
// archive must not overlap.
QByteArray ZipArchive::read(const QString &entry) const
{
    const QString real = find(entry);
    if (real.isEmpty())
        fail(QStringLiteral("the part %1 is missing").arg(entry));
    const Entry &e = entries_[real];
    // The size is cast to int for QByteArray below. The default entry limit is far lower, so this
    // matters when a caller raises it.
    if (e.size > std::numeric_limits<int>::max() - 64)
        fail(QStringLiteral("the part %1 is too large to read").arg(real));
    auto *uf = static_cast<unzFile>(unz_.get());
    unz64_file_pos pos{e.pos_in_central_dir, e.num_of_file};
    if (unzGoToFilePos64(uf, &pos) != UNZ_OK || unzOpenCurrentFile(uf) != UNZ_OK)
        fail(QStringLiteral("the part %1 cannot be opened (damaged or encrypted)").arg(real));
    // minizip never inflates past the declared size, which the constructor has capped;
    // the CRC check at close catches an entry whose declaration lies.
    QByteArray data(static_cast<int>(e.size), Qt::Uninitialized);
    qint64 done = 0;
    // Reads at most 1 MiB per call: 2.5 MiB takes three calls. End of data and errors both break
    // out and are judged after the close. An empty entry skips the loop and returns an empty
    // array.
    while (done < e.size) {
        const int n = unzReadCurrentFile(uf, data.data() + done, static_cast<unsigned>(std::min<qint64>(e.size - done, 1 << 20)));
        if (n <= 0)
            break;
        done += n;
    }
    // Closed before any failure is thrown, so the handle is ready for the next read().
    const int close_rc = unzCloseCurrentFile(uf);
    if (done != e.size || close_rc != UNZ_OK)
        fail(QStringLiteral("the part %1 is damaged (%2)")
                 .arg(real, close_rc == UNZ_CRCERROR ? QStringLiteral("checksum mismatch") : QStringLiteral("truncated or corrupt data")));
    return data;
}

} // namespace quellin
