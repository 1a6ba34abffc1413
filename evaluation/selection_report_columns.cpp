/*
 * Encodes one table column as one JSON object, in which each row refers to a sorted dictionary of
 * the distinct cells. Both block functions take the same course: collect the distinct cells, order
 * them, give each row its 1-based place or 0 for an empty cell, and hand the places to one shared
 * packer. Numbers then travel as scaled whole-number differences or raw doubles, texts as one
 * joined string or an array. The functions share no changing state, so columns can be encoded on
 * several threads at once.
 */
#include "evaluation/selection_report_columns.h"

#include <QByteArray>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <nlohmann/json.hpp>
#include <unordered_map>
#include <vector>

namespace quellin {

namespace {

std::string base64(const std::vector<std::uint8_t> &bytes)
{
    // Wraps the bytes without copying them, so `bytes` must outlive `raw`; the encoded text has
    // its own storage.
    const QByteArray raw = QByteArray::fromRawData(reinterpret_cast<const char *>(bytes.data()),
                                                   static_cast<int>(bytes.size()));
    const QByteArray text = raw.toBase64();
    return std::string(text.constData(), static_cast<std::size_t>(text.size()));
}

void put_varint(std::vector<std::uint8_t> &out, std::uint64_t v);

// Places 0..largest packed little-endian in the fewest bytes that hold `largest` (width 1
// to 4), or, where it is shorter, as steps (width 0): pairs of LEB128 varints, the zigzag
// difference d and a count k, meaning the next k rows each hold the place before plus d
// (the place before the first row is 0). Runs of equal cells and rows numbered one after
// another then take a few bytes.
std::pair<int, std::string> packed_codes(const std::vector<std::uint32_t> &codes, std::size_t largest)
{
    // The width follows from the dictionary size, not from the codes seen: 255 entries fit one
    // byte, 256 need two.
    const int width = largest < (1u << 8) ? 1 : largest < (1u << 16) ? 2 : largest < (1u << 24) ? 3 : 4;
    std::vector<std::uint8_t> steps;
    // Signed and 64 bits wide, because the difference of two unsigned 32-bit places can be
    // negative and need 33 bits.
    std::int64_t before = 0, step = 0;
    std::uint64_t count = 0;
    const auto flush = [&] {
        // Zigzag keeps small steps of either sign short: 0, -1, 1, -2 become 0, 1, 2, 3. The
        // places 1, 2, 3, 4, 5 are one run of step 1 and count 5, written as the two bytes 2 and
        // 5. The zero count before the first row writes nothing.
        if (count)
            put_varint(steps, step < 0 ? (static_cast<std::uint64_t>(-(step + 1)) << 1) | 1 : static_cast<std::uint64_t>(step) << 1),
                put_varint(steps, count);
    };
    for (std::uint32_t c : codes) {
        const std::int64_t d = static_cast<std::int64_t>(c) - before;
        if (count && d == step) {
            ++count;
        } else {
            flush();
            step = d;
            count = 1;
        }
        before = c;
    }
    // The loop writes a run only when the next one begins, so the last run is still pending here.
    flush();
    // On a tie the fixed width wins. A column without rows also ends there, with width 1 and empty
    // codes, since 0 is not less than 0.
    if (steps.size() < codes.size() * static_cast<std::size_t>(width))
        return {0, base64(steps)};
    std::vector<std::uint8_t> bytes(codes.size() * static_cast<std::size_t>(width));
    std::uint8_t *out = bytes.data();
    for (std::uint32_t c : codes)
        for (int b = 0; b < width; ++b)
            *out++ = static_cast<std::uint8_t>(c >> (8 * b));
    return {width, base64(bytes)};
}

void put_varint(std::vector<std::uint8_t> &out, std::uint64_t v)
{
    // Seven bits go out at a time, lowest first, with the high bit set while more follow: 300
    // becomes the bytes 0xAC 0x02. Zero still takes one byte.
    while (v >= 0x80) {
        out.push_back(static_cast<std::uint8_t>(v | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(v));
}

// The smallest of 1, 10, 100, 1000 at which every value is a whole number that divides
// back to the value exactly (and stays within a double's whole numbers); 0 when none is.
int exact_scale(const std::vector<double> &values)
{
    constexpr double LIMIT = 9007199254740992.0; // 2^53
    for (int scale : {1, 10, 100, 1000}) {
        const double s = scale;
        // The product may be slightly off (0.07 * 100 is a little above 7), so it is rounded and
        // the test is whether the division gives the value back. For 0.25 the scales 1 and 10 fail
        // and 100 passes, as 25 / 100 is 0.25. An infinity fails the limit at each scale; an empty
        // list passes at 1.
        const bool exact = std::all_of(values.begin(), values.end(), [&](double v) {
            const double n = std::nearbyint(v * s);
            return std::fabs(n) <= LIMIT && n / s == v;
        });
        if (exact)
            return scale;
    }
    return 0;
}

// A JSON string's content (no quotes) as the library writes it, non-ASCII kept, invalid
// UTF-8 replaced, every "<" as \u003c.
void append_json_content(std::string &out, std::string_view text)
{
    // Text that needs no escaping is copied directly, which spares most ordinary cells a trip
    // through the JSON library.
    const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u >= 0x20 && u < 0x7F && c != '"' && c != '\\' && c != '<';
    });
    if (plain) {
        out += text;
        return;
    }
    const std::string dumped =
        nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // Starts at 1 and stops before the last character to leave out the quotes that the library
    // puts around the string.
    for (std::size_t i = 1; i + 1 < dumped.size(); ++i) {
        if (dumped[i] == '<')
            out += "\\u003c";
        else
            out += dumped[i];
    }
}

// ---- the order of text entries, as near the page's as can be known here

bool is_date_text(std::string_view s)
{
    // Checks the shape alone, not the calendar: 2024-99-99 passes.
    if (s.size() != 10 || s[4] != '-' || s[7] != '-')
        return false;
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (s[i] < '0' || s[i] > '9')
            return false;
    return true;
}

// The number a text begins with (after blanks, a sign, digits with a point, an exponent),
// or nothing.
std::optional<double> leading_number(std::string_view s)
{
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r')))
        ++i;
    const std::size_t start = i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    const auto digits = [&] {
        const std::size_t from = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            ++i;
        return i > from;
    };
    const bool whole = digits();
    bool fraction = false;
    if (i < s.size() && s[i] == '.') {
        ++i;
        fraction = digits();
        if (!whole && !fraction)
            return std::nullopt;
    }
    if (!whole && !fraction)
        return std::nullopt;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        // An "e" without digits after it belongs to the text, not the number: "2em" goes back to
        // the "e" and reads as 2.
        const std::size_t back = i;
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            ++i;
        if (!digits())
            i = back;
    }
    std::string_view number = s.substr(start, i - start);
    const bool negative = number.front() == '-';
    // std::from_chars accepts no leading plus, so either sign is cut off and a minus is applied at
    // the end.
    if (number.front() == '+' || number.front() == '-')
        number.remove_prefix(1);
    double value = 0.0;
    std::from_chars(number.data(), number.data() + number.size(), value);
    return negative ? -value : value;
}

// Case-insensitive first, lower case before upper case on a tie, then the bytes.
bool folded_less(std::string_view a, std::string_view b)
{
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        // Only ASCII letters are folded. Bytes are compared as unsigned, so UTF-8 letters beyond
        // ASCII come after the ASCII ones whatever the sign of char.
        const char x = lower(a[i]), y = lower(b[i]);
        if (x != y)
            return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    }
    if (a.size() != b.size())
        return a.size() < b.size();
    for (std::size_t i = 0; i < n; ++i) {
        const bool x = a[i] >= 'A' && a[i] <= 'Z', y = b[i] >= 'A' && b[i] <= 'Z';
        // At the first place where the case differs, `a` comes first if `b` has the capital there:
        // "ab" before "aB".
        if (x != y)
            return y;
    }
    return a < b;
}

void order_entries(std::vector<std::string_view> &entries)
{
    const bool dates = std::all_of(entries.begin(), entries.end(), is_date_text);
    if (dates) {
        // Year first and fixed width make byte order the same as date order. An empty list also
        // leaves here.
        std::sort(entries.begin(), entries.end());
        return;
    }
    std::vector<std::optional<double>> numbers(entries.size());
    bool all_numbers = true;
    for (std::size_t k = 0; k < entries.size(); ++k) {
        // A date would otherwise read as its year. Counting it as no number sends a mix of dates
        // and numbers to the case-insensitive order below.
        numbers[k] = is_date_text(entries[k]) ? std::nullopt : leading_number(entries[k]);
        all_numbers = all_numbers && numbers[k].has_value();
    }
    if (all_numbers) {
        std::vector<std::size_t> order(entries.size());
        for (std::size_t k = 0; k < order.size(); ++k)
            order[k] = k;
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            if (*numbers[a] != *numbers[b])
                return *numbers[a] < *numbers[b];
            // Different texts can share a number, such as "1" and "1.0"; comparing the bytes then
            // keeps the result the same on each run.
            return entries[a] < entries[b];
        });
        std::vector<std::string_view> sorted(entries.size());
        for (std::size_t k = 0; k < order.size(); ++k)
            sorted[k] = entries[order[k]];
        entries = std::move(sorted);
        return;
    }
    std::sort(entries.begin(), entries.end(), folded_less);
}

// A character no entry holds, to join them with; 0 when every candidate occurs.
std::string_view free_separator(const std::vector<std::string_view> &entries)
{
    // Static because the function returns a view into these strings, which must stay valid after
    // the call.
    static const std::vector<std::string> CANDIDATES = [] {
        std::vector<std::string> c = {"\n"};
        for (char ch = 1; ch < 0x20; ++ch)
            if (ch != '\n')
                c.emplace_back(1, ch);
        c.emplace_back("\xEF\xBF\xBF"); // U+FFFF, a noncharacter
        return c;
    }();
    std::vector<char> used(CANDIDATES.size(), 0);
    for (std::string_view e : entries) {
        // Maps a control character to its index in CANDIDATES: newline was moved to the front, so
        // 1 to 9 keep their own number and 11 to 31 move down by one (tab is 9, code 11 is 10).
        for (char c : e)
            if (c > 0 && c < 0x20)
                used[c == '\n' ? 0 : static_cast<std::size_t>(c < '\n' ? c : c - 1)] = 1;
        if (e.find(CANDIDATES.back()) != std::string_view::npos)
            used.back() = 1;
    }
    for (std::size_t k = 0; k < CANDIDATES.size(); ++k)
        if (!used[k])
            return CANDIDATES[k];
    return {};
}

} // namespace

std::string number_column_block(std::span<const double> cells)
{
    std::vector<double> values;
    values.reserve(cells.size());
    // NaN must stay out: it would break the ordering that std::sort relies on, and it equals
    // nothing, so the lookup below could not find it.
    for (double v : cells)
        if (!std::isnan(v))
            values.push_back(v == 0.0 ? 0.0 : v); // -0 shows as 0
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    // Places found through a hash of the (few, for most columns) distinct values.
    std::unordered_map<double, std::uint32_t> place;
    place.reserve(values.size());
    for (std::size_t k = 0; k < values.size(); ++k)
        place.emplace(values[k], static_cast<std::uint32_t>(k + 1));
    // Rows that hold NaN keep the 0 set here. For the cells 2.5, NaN, -1, 2.5 the values are -1
    // and 2.5 and the codes 2, 0, 1, 2.
    std::vector<std::uint32_t> codes(cells.size(), 0);
    for (std::size_t r = 0; r < cells.size(); ++r)
        if (!std::isnan(cells[r]))
            codes[r] = place.find(cells[r] == 0.0 ? 0.0 : cells[r])->second;
    const auto [width, packed] = packed_codes(codes, values.size());
    const int scale = exact_scale(values);
    std::vector<std::uint8_t> bytes;
    if (scale > 0) {
        std::int64_t last = 0;
        for (std::size_t k = 0; k < values.size(); ++k) {
            const auto n = static_cast<std::int64_t>(std::nearbyint(values[k] * scale));
            // The first number may be negative and needs zigzag; the later ones are distinct and
            // ascending, so their differences are positive. For -1 and 2.5 the scale is 10, the
            // whole numbers are -10 and 25, and the varints written are 19 and 35.
            if (k == 0)
                put_varint(bytes, n < 0 ? (static_cast<std::uint64_t>(-(n + 1)) << 1) | 1 : static_cast<std::uint64_t>(n) << 1);
            else
                put_varint(bytes, static_cast<std::uint64_t>(n - last));
            last = n;
        }
    } else {
        bytes.resize(values.size() * sizeof(double));
        for (std::size_t k = 0; k < values.size(); ++k) {
            std::uint64_t bits = 0;
            std::memcpy(&bits, &values[k], sizeof bits);
            // Shifting the bits out gives little-endian bytes whatever the byte order of the
            // machine.
            for (int b = 0; b < 8; ++b)
                bytes[k * 8 + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(bits >> (8 * b));
        }
    }
    return "{\"kind\":\"num\",\"width\":" + std::to_string(width) + ",\"codes\":\"" + packed + "\",\"scale\":"
           + std::to_string(scale) + ",\"values\":\"" + base64(bytes) + "\"}";
}

std::string text_column_block(std::size_t rows, const std::function<std::string_view(std::size_t row)> &cell)
{
    // One pass numbers the distinct cells as they come; the numbers are then mapped to
    // their places in the order of the entries.
    std::unordered_map<std::string_view, std::uint32_t> slot;
    std::vector<std::string_view> entries;
    std::vector<std::uint32_t> codes(rows, 0);
    for (std::size_t r = 0; r < rows; ++r) {
        // The views are kept as map keys and dictionary entries until the block is finished, so
        // the text behind each must stay valid and unchanged for the whole call, not just until
        // the next row.
        const std::string_view t = cell(r);
        if (t.empty())
            continue;
        const auto [it, added] = slot.try_emplace(t, static_cast<std::uint32_t>(entries.size() + 1));
        if (added)
            entries.push_back(t);
        codes[r] = it->second;
    }
    std::vector<std::string_view> ordered = entries;
    order_entries(ordered);
    // Index 0 stays 0, so empty cells pass through the mapping unchanged. For the cells "b", "",
    // "a", "b" the first numbering gives 1, 0, 2, 1; "a" sorts first, so `place` is 0, 2, 1 and
    // the codes become 2, 0, 1, 2.
    std::vector<std::uint32_t> place(entries.size() + 1, 0);
    for (std::size_t k = 0; k < ordered.size(); ++k)
        place[slot.find(ordered[k])->second] = static_cast<std::uint32_t>(k + 1);
    for (std::uint32_t &c : codes)
        c = place[c];
    entries = std::move(ordered);
    const auto [width, packed] = packed_codes(codes, entries.size());
    std::string out = "{\"kind\":\"text\",\"width\":" + std::to_string(width) + ",\"codes\":\"" + packed + "\",";
    const std::string_view sep = free_separator(entries);
    // With no character free to join on, the dictionary is written as a JSON array of strings and
    // the object has no "sep" member.
    if (sep.empty()) {
        out += "\"dict\":[";
        for (std::size_t k = 0; k < entries.size(); ++k) {
            out += k ? ",\"" : "\"";
            append_json_content(out, entries[k]);
            out += '"';
        }
        return out + "]}";
    }
    out += "\"sep\":\"";
    append_json_content(out, sep);
    out += "\",\"dict\":\"";
    // The separator is escaped once and reused between entries, since a control character cannot
    // stand raw inside a JSON string.
    std::string joint;
    append_json_content(joint, sep);
    for (std::size_t k = 0; k < entries.size(); ++k) {
        if (k)
            out += joint;
        append_json_content(out, entries[k]);
    }
    return out + "\"}";
}

} // namespace quellin
