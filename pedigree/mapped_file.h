#pragma once
#include <QByteArray>
#include <QFile>
#include <QString>
#include <string_view>

namespace quellin {

// The bytes of a whole input file, mapped into memory where the platform allows it (no
// copy of a 100 MB export), read into memory otherwise. Throws FileError naming the file.
class MappedFile {
public:
    explicit MappedFile(const QString &path);
    MappedFile(const MappedFile &) = delete;
    MappedFile &operator=(const MappedFile &) = delete;

    std::string_view bytes() const { return bytes_; }

private:
    QFile file_;
    QByteArray copy_;
    std::string_view bytes_;
};

} // namespace quellin
