/*
 * Table-driven checks of two text helpers: one turns raw bytes into text and leaves out whatever
 * is not valid UTF-8, the other picks a web address out of a line.
 */
#include "evaluation/output_reader.h"

#include <gtest/gtest.h>

using namespace quellin;

// Invalid bytes vanish without a replacement character: in the sixth row a stray continuation byte
// follows two complete characters, and only that byte goes.
TEST(OutputReader, DropsUndecodableBytes)
{
    struct Case {
        QByteArray bytes;
        QString text;
    };
    // Expected texts from Python's bytes.decode("utf-8", "ignore").
    const Case cases[] = {
        {QByteArray("abc\xff"), QStringLiteral("abc")},
        {QByteArray("\xe2\x82x"), QStringLiteral("x")},              // truncated sequence
        {QByteArray("\xc0\xafok"), QStringLiteral("ok")},            // overlong form
        {QByteArray("\xed\xa0\x80z"), QStringLiteral("z")},          // surrogate
        {QByteArray("\xf4\x90\x80\x80q"), QStringLiteral("q")},      // above U+10FFFF
        {QByteArray("\xeb\x8f\xbc\xec\xa7\x80\x80"), QStringLiteral("돼지")},
        {QByteArray("\xf0\x9f\x98\x80"), QString::fromUtf8("\xf0\x9f\x98\x80")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(decode_utf8_dropping_invalid(c.bytes), c.text) << c.bytes.toHex().constData();
}

TEST(OutputReader, ExtractsAddress)
{
    struct Case {
        const char *line;
        const char *url;
    };
    // An http address wins over an https one that comes earlier; it ends at a space or the line's
    // end, and without either scheme the result is empty.
    const Case cases[] = {
        {"Report at http://host/a.html and more words", "http://host/a.html"},
        {"https://secure/x then http://plain/y z", "http://plain/y"},
        {"only https://secure/x/y", "https://secure/x/y"},
        {"http://end", "http://end"},
        {"no address, just http:/ and https:", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(extract_url(QString::fromUtf8(c.line)), QString::fromUtf8(c.url)) << c.line;
}
