/*
 * Checks how a run folder is emptied and how the command started in it is chosen. The tests build
 * real files, links and permissions in temporary folders, then compare what is left on disk or the
 * command returned. Clean-up reports by its return value: an empty string for success, a message
 * otherwise.
 */
#include "evaluation/run_folders.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quellin;

namespace {
void touch(const QString &path, QFileDevice::Permissions perms = {})
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write("x\n");
    f.close();
    // Without explicit permissions the file keeps those it was created with, which is how the
    // tests get a file that is present but not executable.
    if (perms)
        f.setPermissions(perms);
}
} // namespace

TEST(RunFolders, CleanUpKeepsOnlyParameterExecutablesAndPedigree)
{
    QTemporaryDir tmp;
    const QDir base(tmp.path());
    ASSERT_TRUE(base.mkpath(QStringLiteral("run/old/deeper")) && base.mkpath(QStringLiteral("outside")));
    const QString run = base.filePath(QStringLiteral("run"));
    // Whole names decide what stays: wombat.par.bak goes although it begins with a kept name, and
    // so do the hidden file and the nested folder.
    for (const char *name : {"wombat.par", "wombat.exe", "ped.final", "wombat", "RnSoln_animal.dat",
                             "data_p.final", ".hidden", "old/deeper/x.dat", "wombat.par.bak"})
        touch(run + QLatin1Char('/') + QString::fromLatin1(name));
    const QString outside_file = base.filePath(QStringLiteral("outside/keep.txt"));
    touch(outside_file);
    // Links are removed as links: what they point to stays.
    ASSERT_TRUE(QFile::link(base.filePath(QStringLiteral("outside")), run + QStringLiteral("/dir_link")));
    ASSERT_TRUE(QFile::link(outside_file, run + QStringLiteral("/file_link")));
    // The target never exists, so a check that follows the link would take it for absent and leave
    // it behind.
    ASSERT_TRUE(QFile::link(run + QStringLiteral("/gone"), run + QStringLiteral("/broken_link")));

    EXPECT_EQ(clean_run_folder(run), QString());

    // Hidden and System are needed for the listing to show a leftover dot file or broken link;
    // without them the comparison could pass on a folder that is not empty of them.
    const QStringList left =
        QDir(run).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    EXPECT_EQ(left, (QStringList{QStringLiteral("ped.final"), QStringLiteral("wombat"),
                                 QStringLiteral("wombat.exe"), QStringLiteral("wombat.par")}));
    EXPECT_TRUE(QFile::exists(outside_file));
}

TEST(RunFolders, MissingFolderIsReported)
{
    QTemporaryDir tmp;
    const QString missing = tmp.filePath(QStringLiteral("wombat/wombat_p"));
    EXPECT_TRUE(clean_run_folder(missing).contains(QStringLiteral("not found")));
    touch(tmp.filePath(QStringLiteral("plain_file")));
    // A path that exists but is a plain file must also give a message, though its wording is left
    // open.
    EXPECT_FALSE(clean_run_folder(tmp.filePath(QStringLiteral("plain_file"))).isEmpty());
}

#ifndef Q_OS_WIN
TEST(RunFolders, WombatProgramIsTheRunFoldersExecutableElseTheFallback)
{
    const auto exec = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    struct Case {
        const char *executable; // file made executable in the run folder, "" for none
        const char *plain;      // file present but not executable
        const char *shared;     // executable in the run folder's parent (`wombat`), "" for none
        const char *expected;   // "fallback" for the fallback folder's wombat, "../x" in the parent
    };
    // The run folder comes first, then its parent, then the fallback. A file that is not
    // executable is passed over: in the fifth row the run folder's plain wombat loses to the
    // parent's executable one.
    const Case cases[] = {
        {"wombat", "wombat.exe", "wombat", "wombat"},
        {"wombat.exe", "", "", "wombat.exe"},
        {"", "wombat.exe", "", "fallback"},
        {"", "", "", "fallback"},
        {"", "wombat", "wombat", "../wombat"},
        {"", "", "wombat.exe", "../wombat.exe"},
    };
    for (const Case &c : cases) {
        // Nothing is put in the fallback folder, so the fallback rows also show that its path is
        // returned without a program being there.
        QTemporaryDir top, fallback;
        QDir(top.path()).mkdir(QStringLiteral("wombat_p"));
        const QDir run(top.filePath(QStringLiteral("wombat_p")));
        if (*c.executable)
            touch(run.filePath(QString::fromLatin1(c.executable)), exec);
        if (*c.plain)
            touch(run.filePath(QString::fromLatin1(c.plain)));
        if (*c.shared)
            touch(QDir(top.path()).filePath(QString::fromLatin1(c.shared)), exec);
        const RunCommand cmd = wombat_command(run.path(), fallback.path());
        // cleanPath resolves the "..", so "../wombat" is expected as the parent's own path, not as
        // one leading through wombat_p.
        const QString expected = QString::fromLatin1(c.expected) == QLatin1String("fallback")
            ? QDir(fallback.path()).filePath(QStringLiteral("wombat"))
            : QDir::cleanPath(run.filePath(QString::fromLatin1(c.expected)));
        EXPECT_EQ(cmd.program, expected) << c.expected;
        EXPECT_EQ(cmd.arguments, (QStringList{QStringLiteral("-c"), QStringLiteral("-v"), QStringLiteral("--solvit")}));
        EXPECT_EQ(cmd.working_folder, run.path());
    }
}
#endif
