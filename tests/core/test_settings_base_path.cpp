/*
 * Checks the climb from a program's folder to the nearest folder that holds a sub-folder named
 * wombat, and the rule for when a configured folder takes over. find_base_path looks in the start
 * folder and its four ancestors and otherwise settles for the fifth ancestor unseen, stopping
 * early at the root. default_base_path runs the same search but prefers a configured, non-empty
 * folder to that unseen fallback. The layouts are built on disk in temporary folders.
 */
#include "core/base_path.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using quellin::default_base_path;
using quellin::find_base_path;

namespace {
struct BasePathCase {
    // Becomes part of the gtest name through the generator below, so it must be unique and use
    // characters gtest accepts there.
    const char *name;
    QStringList wombat_dirs;  // folders created as `wombat` sub-folders' parents, relative
    QStringList wombat_files; // plain files named wombat (must not count)
    QString exe_dir;
    QString expected;
};

// The instantiated cases run as Layouts/BasePathSearch, which keeps them apart from the plain TEST
// cases below that use the same suite name without this fixture.
class BasePathSearch : public ::testing::TestWithParam<BasePathCase> {};

TEST_P(BasePathSearch, FindsNearestWombatFolderWithinFourAncestors)
{
    const BasePathCase &c = GetParam();
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    QDir root(tmp.path());
    // Made before the plain files, because opening a file for writing does not create its parent
    // folders.
    ASSERT_TRUE(root.mkpath(c.exe_dir));
    for (const QString &d : c.wombat_dirs)
        ASSERT_TRUE(root.mkpath(d + QStringLiteral("/wombat")));
    for (const QString &f : c.wombat_files) {
        QFile file(root.filePath(f + QStringLiteral("/wombat")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // The paths are compared as text, so the expected one is cleaned to the same form.
    EXPECT_EQ(find_base_path(root.filePath(c.exe_dir)), QDir::cleanPath(root.filePath(c.expected)));
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, BasePathSearch,
    ::testing::Values(
        BasePathCase{"beside_exe", {"app"}, {}, "app", "app"},
        BasePathCase{"two_levels_up", {"top"}, {}, "top/a/b", "top"},
        BasePathCase{"fourth_ancestor", {"r"}, {}, "r/a/b/c/d", "r"},
        BasePathCase{"nearest_wins", {"x", "x/y"}, {}, "x/y/z", "x/y"},
        // Nothing in the exe folder or its four ancestors: the fifth ancestor, untested.
        BasePathCase{"none_within_four", {"t"}, {}, "t/a1/a2/a3/a4/a5/bin", "t/a1"},
        BasePathCase{"plain_file_ignored", {}, {"f/a/b/c/d/e"}, "f/a/b/c/d/e", "f"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(BasePathSearch, StopsAtTheRoot)
{
    // The root has no parent to climb to, so this holds whether or not it contains a wombat
    // folder.
    EXPECT_EQ(find_base_path(QDir::rootPath()), QDir::rootPath());

    // A folder at most three levels below the root: the search climbs to the root.
    QTemporaryDir tmp(QDir::tempPath() + QStringLiteral("/qb-XXXXXX"));
    ASSERT_TRUE(tmp.isValid());
    // With links resolved, the number of slashes equals the depth below the root: /tmp/qb-abc has
    // two and lies two levels down.
    const QString exe = QDir(tmp.path()).canonicalPath();
    const int depth = exe.count(QLatin1Char('/'));
    if (depth > 3)
        GTEST_SKIP() << "temporary folder too deep for this case: " << exe.toStdString();
    // Walks the chain of parents that the search will climb. A wombat folder on the way would be a
    // correct answer other than the root, so the case is skipped then.
    for (QString p = exe; ; p = QFileInfo(p).absolutePath()) {
        if (QFileInfo(p + QStringLiteral("/wombat")).isDir())
            GTEST_SKIP() << "a wombat folder exists above the temporary folder";
        if (p == QDir::rootPath())
            break;
    }
    EXPECT_EQ(find_base_path(exe), QDir::rootPath());
}
// An installed program lies in no herd: the configured working folder serves then, and
// only then.
TEST(BasePathSearch, ConfiguredFolderServesOnlyWhenNoWombatFolderIsFound)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QDir root(tmp.path());
    ASSERT_TRUE(root.mkpath(QStringLiteral("herd/wombat")) && root.mkpath(QStringLiteral("herd/bin")));
    ASSERT_TRUE(root.mkpath(QStringLiteral("t/a1/a2/a3/a4/a5/bin")) && root.mkpath(QStringLiteral("data")));
    const QString configured = root.filePath(QStringLiteral("data"));
    const QString herd_bin = root.filePath(QStringLiteral("herd/bin"));
    const QString lost_bin = root.filePath(QStringLiteral("t/a1/a2/a3/a4/a5/bin"));

    // The search finds herd one level above bin, so the configured folder is passed over although
    // it exists.
    EXPECT_EQ(default_base_path(herd_bin, configured), root.filePath(QStringLiteral("herd")));
    EXPECT_EQ(default_base_path(lost_bin, configured), configured);
    // With nothing configured the fifth ancestor remains: a5, a4, a3 and a2 are examined in vain,
    // and a1 is returned.
    EXPECT_EQ(default_base_path(lost_bin, QString()), root.filePath(QStringLiteral("t/a1")));
}
} // namespace
