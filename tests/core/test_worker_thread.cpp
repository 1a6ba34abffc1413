/*
 * Checks what a WorkerThread reports and in which order: the job's log lines, then, if the job
 * throws, an ERROR line and a diagnostic naming the exception type, and at the end the finished
 * signal. run_and_record starts the thread, runs an event loop until finished arrives and returns
 * the events as a list of strings to compare. A job receives the base path and a log function and
 * signals failure by throwing. run_inline gives the same lines without starting a thread.
 */
#include "core/atomic_file.h"
#include "core/worker_thread.h"

#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

using namespace quellin;

namespace {
// Everything the worker reports, in the order the interface thread receives it.
QStringList run_and_record(WorkerThread::Job job)
{
    WorkerThread worker(QStringLiteral("/base"), std::move(job));
    QStringList events;
    QEventLoop loop;
    // Queued delivery runs the lambda on the thread that owns loop, so events is not touched by
    // two threads at once. Both connections post to the same receiver, which keeps the order of
    // emission.
    QObject::connect(
        &worker, &WorkerThread::log_signal, &loop, [&](const QString &line) { events << QStringLiteral("log:") + line; },
        Qt::QueuedConnection);
    // Queued like the log lines, so it is handled after the lines emitted before it; quitting the
    // loop here cannot cut any of them off.
    QObject::connect(
        &worker, &QThread::finished, &loop,
        [&] {
            events << QStringLiteral("finished");
            loop.quit();
        },
        Qt::QueuedConnection);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit); // guard against a hang only
    worker.start();
    loop.exec();
    // finished is emitted shortly before the thread has really ended, and destroying a QThread
    // that still runs aborts the program.
    worker.wait();
    return events;
}

TEST(WorkerThread, LinesThenFinishedAfterANormalRun)
{
    const QStringList events = run_and_record([](const QString &base, const LogFn &log) {
        log(QStringLiteral("[1/2] first ") + base);
        log(QStringLiteral("[2/2] second"));
    });
    EXPECT_EQ(events, (QStringList{QStringLiteral("log:[1/2] first /base"), QStringLiteral("log:[2/2] second"),
                                   QStringLiteral("finished")}));
}

TEST(WorkerThread, FailureGivesErrorLineOneDiagnosticThenFinished)
{
    const QStringList events = run_and_record([](const QString &, const LogFn &log) {
        log(QStringLiteral("[1/7] Reading..."));
        throw FileError("pedi.csv not found: /base/pedi.csv");
    });
    // Stops the test here on a wrong count, since the lines below index into the list.
    ASSERT_EQ(events.size(), 4) << events.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(events[0], QStringLiteral("log:[1/7] Reading..."));
    EXPECT_EQ(events[1], QStringLiteral("log:ERROR: pedi.csv not found: /base/pedi.csv"));
    // Just the type name is required, which leaves the rest of the diagnostic's wording free.
    EXPECT_TRUE(events[2].contains(QStringLiteral("quellin::FileError"))) << events[2].toStdString();
    EXPECT_EQ(events[3], QStringLiteral("finished"));
}

TEST(WorkerThread, NonStandardExceptionIsCaughtToo)
{
    // An int has no what() text, yet the same two lines must come out, with the type named in the
    // second.
    const QStringList events = run_and_record([](const QString &, const LogFn &) { throw 42; });
    ASSERT_EQ(events.size(), 3);
    EXPECT_TRUE(events[0].startsWith(QStringLiteral("log:ERROR: "))) << events[0].toStdString();
    EXPECT_TRUE(events[1].contains(QStringLiteral("int")));
    EXPECT_EQ(events[2], QStringLiteral("finished"));
}

TEST(WorkerThread, RunInlineReportsOnTheCallingThread)
{
    WorkerThread worker(QStringLiteral("/base"), [](const QString &, const LogFn &log) {
        log(QStringLiteral("only"));
        throw std::runtime_error("boom");
    });
    QStringList lines;
    // No event loop runs in this test, so a queued line would not be delivered; a direct
    // connection calls the lambda inside the emit.
    QObject::connect(&worker, &WorkerThread::log_signal, &worker, [&](const QString &l) { lines << l; },
                     Qt::DirectConnection);
    // The job's exception must end inside this call as two log lines; if it escaped, the test
    // would fail.
    worker.run_inline();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[1], QStringLiteral("ERROR: boom"));
    EXPECT_TRUE(lines[2].contains(QStringLiteral("std::runtime_error")));
}
} // namespace

// A message built from outside bytes reaches the console whole: NUL, control characters
// and bytes that are not UTF-8 are shown as \xNN, well-formed UTF-8 as it is.
TEST(WorkerThread, UnprintableBytesOfAMessageAreEscaped)
{
    // The first message passes its length, 23, because a C string would end at the NUL. In the
    // second, \xc3( is a lead byte without its continuation, \xc2\x85 is well-formed but encodes a
    // control character, and \xed\xa0\x80 encodes a surrogate, which UTF-8 does not allow; the
    // three bytes of U+B3FC stay as they are.
    const struct {
        std::function<void()> fail;
        QString line;
    } cases[] = {
        {[] { throw FileError(std::string("pedi.csv, line 2: 'A\0B'", 23)); },
         QStringLiteral("log:ERROR: pedi.csv, line 2: 'A\\x00B'")},
        {[] { throw std::runtime_error("tab\there, \x7f\xff\xc3(, \xc2\x85 and \xeb\x8f\xbc\xed\xa0\x80"); },
         QStringLiteral("log:ERROR: tab\\x09here, \\x7F\\xFF\\xC3(, \\xC2\\x85 and \uB3FC\\xED\\xA0\\x80")},
    };
    for (const auto &c : cases) {
        // Capturing c by reference is sound because run_and_record waits for the thread before it
        // returns.
        const QStringList events = run_and_record([&c](const QString &, const LogFn &) { c.fail(); });
        ASSERT_EQ(events.size(), 3);
        EXPECT_EQ(events[0], c.line);
    }
}
