/*
 * Reads the fixed-width pedigree text into numbered records. The bytes are first brought to valid
 * UTF-8 without a byte order mark and with plain line feeds, then cut into pieces of whole lines.
 * Threads trim and hash the fields of their own piece, and a single pass in file order then turns
 * the texts into IDs, so the numbering does not depend on the number of threads.
 */
#include "pedigree/ped_reader.h"

#include "core/atomic_file.h"
#include "core/big_allocator.h"
#include "core/text_codec.h"
#include "pedigree/mapped_file.h"
#include "pedigree/parallel_lines.h"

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
        // Bytes of the form 10xxxxxx continue a character, so "é" with its two bytes counts once
        // and a field never ends inside a character.
        while (p < line.size() && (static_cast<unsigned char>(line[p]) & 0xC0) == 0x80)
            ++p;
        --count;
    }
    return p;
}

// One line with an animal, its fields trimmed and hashed.
struct Fields {
    // Views into the text being parsed, so that text, or its repaired copy, must outlive them.
    std::string_view animal, sire, dam;
    std::uint64_t animal_hash = 0, sire_hash = 0, dam_hash = 0;
};

// The lines of `piece` (whole lines) that name an animal, in order.
void split_fields(std::string_view piece, std::vector<Fields, BigAllocator<Fields>> &out)
{
    out.reserve(piece.size() / 52 + 1);
    std::size_t pos = 0;
    while (pos < piece.size()) {
        std::size_t nl = piece.find('\n', pos);
        // The last line may lack a line feed; it then runs to the end of the piece, and the next
        // pos ends the loop.
        if (nl == std::string_view::npos)
            nl = piece.size();
        std::string_view line = piece.substr(pos, nl - pos);
        pos = nl + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
            line.remove_suffix(1);
        if (is_blank(line))
            continue;
        // The fields take characters 0-16, 17-33 and 34-50. On a short line the later cuts stay at
        // its end, which leaves the missing parents empty.
        const std::size_t a_end = advance_chars(line, 0, 17);
        const std::size_t s_end = advance_chars(line, a_end, 17);
        const std::size_t d_end = advance_chars(line, s_end, 17);
        Fields f;
        f.animal = trim_view(line.substr(0, a_end));
        if (f.animal.empty())
            continue;
        f.sire = trim_view(line.substr(a_end, s_end - a_end));
        f.dam = trim_view(line.substr(s_end, d_end - s_end));
        f.animal_hash = IdTable::hash(f.animal);
        // An empty parent is never interned, so its hash of 0 serves only the prefetch.
        f.sire_hash = f.sire.empty() ? 0 : IdTable::hash(f.sire);
        f.dam_hash = f.dam.empty() ? 0 : IdTable::hash(f.dam);
        out.push_back(f);
    }
}

} // namespace

PedRecords parse_pedigree(std::string_view bytes)
{
    // Declared outside the block because bytes views it until the parse ends; lf_copy below has
    // the same duty.
    std::string repaired;
    if (find_invalid_utf8(bytes)) {
        const QByteArray fixed = QString::fromUtf8(bytes.data(), static_cast<int>(bytes.size())).toUtf8();
        repaired.assign(fixed.constData(), static_cast<std::size_t>(fixed.size()));
        bytes = repaired;
    }
    bytes = strip_bom(bytes);
    std::string lf_copy;
    bytes = with_lf_line_ends(bytes, lf_copy, static_cast<int>(parallel_parts(bytes.size())));

    // Splitting and hashing the lines runs in parallel; numbering the identifiers in order
    // of first sight stays sequential, with the table slots fetched some lines ahead.
    const std::vector<std::string_view> pieces = split_at_lines(bytes, parallel_parts(bytes.size()));
    std::vector<std::vector<Fields, BigAllocator<Fields>>> fields(pieces.size());
    run_parallel(pieces.size(), [&](std::size_t k) { split_fields(pieces[k], fields[k]); });

    PedRecords out;
    out.records.reserve(bytes.size() / 52 + 1);
    // Allows three identifiers for two lines: 5,200 bytes make 100 lines and room for 166
    // identifiers.
    out.ids.reserve(bytes.size() / 52 * 3 / 2 + 16);
    // Litter mates follow each other, so parents repeat from line to line.
    struct Recent {
        std::string_view text;
        int id = IdTable::NONE;
    } last_sire, last_dam;
    auto parent_id = [&out](std::string_view text, std::uint64_t h, Recent &recent) {
        if (text.empty())
            return static_cast<int>(IdTable::NONE);
        // Equal text has the same ID, so a repeated parent skips the table lookup. Sire and dam
        // are remembered apart, since one would otherwise push out the other on each line.
        if (recent.id == IdTable::NONE || recent.text != text)
            recent = {text, out.ids.intern(text, h)};
        return recent.id;
    };
    constexpr std::size_t AHEAD = 16;
    for (const auto &piece : fields) {
        for (std::size_t i = 0; i < piece.size(); ++i) {
            if (i + AHEAD < piece.size()) {
                const Fields &next = piece[i + AHEAD];
                out.ids.prefetch(next.animal_hash);
                out.ids.prefetch(next.sire_hash);
                out.ids.prefetch(next.dam_hash);
            }
            const Fields &f = piece[i];
            PedRecord rec;
            // Animal, sire, dam is the order that fixes the numbers: lines "A B C" and "B D C"
            // give A 0, B 1, C 2 and D 3. Changing it renumbers the pedigree.
            rec.animal = out.ids.intern(f.animal, f.animal_hash);
            rec.sire = parent_id(f.sire, f.sire_hash, last_sire);
            rec.dam = parent_id(f.dam, f.dam_hash, last_dam);
            out.records.push_back(rec);
        }
    }
    return out;
}

PedRecords read_pedigree(const QString &path)
{
    // The mapping has to stay open until parse_pedigree returns, as the split fields can view its
    // bytes directly.
    const MappedFile file(path);
    return parse_pedigree(file.bytes());
}

} // namespace quellin
