#pragma once
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// Building blocks of the fixed-column pedigree files, appended to any string of char.
// Widths count code points, so an identifier with Hangul takes as many columns as its
// letters, not its bytes.
namespace quellin::fixed_text {

inline std::size_t width(std::string_view utf8)
{
    std::size_t n = 0;
    std::size_t k = 0;
    // Plain ASCII eight bytes at a time: every byte is one character.
    for (; k + 8 <= utf8.size(); k += 8) {
        std::uint64_t word;
        std::memcpy(&word, utf8.data() + k, 8);
        if (word & 0x8080808080808080ULL)
            break;
        n += 8;
    }
    for (; k < utf8.size(); ++k)
        n += (static_cast<unsigned char>(utf8[k]) & 0xC0) != 0x80;
    return n;
}

template <typename Str> void fill(Str &out, std::size_t have, std::size_t want)
{
    if (have < want)
        out.append(want - have, ' ');
}

// Text left-aligned in `w` columns; a longer text is written whole.
template <typename Str> void left(Str &out, std::string_view text, std::size_t w)
{
    out.append(text);
    fill(out, width(text), w);
}

// Text right-aligned in `w` columns.
template <typename Str> void right(Str &out, std::string_view text, std::size_t w)
{
    fill(out, width(text), w);
    out.append(text);
}

inline std::string_view digits(char (&buf)[24], long long value)
{
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    return std::string_view(buf, static_cast<std::size_t>(res.ptr - buf));
}

// Plain decimal integer right-aligned in `w` columns.
template <typename Str> void right_int(Str &out, long long value, std::size_t w)
{
    char buf[24];
    right(out, digits(buf, value), w);
}

template <typename Str> void append_int(Str &out, long long value)
{
    char buf[24];
    out.append(digits(buf, value));
}

} // namespace quellin::fixed_text
