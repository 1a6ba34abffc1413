#include "core/atomic_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/resource.h>

using namespace quellin;

namespace {

QByteArray read_all(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

// sync() only hands the data to the disk early: the earlier file stays until commit(),
// a writer dropped after a sync leaves it as it was, and what is written after the sync
// still ends up in the file (also past the writer's own buffer size).
TEST(AtomicWriter, SyncNeitherCommitsNorLosesData)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.txt"));
    save_file_atomic(path, "old\n");

    {
        AtomicWriter dropped(path);
        dropped.write(std::string_view("never\n"));
        dropped.sync();
        EXPECT_EQ(read_all(path), QByteArray("old\n"));
    }
    EXPECT_EQ(read_all(path), QByteArray("old\n"));

    const QByteArray big(3 << 20, 'x');
    AtomicWriter writer(path);
    writer.write(std::string_view("head\n"));
    writer.sync();
    writer.write(big);
    writer.sync();
    writer.write(std::string_view("tail\n"));
    EXPECT_EQ(read_all(path), QByteArray("old\n"));
    writer.commit();
    EXPECT_EQ(read_all(path), QByteArray("head\n") + big + QByteArray("tail\n"));
}

// A device that refuses bytes (here: the file size limit of this process, the way a full
// disk refuses them) is reported in the platform's words, whether the refusal comes while
// writing or only at the end; the earlier file stays as it was.
TEST(AtomicWriter, RefusedBytesAreReportedInThePlatformsWords)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.txt"));
    save_file_atomic(path, "old\n");
    const QString expected = QStringLiteral("cannot write %1: %2")
                                 .arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(std::strerror(EFBIG)));
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    for (const int size : {6000, 3 << 20}) { // kept in a buffer until commit(), or written at once
        SCOPED_TRACE(size);
        rlimit small = before;
        small.rlim_cur = 4096;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        QString message;
        try {
            AtomicWriter writer(path);
            writer.write(QByteArray(size, 'x'));
            writer.commit();
        } catch (const FileError &e) {
            message = QString::fromUtf8(e.what());
        }
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &before), 0);
        EXPECT_EQ(message, expected);
        EXPECT_EQ(read_all(path), QByteArray("old\n"));
    }
    std::signal(SIGXFSZ, old_handler);
}
