// One run at a time per herd folder, across processes.
#include "core/run_lock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

using namespace quellin;

namespace {

const QString HOLDER = QStringLiteral(QUELLIN_BIN_DIR "/run_lock_holder");

// A second process holding (or trying to take) the folder's lock.
struct HolderProcess {
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    QString output;

    HolderProcess(const QString &folder, const QString &what)
    {
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->start(HOLDER, {folder, what});
    }
    // True once it says it holds the lock; false when it ended without.
    bool held()
    {
        while (!output.contains(QStringLiteral("held\n"))) {
            if (process->state() == QProcess::NotRunning || !process->waitForReadyRead(10000)) {
                output += QString::fromUtf8(process->readAll());
                return output.contains(QStringLiteral("held\n"));
            }
            output += QString::fromUtf8(process->readAll());
        }
        return true;
    }
    int finish() // closes its input: a holder gives the lock back and ends
    {
        process->closeWriteChannel();
        process->waitForFinished(10000);
        output += QString::fromUtf8(process->readAll());
        return process->exitCode();
    }
};

QByteArray lock_file_bytes(const QTemporaryDir &dir)
{
    QFile f(dir.filePath(QString::fromLatin1(RUN_LOCK_FILE)));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(RunLock, SecondProcessIsRefusedWithWhatRunsAndSinceWhen)
{
    ASSERT_TRUE(QFile::exists(HOLDER));
    QTemporaryDir dir;
    HolderProcess first(dir.path(), QStringLiteral("task 2 (GENETIC EVALUATION — GROWTH TRAIT)"));
    ASSERT_TRUE(first.held()) << first.output.toStdString();

    const std::optional<RunLockHolder> file = parse_run_lock_file(lock_file_bytes(dir));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->pid, first.process->processId());
    EXPECT_EQ(file->program, QStringLiteral("run_lock_holder"));
    EXPECT_EQ(file->what, QStringLiteral("task 2 (GENETIC EVALUATION — GROWTH TRAIT)"));
    EXPECT_LE(qAbs(file->since.secsTo(QDateTime::currentDateTime())), 60);

    // Refused here and in a third process, with the same text naming the holder.
    RunLockAttempt here = try_run_lock(dir.path(), QStringLiteral("task 1 (PEDIGREE DATA PROCESSING)"));
    EXPECT_FALSE(here.lock.held());
    const QString expected =
        QStringLiteral("the herd folder is in use: task 2 (GENETIC EVALUATION — GROWTH TRAIT) has been running there "
                       "since %1 (run_lock_holder, process %2 on %3); start again when it has finished")
            .arg(file->since.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
            .arg(first.process->processId())
            .arg(file->host);
    EXPECT_EQ(here.error, expected);
    HolderProcess third(dir.path(), QStringLiteral("estimate 3"));
    EXPECT_FALSE(third.held());
    EXPECT_EQ(third.finish(), 1);
    EXPECT_EQ(third.output, QStringLiteral("ERROR: ") + expected + QLatin1Char('\n'));

    // Given back on a clean end: the file goes, and the next run starts without a word.
    EXPECT_EQ(first.finish(), 0);
    EXPECT_FALSE(QFile::exists(dir.filePath(QString::fromLatin1(RUN_LOCK_FILE))));
    RunLockAttempt after = try_run_lock(dir.path(), QStringLiteral("task 1 (PEDIGREE DATA PROCESSING)"));
    EXPECT_TRUE(after.lock.held()) << after.error.toStdString();
    EXPECT_FALSE(after.taken_over);
}

TEST(RunLock, LockOfAKilledProcessIsTakenOver)
{
    QTemporaryDir dir;
    HolderProcess killed(dir.path(), QStringLiteral("task 1 (PEDIGREE DATA PROCESSING)"));
    ASSERT_TRUE(killed.held()) << killed.output.toStdString();
    const qint64 pid = killed.process->processId();
    killed.process->kill(); // no clean-up of any kind
    killed.process->waitForFinished();
    ASSERT_FALSE(lock_file_bytes(dir).isEmpty()); // the file stays, naming the dead run

    RunLockAttempt attempt = try_run_lock(dir.path(), QStringLiteral("estimate 2"));
    ASSERT_TRUE(attempt.lock.held()) << attempt.error.toStdString();
    ASSERT_TRUE(attempt.taken_over);
    EXPECT_EQ(attempt.taken_over->pid, pid);
    EXPECT_EQ(attempt.taken_over->what, QStringLiteral("task 1 (PEDIGREE DATA PROCESSING)"));
    EXPECT_TRUE(run_lock_takeover_line(*attempt.taken_over)
                    .startsWith(QStringLiteral("  Lock of a run that ended without releasing it taken over: task 1 "
                                               "(PEDIGREE DATA PROCESSING), started ")));
    const std::optional<RunLockHolder> now = parse_run_lock_file(lock_file_bytes(dir));
    ASSERT_TRUE(now);
    EXPECT_EQ(now->pid, QCoreApplication::applicationPid());
    EXPECT_EQ(now->what, QStringLiteral("estimate 2"));
}

// A command that holds the lock may start a task that takes it again; the folder stays
// locked for other processes until the last holder lets go.
TEST(RunLock, ReentrantWithinOneProcess)
{
    QTemporaryDir dir;
    RunLockAttempt outer = try_run_lock(dir.path(), QStringLiteral("estimate 3"));
    ASSERT_TRUE(outer.lock.held());
    {
        RunLockAttempt inner = try_run_lock(dir.path() + QStringLiteral("/."), QStringLiteral("task 3"));
        ASSERT_TRUE(inner.lock.held()) << inner.error.toStdString();
    }
    HolderProcess other(dir.path(), QStringLiteral("task 1"));
    EXPECT_FALSE(other.held());
    EXPECT_TRUE(other.output.contains(QStringLiteral("estimate 3 has been running there since ")))
        << other.output.toStdString();
    other.finish();

    outer.lock.release();
    HolderProcess later(dir.path(), QStringLiteral("task 1"));
    EXPECT_TRUE(later.held()) << later.output.toStdString();
    EXPECT_EQ(later.finish(), 0);

    EXPECT_FALSE(try_run_lock(dir.filePath(QStringLiteral("missing")), QStringLiteral("task 1")).lock.held());
}
