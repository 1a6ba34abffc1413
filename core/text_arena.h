#pragma once
#include <QString>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace quellin {

// Bytes that text cells point into. Columns share arenas: every column of a CSV file
// points into the file's bytes, and take()/filter() copies point into their source's.
class TextArena {
public:
    TextArena() = default;
    TextArena(const TextArena &) = delete;
    TextArena &operator=(const TextArena &) = delete;
    virtual ~TextArena() = default;

    const char *data() const { return data_; }
    std::size_t size() const { return size_; }

protected:
    char *data_ = nullptr;
    std::size_t size_ = 0;
};

// A growable arena holding one column's own texts.
class StringArena final : public TextArena {
public:
    void reserve(std::size_t bytes);
    // Appends and returns the offset of the first byte.
    std::size_t append(std::string_view text);

private:
    std::string text_;
};

// A fixed block of bytes filled by a reader, which may rewrite it in place (unescaping
// quoted fields) before handing it to columns.
class ByteArena final : public TextArena {
public:
    explicit ByteArena(std::size_t size); // uninitialised bytes
    ~ByteArena() override;
    static std::shared_ptr<ByteArena> from_bytes(std::string_view bytes);
    // Reads a whole file; throws FileError "{path}: {reason}".
    static std::shared_ptr<ByteArena> read_file(const QString &path);

    char *mutable_data() { return data_; }
    // Drops the first n bytes from view (a byte-order mark).
    std::size_t skip() const { return skip_; }
    void set_skip(std::size_t n) { skip_ = n; }
    std::string_view view() const { return std::string_view(data_ + skip_, size_ - skip_); }
    // Shortens the block (the memory stays allocated).
    void truncate(std::size_t size);

private:
    std::size_t capacity_ = 0;
    std::size_t skip_ = 0;
};

} // namespace quellin
