/*
 * Checks, converts and tidies raw text bytes: UTF-8 validation, CP949 conversion, line-end repair,
 * byte-order mark removal and trimming. Validation and trimming share utf8_sequence_length, so
 * they agree on what counts as well-formed. The line-end functions all build on find_lone_cr,
 * which treats CRLF as one unit and reports only a CR standing alone. Functions returning a
 * string_view copy nothing, except that with_lf_line_ends fills the caller's storage when it has
 * to change bytes.
 */
#include "core/text_codec.h"

#include "parallel/run_threads.h"

#include <QTextCodec>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

namespace quellin {

namespace {

// Continuation bytes have the bit pattern 10xxxxxx, that is 0x80 to 0xBF.
inline bool is_cont(unsigned char c) { return (c & 0xC0) == 0x80; }

// Length of the well-formed sequence starting at p (0 when malformed).
std::size_t utf8_sequence_length(const unsigned char *p, const unsigned char *end)
{
    // Reads p[0] unconditionally, so p must lie before end.
    const unsigned char c = p[0];
    const std::size_t avail = static_cast<std::size_t>(end - p);
    if (c < 0x80)
        return 1;
    // Starts at 0xC2 because 0xC0 and 0xC1 could only begin overlong forms of ASCII. Those two,
    // stray continuation bytes and anything above 0xF4 fall through to the final 0.
    if (c >= 0xC2 && c <= 0xDF)
        return avail >= 2 && is_cont(p[1]) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (avail < 3 || !is_cont(p[1]) || !is_cont(p[2]))
            return 0;
        if (c == 0xE0 && p[1] < 0xA0)
            return 0; // overlong
        if (c == 0xED && p[1] >= 0xA0)
            return 0; // surrogate
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (avail < 4 || !is_cont(p[1]) || !is_cont(p[2]) || !is_cont(p[3]))
            return 0;
        if (c == 0xF0 && p[1] < 0x90)
            return 0; // overlong
        if (c == 0xF4 && p[1] >= 0x90)
            return 0; // above U+10FFFF
        return 4;
    }
    return 0;
}

bool is_unicode_space(char32_t u)
{
    switch (u) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
        return true;
    default:
        return u >= 0x2000 && u <= 0x200A;
    }
}

// Decodes the code point starting at text[i]; returns its length (0 if malformed).
std::size_t decode_at(std::string_view text, std::size_t i, char32_t &u)
{
    const auto *p = reinterpret_cast<const unsigned char *>(text.data()) + i;
    const auto *end = reinterpret_cast<const unsigned char *>(text.data()) + text.size();
    // The masks strip the marker bits and join the payload, six bits per continuation byte: E3 80
    // 80 gives 3 << 12, which is U+3000. For a malformed sequence u is left unset, so callers must
    // test the length first.
    const std::size_t len = utf8_sequence_length(p, end);
    switch (len) {
    case 1: u = p[0]; break;
    case 2: u = (char32_t(p[0] & 0x1F) << 6) | (p[1] & 0x3F); break;
    case 3: u = (char32_t(p[0] & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F); break;
    case 4:
        u = (char32_t(p[0] & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12) | (char32_t(p[2] & 0x3F) << 6)
            | (p[3] & 0x3F);
        break;
    default: break;
    }
    return len;
}

} // namespace

// Returns the offset of the first byte of the first malformed sequence, or nullopt if there is
// none. A sequence cut off by the end of the input counts as malformed, so a chunk split inside a
// character is reported at that character's lead byte.
std::optional<std::size_t> find_invalid_utf8(std::string_view bytes)
{
    const auto *begin = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto *end = begin + bytes.size();
    const auto *p = begin;
    while (p < end) {
        // Skip ASCII eight bytes at a time.
        while (end - p >= 8) {
            // The mask tests the top bit of all eight bytes at once, whatever the byte order;
            // memcpy permits the load from an unaligned address.
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            if (word & 0x8080808080808080ULL)
                break;
            p += 8;
        }
        if (p >= end)
            break;
        // Steps over ASCII bytes that precede the non-ASCII byte in a rejected word, and over a
        // tail shorter than eight bytes.
        if (*p < 0x80) {
            ++p;
            continue;
        }
        const std::size_t len = utf8_sequence_length(p, end);
        if (len == 0)
            return static_cast<std::size_t>(p - begin);
        p += len;
    }
    return std::nullopt;
}

std::string decode_cp949(std::string_view bytes)
{
    QTextCodec *codec = QTextCodec::codecForName("CP949");
    if (!codec)
        throw std::runtime_error("The CP949 text codec is not available");
    const QString text = codec->toUnicode(bytes.data(), static_cast<int>(bytes.size()));
    // The codec yields UTF-16, and toStdString turns that into UTF-8.
    return text.toStdString();
}

QByteArray encode_cp949(const QString &text)
{
    QTextCodec *codec = QTextCodec::codecForName("CP949");
    if (!codec)
        throw std::runtime_error("The CP949 text codec is not available");
    return codec->fromUnicode(text);
}

std::size_t count_byte(std::string_view bytes, char c)
{
    std::size_t n = 0;
    const char *p = bytes.data();
    const char *end = p + bytes.size();
    while (p < end) {
        const void *hit = std::memchr(p, c, static_cast<std::size_t>(end - p));
        if (!hit)
            break;
        ++n;
        p = static_cast<const char *>(hit) + 1;
    }
    return n;
}

std::size_t line_of_offset(std::string_view bytes, std::size_t offset)
{
    offset = std::min(offset, bytes.size());
    return 1 + count_byte(bytes.substr(0, offset), '\n');
}

std::size_t find_lone_cr(std::string_view bytes)
{
    const char *begin = bytes.data();
    const char *end = begin + bytes.size();
    for (const char *p = begin; p < end;) {
        const auto *hit = static_cast<const char *>(std::memchr(p, '\r', static_cast<std::size_t>(end - p)));
        if (!hit)
            break;
        // The end test must come first, so that hit[1] isn't read beyond the view. A CR as the
        // very last byte counts as lone; in "a\r\nb\rc" the result is 4.
        if (hit + 1 == end || hit[1] != '\n')
            return static_cast<std::size_t>(hit - begin);
        p = hit + 2;
    }
    return std::string_view::npos;
}

bool has_lone_cr(std::string_view bytes, int threads)
{
    const auto pieces = static_cast<std::size_t>(std::max(1, threads));
    // Below 1 MiB, or with a single thread, one direct scan is used and no threads are started.
    if (pieces == 1 || bytes.size() < (std::size_t{1} << 20))
        return find_lone_cr(bytes) != std::string_view::npos;
    // One char per piece lets each thread write its own element; vector<bool> would pack several
    // flags into a shared byte.
    std::vector<char> found(pieces, 0);
    auto scan = [&](std::size_t k) {
        const std::size_t a = bytes.size() * k / pieces, b = bytes.size() * (k + 1) / pieces;
        // One byte more, so a CR at the end of the piece sees whether LF follows; a hit on
        // that extra byte belongs to the next piece.
        const std::size_t at = find_lone_cr(bytes.substr(a, b - a + (b < bytes.size() ? 1 : 0)));
        found[k] = at != std::string_view::npos && at < b - a;
    };
    parallel::run_threads(pieces, scan);
    return std::find(found.begin(), found.end(), 1) != found.end();
}

// Replaces one byte by one, so the size and all offsets stay the same. CRLF pairs survive:
// "\r\r\n" becomes "\n\r\n".
void lone_cr_to_lf(char *data, std::size_t size)
{
    for (std::size_t at = find_lone_cr(std::string_view(data, size)); at != std::string_view::npos;) {
        data[at] = '\n';
        // The search resumes just after the replaced byte, and its result is relative to that
        // point, hence the at + 1 added back.
        const std::size_t next = find_lone_cr(std::string_view(data + at + 1, size - at - 1));
        at = next == std::string_view::npos ? next : at + 1 + next;
    }
}

// The result points into bytes when nothing needs changing, otherwise into storage, so both must
// outlive its use. Storage is left untouched in the first case.
std::string_view with_lf_line_ends(std::string_view bytes, std::string &storage, int threads)
{
    if (!has_lone_cr(bytes, threads))
        return bytes;
    storage.assign(bytes);
    lone_cr_to_lf(storage);
    return storage;
}

std::string_view strip_bom(std::string_view bytes)
{
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
        bytes.remove_prefix(3);
    return bytes;
}

// Narrows the view from both ends past ASCII and Unicode spaces. Malformed bytes aren't spaces, so
// trimming stops at them and they stay in the result. Text made only of spaces is used up by the
// front loop and gives an empty view.
std::string_view trim_view_slow(std::string_view text)
{
    // Front: decode forward.
    std::size_t begin = 0;
    while (begin < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[begin]);
        if (c < 0x80) {
            if (c == ' ' || (c >= 0x09 && c <= 0x0D)) {
                ++begin;
                continue;
            }
            break;
        }
        char32_t u = 0;
        const std::size_t len = decode_at(text, begin, u);
        if (len == 0 || !is_unicode_space(u))
            break;
        begin += len;
    }
    // Back: step to the lead byte of the last code point.
    std::size_t end = text.size();
    while (end > begin) {
        const unsigned char c = static_cast<unsigned char>(text[end - 1]);
        if (c < 0x80) {
            if (c == ' ' || (c >= 0x09 && c <= 0x0D)) {
                --end;
                continue;
            }
            break;
        }
        std::size_t lead = end - 1;
        // Walks back over continuation bytes, at most to a four-byte sequence and not before
        // begin. For "x" followed by E3 80 80, lead moves from 3 to 1, the three bytes decode to
        // U+3000, and end becomes 1.
        while (lead > begin && end - lead < 4 && is_cont(static_cast<unsigned char>(text[lead])))
            --lead;
        char32_t u = 0;
        const std::size_t len = decode_at(text, lead, u);
        // The decoded length must reach exactly to end; otherwise the trailing bytes aren't one
        // whole character and must be kept.
        if (len != end - lead || !is_unicode_space(u))
            break;
        end = lead;
    }
    return text.substr(begin, end - begin);
}

} // namespace quellin
