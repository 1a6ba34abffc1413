#pragma once
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>

class QIODevice;

namespace quellin {

// Caps that keep a hostile or broken archive from exhausting memory.
struct ZipLimits {
    int max_entries = 10000;
    qint64 max_entry_bytes = qint64(512) << 20; // declared uncompressed size of one entry
    qint64 max_total_bytes = qint64(1) << 30;   // sum over all entries
};

// Read-only zip archive over a file or bytes in memory. The constructor checks the
// central directory against the limits; every failure throws FileError whose text starts
// with `display_name`.
class ZipArchive {
public:
    ZipArchive(const QString &path, const ZipLimits &limits = {});
    ZipArchive(const QByteArray &bytes, const QString &display_name, const ZipLimits &limits = {});
    ~ZipArchive();
    ZipArchive(const ZipArchive &) = delete;
    ZipArchive &operator=(const ZipArchive &) = delete;

    const QString &display_name() const { return name_; }
    QStringList entry_names() const { return order_; }
    // Exact name first, then a case-insensitive match; empty when absent.
    QString find(const QString &entry) const;
    bool contains(const QString &entry) const { return !find(entry).isEmpty(); }
    // The whole uncompressed entry; throws when absent, encrypted or damaged.
    QByteArray read(const QString &entry) const;

    [[noreturn]] void fail(const QString &problem) const;

private:
    void _open();

    struct Entry {
        quint64 pos_in_central_dir = 0;
        quint64 num_of_file = 0;
        qint64 size = 0;
    };
    // Closes the minizip handle; held by unique_ptr so a constructor that fails after
    // opening the archive still closes it.
    struct UnzClose {
        void operator()(void *unz) const;
    };

    QString name_;
    ZipLimits limits_;
    std::unique_ptr<QIODevice> device_; // declared before unz_: outlives it
    std::unique_ptr<void, UnzClose> unz_;
    QHash<QString, Entry> entries_;
    QStringList order_;
};

} // namespace quellin
