#include "pedigree/ped_reader.h"

#include "core/atomic_file.h"
#include "core/text_codec.h"
#include "pedigree/mapped_file.h"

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
    // Litter mates follow each other, so parents repeat from line to line.
    struct Recent {
        std::string_view text;
        int id = IdTable::NONE;
    } last_sire, last_dam;
    auto parent_id = [&out](std::string_view text, Recent &recent) {
        if (text.empty())
            return static_cast<int>(IdTable::NONE);
        if (recent.id == IdTable::NONE || recent.text != text)
            recent = {text, out.ids.intern(text)};
        return recent.id;
    };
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
        rec.sire = parent_id(sire, last_sire);
        rec.dam = parent_id(dam, last_dam);
        out.records.push_back(rec);
    }
    return out;
}

PedRecords read_pedigree(const QString &path)
{
    const MappedFile file(path);
    return parse_pedigree(file.bytes());
}

} // namespace quellin
