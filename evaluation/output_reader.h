#pragma once
#include <QByteArray>
#include <QString>

namespace quellin {

// Decodes UTF-8, leaving out every byte that is not part of a well-formed sequence
// (overlong forms, surrogates and values above U+10FFFF included).
QString decode_utf8_dropping_invalid(const QByteArray &bytes);

// One raw line of child process output as the console shows it: decoded and trimmed.
// Empty means the line is skipped.
QString output_line_text(const QByteArray &raw_line);

// The web address in a line of output, or an empty text when there is none.
// An "http://" address wins over an earlier "https://" one; the address ends before
// the first blank after its start.
QString extract_url(const QString &line);

} // namespace quellin
