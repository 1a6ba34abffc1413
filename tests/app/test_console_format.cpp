/*
 * Checks how a console line becomes coloured HTML. console_line_colour picks the colour by the
 * first rule that matches, and format_output_line escapes the text, wraps it in that colour and
 * puts a time stamp in front if there is one. Both are tested from tables, without a window.
 */
#include "app/console_format.h"

#include <gtest/gtest.h>

using namespace quellin;

namespace {
struct ColourCase {
    const char *text;
    const char *colour;
};

// Some texts match two rules on purpose, so the table fixes the order of the rules as well as
// their words. Case is ignored, and a text that matches no rule, such as the empty one, gets
// #b8cc52.
const ColourCase COLOUR_CASES[] = {
    {"ERROR: pedi.csv not found", "#ff3333"},
    {"warn: the error count is high", "#ff3333"},          // rule 1 before rule 2
    {"Reading pedigree *** broken", "#ff3333"},             // *** anywhere
    {"Run will STOP now", "#ff3333"},                        // "stop " after lower-casing
    {"the run had to stop", "#b8cc52"},                      // no blank after stop
    {"stopped early", "#b8cc52"},
    {"WARNING: 3 duplicates", "#ffcc00"},
    {"  warn only", "#ffcc00"},
    {"**warning: odd**", "#ffcc00"},                        // rule 2 before the aside rule
    {"PCG converged after 40 rounds", "#00d4ff"},
    {"  No. of equations = 25963", "#00d4ff"},
    {"Iterations finished", "#00d4ff"},                      // rule 3 before rule 4
    {"Stage finished", "#00ff41"},
    {"Run succeeded", "#00ff41"},
    {"**Completed**", "#00ff41"},                            // rule 4 before the aside rule
    {"  active boars: 12", "#00ff41"},
    {"** note on pedigree **", "#888888"},                   // aside before the input rule
    {"**", "#888888"},
    {"* note *", "#b8cc52"},
    {"** opens but does not close", "#b8cc52"},
    {"Reading growth.csv", "#c792ea"},
    {"  writing the Pedigree", "#c792ea"},
    {"Opening data file data_p.final", "#c792ea"},
    {"  12480 animals, 3 breeds", "#b8cc52"},
    {"", "#b8cc52"},
};
} // namespace

TEST(ConsoleFormat, ColourIsTheFirstMatchingRule)
{
    for (const ColourCase &c : COLOUR_CASES)
        EXPECT_EQ(console_line_colour(QString::fromUtf8(c.text)), QLatin1String(c.colour)) << c.text;
}

TEST(ConsoleFormat, FragmentEscapesTextAndShowsTimeStamp)
{
    struct Case {
        const char *text;
        const char *ts;
        const char *fragment;
    };
    // An empty time stamp drops the brackets too. The "%1" must come through unchanged, which
    // chained QString::arg calls would endanger, since a later call replaces markers inside text
    // already inserted.
    const Case cases[] = {
        {"<b>bold</b> & more", "",
         "<span style=\"color:#b8cc52;\">&lt;b&gt;bold&lt;/b&gt; &amp; more</span>"},
        {"error in \"x\" 'y'", "12:00:01",
         "<span style=\"color:#555555;\">[12:00:01]</span> "
         "<span style=\"color:#ff3333;\">error in &quot;x&quot; &#x27;y&#x27;</span>"},
        {"100% done %1", "", "<span style=\"color:#b8cc52;\">100% done %1</span>"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(format_output_line(QString::fromUtf8(c.text), QString::fromUtf8(c.ts)), QString::fromUtf8(c.fragment))
            << c.text;
}
