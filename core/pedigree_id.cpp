/*
 * Checks pedigree ids and renders them for messages, decoding UTF-8 so that limits count code
 * points, not bytes.
 */
#include "core/pedigree_id.h"

#include <QVector>

namespace quellin {

namespace {
constexpr int SHOWN_CHARS = 40;

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }
} // namespace

QString pedigree_id_problem(std::string_view id)
{
    // Printable ASCII within the limit needs no decoding, and an empty id passes here too. Longer
    // or non-ASCII ids take the full check below.
    bool plain = id.size() <= static_cast<std::size_t>(PEDIGREE_ID_MAX_CHARS);
    for (const char c : id)
        plain = plain && c > 0x20 && c < 0x7F;
    if (plain)
        return {};
    const QString text = QString::fromUtf8(id.data(), static_cast<int>(id.size()));
    const QVector<uint> points = text.toUcs4();
    for (const uint c : points) {
        // Tested before blanks because a tab is both, and is reported as a control character.
        if (is_control(c))
            return QStringLiteral("holds a control character");
        if (QChar::isSpace(c))
            return QStringLiteral("holds a blank");
    }
    if (points.size() > PEDIGREE_ID_MAX_CHARS)
        return QStringLiteral("has %1 characters (at most %2 fit)").arg(points.size()).arg(PEDIGREE_ID_MAX_CHARS);
    return {};
}

QString shown_pedigree_id(std::string_view id)
{
    const QVector<uint> points = QString::fromUtf8(id.data(), static_cast<int>(id.size())).toUcs4();
    QString out;
    for (int k = 0; k < points.size() && k < SHOWN_CHARS; ++k) {
        const uint c = points[k];
        // Makes invisible characters readable: a tab appears as <U+0009>.
        if (is_control(c))
            out += QStringLiteral("<U+%1>").arg(QString::number(c, 16).toUpper().rightJustified(4, QLatin1Char('0')));
        else
            out += QString::fromUcs4(&c, 1);
    }
    // An ellipsis marks that characters were cut.
    if (points.size() > SHOWN_CHARS)
        out += QChar(0x2026);
    return out;
}

} // namespace quellin
