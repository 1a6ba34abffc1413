#pragma once
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quellin {

// Byte offset of the first byte that is not part of well-formed UTF-8 (overlong forms,
// surrogates and code points above U+10FFFF count as malformed); nullopt when all is valid.
std::optional<std::size_t> find_invalid_utf8(std::string_view bytes);
inline bool is_valid_utf8(std::string_view bytes) { return !find_invalid_utf8(bytes); }

// Decodes Korean code page 949 (Unified Hangul Code) into UTF-8. Bytes that are not
// CP949 become U+FFFD.
std::string decode_cp949(std::string_view bytes);
// The reverse, used to make CP949 files (for tests and exports).
QByteArray encode_cp949(const QString &text);

// How many bytes of `bytes` equal `c`.
std::size_t count_byte(std::string_view bytes, char c);

// 1-based line number of byte `offset` (lines end with LF).
std::size_t line_of_offset(std::string_view bytes, std::size_t offset);

// Line ends: readers split lines at LF and drop a CR before it. Text saved with CR alone
// ("CSV (Macintosh)" from spreadsheet programs) is brought to that form first, so CR, LF
// and CR LF all end lines.
// Offset of the first CR that is not followed by LF, or npos.
std::size_t find_lone_cr(std::string_view bytes);
// Whether `bytes` holds a CR not followed by LF, looked for on up to `threads` threads
// (one pass over a big file costs tens of milliseconds on one).
bool has_lone_cr(std::string_view bytes, int threads);
// Turns every CR that is not followed by LF into LF, in place. The length stays, so byte
// offsets stay valid, and a CR LF pair stays as it is.
void lone_cr_to_lf(char *data, std::size_t size);
inline void lone_cr_to_lf(std::string &bytes) { lone_cr_to_lf(bytes.data(), bytes.size()); }
// `bytes` itself when it holds no lone CR; otherwise a copy with them turned into LF, kept
// in `storage`. `threads` as for has_lone_cr.
std::string_view with_lf_line_ends(std::string_view bytes, std::string &storage, int threads = 1);

// Drops a leading UTF-8 byte-order mark.
std::string_view strip_bom(std::string_view bytes);

// Removes Unicode white space at both ends — the characters QString::trimmed removes
// (ASCII blanks, tab, line ends, U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029,
// U+202F, U+205F, U+3000). Works on UTF-8 without converting.
std::string_view trim_view_slow(std::string_view text);
inline std::string_view trim_view(std::string_view text)
{
    // Most cells start and end with a printable ASCII character: nothing to trim.
    if (!text.empty()) {
        const auto a = static_cast<unsigned char>(text.front());
        const auto b = static_cast<unsigned char>(text.back());
        if (a > 0x20 && a < 0x80 && b > 0x20 && b < 0x80)
            return text;
    }
    return trim_view_slow(text);
}
inline bool is_blank(std::string_view text) { return trim_view(text).empty(); }

} // namespace quellin
