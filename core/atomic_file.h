#pragma once
#include <QByteArray>
#include <QSaveFile>
#include <QString>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quellin {

// Length of the well-formed UTF-8 sequence of a printable character at text[i], 0 when
// the bytes there are not one (C1 control characters count as not printable).
inline std::size_t printable_utf8_length(std::string_view text, std::size_t i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
    const unsigned char c = byte(0);
    const std::size_t n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (n == 0 || i + n > text.size())
        return 0;
    for (std::size_t k = 1; k < n; ++k)
        if ((byte(k) & 0xC0) != 0x80)
            return 0;
    const unsigned char second = byte(1);
    if ((c == 0xC2 && second < 0xA0) || (c == 0xE0 && second < 0xA0) || (c == 0xED && second >= 0xA0)
        || (c == 0xF0 && second < 0x90) || (c == 0xF4 && second >= 0x90))
        return 0;
    return n;
}

// The text with every byte that cannot be shown as it is (control characters, NUL among
// them, and bytes that are not UTF-8) written as \xNN, so that a message built from
// outside data reaches the user whole and on one line.
inline std::string printable_bytes(std::string_view text)
{
    static const char HEX[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        const std::size_t n = c >= 0x80 ? printable_utf8_length(text, i) : 0;
        if (n > 0) {
            out.append(text.substr(i, n));
            i += n;
            continue;
        }
        out += "\\x";
        out += HEX[c >> 4];
        out += HEX[c & 15];
        ++i;
    }
    return out;
}


// Thrown by readers and writers of outside files; what() is the exact message text, with
// the bytes it cannot show escaped.
class FileError : public std::runtime_error {
public:
    explicit FileError(std::string_view what) : std::runtime_error(printable_bytes(what)) {}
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
