/*
 * Checks the text lines that StdoutSink hands to its callback, with a list or an empty lambda in
 * place of real standard output. The first test drives the sink through a short run and compares
 * the collected lines in order; the second checks which logged texts set the flag read through
 * saw_error().
 */
#include "cli/stdout_sink.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace quellin;

namespace {
TEST(StdoutSink, PrintsConsoleTextsAsPlainLines)
{
    QStringList out;
    StdoutSink sink([&](const QString &line) { out << line; });
    sink.banner(QStringLiteral("AB"), QString());
    sink.log_line(QStringLiteral("x < y"), QStringLiteral("12:00:01"));
    sink.log_line(QStringLiteral("plain"));
    sink.set_progress(50);
    sink.set_status_done();
    sink.stage_header(1, 2, QStringLiteral("Prep"));
    sink.completion();

    const QString rule(46, QChar(0x2501));
    ASSERT_EQ(out.size(), 12) << out.join(QLatin1Char('\n')).toStdString();
    // The frame follows the title: AB with two blanks on either side needs six bars between the
    // corners.
    EXPECT_EQ(out.mid(0, 6), (QStringList{QStringLiteral("╔══════╗"), QStringLiteral("║  AB  ║"),
                                          QStringLiteral("╚══════╝"), QString(),
                                          QStringLiteral("[12:00:01] x < y"), QStringLiteral("plain")}));
    // The rule comes straight after "plain", so set_progress and set_status_done must print
    // nothing.
    EXPECT_EQ(out[6], rule);
    EXPECT_EQ(out[7], QStringLiteral("  STEP 1/2 ▸ Prep"));
    EXPECT_EQ(out[8], rule);
    // The clock time changes from run to run, so only its shape is matched.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d\\] Starting\\.\\.\\.$")).match(out[9]).hasMatch());
    EXPECT_EQ(out[10], QString());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^✓ ANALYSIS COMPLETE \\[\\d\\d:\\d\\d:\\d\\d\\]$")).match(out[11]).hasMatch());
}

TEST(StdoutSink, OnlyUpperCaseErrorMarksAFailure)
{
    StdoutSink sink([](const QString &) {});
    sink.log_line(QStringLiteral("no error here, 0 errors"));
    sink.plain_line(QStringLiteral("Error-free"));
    EXPECT_FALSE(sink.saw_error());
    sink.log_line(QStringLiteral("ERROR: pedi.csv not found: /x"));
    EXPECT_TRUE(sink.saw_error());
}
} // namespace
