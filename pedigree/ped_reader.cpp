#include "pedigree/ped_reader.h"

#include "core/atomic_file.h"
#include "core/text_codec.h"

#include <QDir>
#include <QFile>

namespace quellin {

namespace {

// Byte offset just past `count` code points from `from` (or the end of the line).
std::size_t advance_chars(std::string_view line, std::size_t from, int count)
{
    std::size_t p = from;
    while (count > 0 && p < line.size()) {
        ++p;
        while (p < line.size() && (static_cast<unsigned char>(line[p]) & 0xC0) == 0x80)
            ++p;
        --count;
    }
    return p;
}

} // namespace

PedRecords parse_pedigree(std::string_view bytes)
{
    std::string repaired;
    if (find_invalid_utf8(bytes)) {
        const QByteArray fixed = QString::fromUtf8(bytes.data(), static_cast<int>(bytes.size())).toUtf8();
        repaired.assign(fixed.constData(), static_cast<std::size_t>(fixed.size()));
        bytes = repaired;
    }
    bytes = strip_bom(bytes);

    PedRecords out;
    out.records.reserve(bytes.size() / 52 + 1);
    out.ids.reserve(bytes.size() / 52 * 3 / 2 + 16);
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::size_t nl = bytes.find('\n', pos);
        if (nl == std::string_view::npos)
            nl = bytes.size();
        std::string_view line = bytes.substr(pos, nl - pos);
        pos = nl + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
            line.remove_suffix(1);
        if (is_blank(line))
            continue;
        const std::size_t a_end = advance_chars(line, 0, 17);
        const std::size_t s_end = advance_chars(line, a_end, 17);
        const std::size_t d_end = advance_chars(line, s_end, 17);
        const std::string_view animal = trim_view(line.substr(0, a_end));
        if (animal.empty())
            continue;
        const std::string_view sire = trim_view(line.substr(a_end, s_end - a_end));
        const std::string_view dam = trim_view(line.substr(s_end, d_end - s_end));
        PedRecord rec;
        rec.animal = out.ids.intern(animal);
        rec.sire = sire.empty() ? IdTable::NONE : out.ids.intern(sire);
        rec.dam = dam.empty() ? IdTable::NONE : out.ids.intern(dam);
        out.records.push_back(rec);
    }
    return out;
}

PedRecords read_pedigree(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(QStringLiteral("cannot read %1: %2").arg(QDir::toNativeSeparators(path), file.errorString()).toStdString());
    const QByteArray bytes = file.readAll();
    return parse_pedigree(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

} // namespace quellin
