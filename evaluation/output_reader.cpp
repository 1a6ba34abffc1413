/*
 * Turns raw bytes of process output into display text and finds a web address in such text. The
 * decoder asks utf8_sequence_length at each position how many bytes form a character, and
 * output_line_text trims its result; no state is kept between calls.
 */
#include "evaluation/output_reader.h"

namespace quellin {

namespace {

// Length of the well-formed sequence starting at `i`, or 0 when there is none.
int utf8_sequence_length(const QByteArray &b, int i, char32_t &cp)
{
    const auto byte = [&b](int k) { return static_cast<unsigned char>(b[k]); };
    const unsigned char lead = byte(i);
    int len = 0;
    char32_t min = 0;
    if (lead < 0x80) {
        cp = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        // C0 and C1 are left out as leads, since they could only start overlong forms. `min` is
        // the smallest value that needs this length.
        len = 2, cp = lead & 0x1F, min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        len = 3, cp = lead & 0x0F, min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        len = 4, cp = lead & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (i + len > b.size())
        return 0;
    for (int k = 1; k < len; ++k) {
        const unsigned char c = byte(i + k);
        if ((c & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (c & 0x3F);
    }
    // E0 80 80 has the right shape but gives 0, below 0x800, so it is refused.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

} // namespace

QString decode_utf8_dropping_invalid(const QByteArray &bytes)
{
    QString out;
    out.reserve(bytes.size());
    int i = 0;
    while (i < bytes.size()) {
        char32_t cp = 0;
        const int len = utf8_sequence_length(bytes, i, cp);
        if (len == 0) {
            // Only one byte is skipped, so E2 followed by 41 still yields the letter A.
            ++i; // a stray byte; whatever follows is decoded on its own
            continue;
        }
        // Such values need two UTF-16 units, and a QChar holds one.
        if (cp >= 0x10000) {
            const char32_t u[1] = {cp};
            out += QString::fromUcs4(u, 1);
        } else {
            out += QChar(static_cast<char16_t>(cp));
        }
        i += len;
    }
    return out;
}

QString output_line_text(const QByteArray &raw_line)
{
    return decode_utf8_dropping_invalid(raw_line).trimmed();
}

QString extract_url(const QString &line)
{
    int start = line.indexOf(QLatin1String("http://"));
    if (start < 0)
        start = line.indexOf(QLatin1String("https://"));
    if (start < 0)
        return {};
    const int blank = line.indexOf(QLatin1Char(' '), start);
    return blank < 0 ? line.mid(start) : line.mid(start, blank - start);
}

} // namespace quellin
