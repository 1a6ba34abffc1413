/*
 * Turns a line of console text into an HTML fragment, choosing its colour from words found in it.
 * The colour is picked from the raw text and escaping comes last, so entities cannot affect the
 * match.
 */
#include "app/console_format.h"

#include <initializer_list>

namespace quellin {

namespace {
// Case-sensitive, so the caller passes lowered text and lower-case words.
bool contains_any(const QString &text, std::initializer_list<const char *> words)
{
    for (const char *word : words) {
        if (text.contains(QLatin1String(word)))
            return true;
    }
    return false;
}

QString colour_span(const char *colour, const QString &inner)
{
    return QStringLiteral("<span style=\"color:%1;\">%2</span>").arg(QLatin1String(colour), inner);
}
} // namespace

// The first match wins, so the order of the tests is the priority. "Reading pedigree: error" is
// red although it also has purple words, and "Pedigree completed" is green. Words match inside
// longer ones too: "inactive" contains "active". The asterisk tests read the original text, and
// three in a row are red before the grey test is reached.
QString console_line_colour(const QString &text)
{
    const QString lower = text.toLower();
    const char *colour = CONSOLE_PLAIN;
    if (lower.contains(QLatin1String("error")) || text.contains(QLatin1String("***"))
        || lower.contains(QLatin1String("stop ")))
        colour = CONSOLE_RED;
    else if (contains_any(lower, {"warning", "warn"}))
        colour = CONSOLE_YELLOW;
    else if (contains_any(lower, {"pcg", "iterations", "equations", "no. of"}))
        colour = CONSOLE_CYAN;
    else if (contains_any(lower, {"finished", "succeeded", "completed", "active"}))
        colour = CONSOLE_GREEN;
    else if (text.startsWith(QLatin1String("**")) && text.endsWith(QLatin1String("**")))
        colour = CONSOLE_GREY;
    else if (contains_any(lower, {"reading", "pedigree", "data file"}))
        colour = CONSOLE_PURPLE;
    return QLatin1String(colour);
}


QString format_output_line(const QString &text, const QString &ts)
{
    QString fragment;
    if (!ts.isEmpty())
        fragment = colour_span(CONSOLE_DIM, QLatin1Char('[') + html_escape(ts) + QLatin1Char(']'))
                   + QLatin1Char(' ');
    const QString colour = console_line_colour(text);
    return fragment + QStringLiteral("<span style=\"color:%1;\">%2</span>").arg(colour, html_escape(text));
}

} // namespace quellin
