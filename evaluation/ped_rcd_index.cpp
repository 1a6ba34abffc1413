/*
 * Builds and queries a hash index from pedigree ID to animal number. PedRcdIndex::read maps the
 * file and tries to index it in place; if the text needs repair, from_bytes makes a corrected copy
 * and indexes that. build parses pieces of the text in parallel, joins them in file order and
 * fills the table shard by shard, and renum later follows the same probe path. Entries point into
 * the text, so the index owns the mapping or the copy for as long as it lives. PedRcdPrefetch runs
 * read on another thread and hands over its result.
 */
#include "evaluation/ped_rcd_index.h"

#include "core/atomic_file.h"
#include "core/column_convert.h"
#include "core/csv_reader.h"
#include "core/text_codec.h"
#include "evaluation/prep_common.h"
#include "parallel/run_threads.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>

namespace quellin {

namespace {

bool is_field_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Splits off the next white-space-separated field of `line` starting at `pos`.
std::string_view next_field(std::string_view line, std::size_t &pos)
{
    // When only white space is left the result is empty, which parse_piece takes as the end of the
    // line's fields.
    while (pos < line.size() && is_field_space(line[pos]))
        ++pos;
    const std::size_t start = pos;
    while (pos < line.size() && !is_field_space(line[pos]))
        ++pos;
    return line.substr(start, pos - start);
}

// A power of two, so that a mask can replace the division, and at least twice the entries, so that
// a probe meets a free slot and ends. 20 entries give 64 slots, 0 give 16.
std::size_t table_size(std::size_t entries)
{
    std::size_t size = 16;
    while (size < 2 * entries)
        size *= 2;
    return size;
}

// Up to `parts` consecutive pieces of `text`, each ending just after a line end (the last
// one at the end of the text).
std::vector<std::string_view> line_pieces(std::string_view text, std::size_t parts)
{
    std::vector<std::string_view> pieces;
    std::size_t from = 0;
    for (std::size_t k = 1; k <= parts && from < text.size(); ++k) {
        // A long line can carry the previous piece past this piece's nominal cut; the maximum
        // keeps the cut from falling before the start. With 100 bytes in 4 parts, a first piece
        // ending at 60 moves the second cut from 50 to 60.
        std::size_t to = k == parts ? text.size() : std::max(from, text.size() / parts * k);
        if (to < text.size()) {
            const std::size_t nl = text.find('\n', to);
            to = nl == std::string_view::npos ? text.size() : nl + 1;
        }
        pieces.push_back(text.substr(from, to - from));
        from = to;
    }
    return pieces;
}

// A piece's lines of five fields: ID, length and number as the index keeps them, and the
// full hash of each ID.
struct PieceLines {
    bool clean = true;
    std::vector<std::string_view> ids;
    std::vector<double> renums;
    std::vector<std::size_t> hashes;
};

void parse_piece(std::string_view piece, bool clean_only, PieceLines &out)
{
    // A lone CR or a byte that is not UTF-8 needs the repaired copy; no piece boundary
    // falls inside a character or between CR and LF, as pieces end after a line end.
    if (clean_only && (!is_valid_utf8(piece) || find_lone_cr(piece) != std::string_view::npos)) {
        out.clean = false;
        return;
    }
    // Assumes 64 bytes per line. It only sets the memory reserved, so a wrong guess costs time but
    // no lines.
    const std::size_t estimate = piece.size() / 64 + 1;
    out.ids.reserve(estimate);
    out.renums.reserve(estimate);
    out.hashes.reserve(estimate);
    std::size_t line_start = 0;
    while (line_start < piece.size()) {
        std::size_t line_end = piece.find('\n', line_start);
        if (line_end == std::string_view::npos)
            line_end = piece.size();
        const std::string_view line = piece.substr(line_start, line_end - line_start);
        line_start = line_end + 1;
        std::size_t pos = 0;
        std::string_view fields[5];
        int count = 0;
        for (; count < 5; ++count) {
            fields[count] = next_field(line, pos);
            if (fields[count].empty())
                break;
        }
        // Blank and short lines are passed over without an error; fields after the fifth are not
        // looked at.
        if (count < 5)
            continue;
        const auto number = parse_number(fields[0]);
        out.ids.push_back(fields[4]);
        // An unreadable or infinite number becomes NaN but the ID is kept, so it still counts as a
        // distinct ID and still hides later lines with the same ID.
        out.renums.push_back(number && std::isfinite(*number) ? *number : std::nan(""));
        out.hashes.push_back(std::hash<std::string_view>{}(fields[4]));
    }
}

} // namespace

PedRcdIndex::PedRcdIndex() = default;
// Moving is valid although entries hold raw pointers: the file and the string sit behind
// unique_ptr, so their characters stay where they are.
PedRcdIndex::PedRcdIndex(PedRcdIndex &&) noexcept = default;
PedRcdIndex &PedRcdIndex::operator=(PedRcdIndex &&) noexcept = default;
// Defined here because the header only declares QFile, and unique_ptr needs the full type to
// delete it.
PedRcdIndex::~PedRcdIndex() = default;

PedRcdIndex PedRcdIndex::read(const QString &path)
{
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly))
        throw FileError(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), file->errorString()).toStdString());
    const qint64 size = file->size();
    const uchar *mapped = size > 0 ? file->map(0, size) : nullptr;
    if (!mapped) // empty, or a file that cannot be mapped: read it whole
        return from_bytes(read_file_bytes(path), path);
    const std::string_view text(reinterpret_cast<const char *>(mapped), static_cast<std::size_t>(size));
    PedRcdIndex index;
    // False means the text needs repair. It is then copied while the mapping still exists, as
    // `file` lives until the return.
    if (!index.build(text, path, true))
        return from_bytes(std::string(text), path);
    // Destroying the QFile would end the mapping and leave the entries pointing nowhere.
    index.file_ = std::move(file);
    return index;
}

PedRcdIndex PedRcdIndex::from_bytes(std::string bytes, const QString &source_name)
{
    lone_cr_to_lf(bytes); // CR alone ends lines too
    PedRcdIndex index;
    if (is_valid_utf8(bytes)) {
        index.text_ = std::make_unique<std::string>(std::move(bytes));
    } else {
        const QByteArray repaired = QString::fromUtf8(bytes.data(), static_cast<int>(bytes.size())).toUtf8();
        index.text_ = std::make_unique<std::string>(repaired.constData(), static_cast<std::size_t>(repaired.size()));
    }
    // Runs only once the text is in its final place, as the entries keep pointers into it. The
    // result can be ignored, since build returns false only with clean_only.
    index.build(*index.text_, source_name, false);
    return index;
}

bool PedRcdIndex::build(std::string_view text, const QString &source_name, bool clean_only)
{
    text = strip_bom(text);
    // Lines are split and hashed in pieces side by side, then each shard of the table is
    // filled by one thread in file order.
    const std::size_t threads = prep_threads(text.size() / 64);
    const std::vector<std::string_view> pieces = line_pieces(text, threads);
    std::vector<PieceLines> parsed(pieces.size());
    parallel_ranges(pieces.size(), threads, [&](std::size_t first, std::size_t last) {
        for (std::size_t k = first; k < last; ++k)
            parse_piece(pieces[k], clean_only, parsed[k]);
    });
    if (std::any_of(parsed.begin(), parsed.end(), [](const PieceLines &p) { return !p.clean; }))
        return false;

    // Running totals give each piece its place in entries_: pieces with 3, 0 and 2 lines start at
    // 0, 3 and 3, and the last value, 5, is the total.
    std::vector<std::size_t> piece_start(parsed.size() + 1, 0);
    for (std::size_t k = 0; k < parsed.size(); ++k)
        piece_start[k + 1] = piece_start[k] + parsed[k].ids.size();
    const std::size_t total = piece_start.back();
    if (total == 0)
        throw FileError(
            QStringLiteral("%1: no line with five fields").arg(QDir::toNativeSeparators(source_name)).toStdString());
    // Slots store the entry index plus 1 in 32 bits, with 0 meaning free, so the total has to stay
    // below this limit.
    if (total >= UINT32_MAX)
        throw FileError(QStringLiteral("%1: too many lines").arg(QDir::toNativeSeparators(source_name)).toStdString());
    // Full size is set first, so the threads can write their separate stretches without the vector
    // growing.
    entries_.resize(total);
    std::vector<std::size_t> hashes(total);
    constexpr std::size_t SHARDS = std::size_t{1} << SHARD_BITS;
    std::vector<std::array<std::size_t, SHARDS>> piece_counts(parsed.size());
    parallel_ranges(parsed.size(), threads, [&](std::size_t first, std::size_t last) {
        for (std::size_t k = first; k < last; ++k) {
            PieceLines &p = parsed[k];
            piece_counts[k].fill(0);
            for (std::size_t i = 0; i < p.ids.size(); ++i) {
                const std::size_t h = p.hashes[i];
                const std::string_view id = p.ids[i];
                entries_[piece_start[k] + i] = {id.data(), static_cast<std::uint32_t>(id.size()),
                                                static_cast<std::uint32_t>(static_cast<std::uint64_t>(h) >> 32), p.renums[i]};
                hashes[piece_start[k] + i] = h;
                ++piece_counts[k][shard_of(h)];
            }
            // Frees the piece's lists early; the ID characters are in the text and are not
            // affected.
            p = PieceLines{};
        }
    });

    // Each shard sized for the lines that fall into it, so no hash pattern can fill one.
    shards_.assign(SHARDS, Shard{});
    std::size_t slot_count = 0;
    for (std::size_t s = 0; s < SHARDS; ++s) {
        std::size_t lines = 0;
        for (const auto &counts : piece_counts)
            lines += counts[s];
        // The count includes repeated IDs, so it is an upper bound on the slots the shard will
        // use.
        const std::size_t size = table_size(lines);
        shards_[s] = Shard{slot_count, size - 1};
        slot_count += size;
    }
    slots_.assign(slot_count, 0);
    std::vector<std::size_t> distinct(SHARDS, 0);
    // Each thread walks all lines but takes only those of its own shards, so no slot is written by
    // two threads and no lock is needed.
    parallel_ranges(SHARDS, std::min(threads, SHARDS), [&](std::size_t first, std::size_t last) {
        for (std::size_t i = 0; i < total; ++i) {
            const std::size_t s = shard_of(hashes[i]);
            if (s < first || s >= last)
                continue;
            const Entry &mine = entries_[i];
            const Shard &shard = shards_[s];
            // A taken slot leads to the next one, and the mask wraps at the end: with mask 15,
            // slot 15 is followed by 0.
            for (std::size_t k = hashes[i] & shard.mask;; k = (k + 1) & shard.mask) {
                std::uint32_t &slot = slots_[shard.offset + k];
                if (slot == 0) {
                    slot = static_cast<std::uint32_t>(i + 1);
                    ++distinct[s];
                    break;
                }
                const Entry &e = entries_[slot - 1];
                // Comparing tag and length first spares most byte comparisons of different IDs;
                // the bytes decide.
                if (e.tag == mine.tag && e.length == mine.length && std::memcmp(e.id, mine.id, mine.length) == 0)
                    break; // the first line of an ID counts
            }
        }
    });
    distinct_ = 0;
    for (const std::size_t d : distinct)
        distinct_ += d;
    return true;
}

double PedRcdIndex::renum(std::string_view id) const
{
    // An index that was not built has no shards, and the lookup below would read outside the
    // vector.
    if (shards_.empty())
        return std::nan("");
    const std::size_t hash = std::hash<std::string_view>{}(id);
    const auto tag = static_cast<std::uint32_t>(static_cast<std::uint64_t>(hash) >> 32);
    const Shard &shard = shards_[shard_of(hash)];
    // Must use the same hash, shard and step as build. Entries are not removed after the build, so
    // the first free slot proves the ID absent.
    for (std::size_t k = hash & shard.mask; slots_[shard.offset + k] != 0; k = (k + 1) & shard.mask) {
        const Entry &e = entries_[slots_[shard.offset + k] - 1];
        if (e.tag == tag && e.length == id.size() && std::memcmp(e.id, id.data(), id.size()) == 0)
            return e.renum;
    }
    return std::nan("");
}

std::vector<double> PedRcdIndex::renum_all(const Column &ids) const
{
    // Starts as all NaN, so cells that are not text need no branch of their own.
    std::vector<double> out(ids.size(), std::nan(""));
    parallel_ranges(ids.size(), prep_threads(ids.size()), [&](std::size_t first, std::size_t last) {
        for (std::size_t r = first; r < last; ++r) {
            if (ids.type_at(r) == CellType::Text)
                out[r] = renum(ids.text(r));
        }
    });
    return out;
}

PedRcdPrefetch::PedRcdPrefetch(const QString &path) : path_(path)
{
    // Without a file nothing is started, and take() then reads on the calling thread and throws
    // there. The lambda holds its own copy of the path.
    if (QFileInfo::exists(path))
        pending_ = parallel::start([path] { return PedRcdIndex::read(path); });
}

PedRcdPrefetch::~PedRcdPrefetch()
{
    if (pending_.valid())
        pending_.wait();
}

PedRcdIndex PedRcdPrefetch::take()
{
    // get() rethrows what the read threw and leaves the future invalid, so a second call would
    // read the file again.
    if (pending_.valid())
        return pending_.get();
    return PedRcdIndex::read(path_);
}

} // namespace quellin
