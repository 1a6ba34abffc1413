#include "core/atomic_file.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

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
