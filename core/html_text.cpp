/*
 * Replaces characters special to HTML with entities in a single pass, so the ampersand of an
 * inserted entity is never escaped again.
 */
#include "core/html_text.h"

namespace quellin {

QString html_escape(const QString &text)
{
    QString out;
    // Leaves room for some entities without regrowing.
    out.reserve(text.size() + text.size() / 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        case '\'': out += QLatin1String("&#x27;"); break;
        default: out += c;
        }
    }
    return out;
}

} // namespace quellin
