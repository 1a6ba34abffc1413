#pragma once
#include <QByteArray>
#include <QSaveFile>
#include <QString>
#include <stdexcept>

namespace quellin {

// Thrown by readers and writers of outside files; what() is the exact message text.
class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Replaces `path` with `bytes` in one step: a failure or a kill leaves the old file as it was.
// Throws FileError carrying the platform's message.
void save_file_atomic(const QString &path, const QByteArray &bytes);

// Streaming form for large outputs: write(), then commit(). Destroying it without commit()
// discards everything written and leaves any earlier file untouched.
class AtomicWriter {
public:
    explicit AtomicWriter(const QString &path);
    AtomicWriter(const AtomicWriter &) = delete;
    AtomicWriter &operator=(const AtomicWriter &) = delete;

    void write(const char *data, qint64 size);
    void write(const QByteArray &bytes) { write(bytes.constData(), bytes.size()); }
    void write(std::string_view text) { write(text.data(), static_cast<qint64>(text.size())); }
    // Hands everything written so far to the disk now, so that a commit() in a fixed order
    // after several files were written side by side is only a rename, not a wait for each.
    void sync();
    void commit();

private:
    void flush_buffer();
    void wrote(qint64 bytes);
    QSaveFile file_;
    QByteArray buffer_;
    qint64 written_ = 0, written_back_ = 0;
};

} // namespace quellin
