// The run stamp of the pedigree files and the identifiers those files can hold.
#include "core/atomic_file.h"
#include "core/pedigree_id.h"
#include "core/pedigree_stamp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quellin;

namespace {

// Creates the parent folders first, so callers can name nested paths. The file is closed when f
// goes out of scope, which puts the bytes on disk before the caller reads them. A failed
// ASSERT_TRUE leaves only this helper, not the calling test.
void write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

TEST(PedigreeStamp, DigestIsSizeAndBlake2b256)
{
    // Expected digests from b2sum -l 256.
    EXPECT_EQ(bytes_digest("abc"), "3 bddd813c634239723171ef3fee98579b94964e3bb1cb3e427262c8c068d52319");
    // Empty input is valid and has a digest of its own; the text is the byte count, a space and
    // the hash in hex.
    EXPECT_EQ(bytes_digest(""), "0 0e5751c026e543b2e8ab2eb06099daa1d1e5df47778f7787faab45cdf12fe3a8");
    QTemporaryDir dir;
    const QByteArray big(9 << 20, 'x'); // more than one read of the file
    write(dir.filePath("f"), big);
    // The in-memory digest serves as the reference, so reading the file in pieces must give the
    // same result as hashing all 9,437,184 bytes at once.
    EXPECT_EQ(file_digest(dir.filePath("f")), bytes_digest(big));
    write(dir.filePath("empty"), QByteArray()); // nothing to map: read instead
    EXPECT_EQ(file_digest(dir.filePath("empty")), "0 0e5751c026e543b2e8ab2eb06099daa1d1e5df47778f7787faab45cdf12fe3a8");
    // A folder or an absent path has to throw, since a returned digest could be mistaken for that
    // of an empty file.
    EXPECT_THROW(file_digest(dir.path()), FileError);
    EXPECT_THROW(file_digest(dir.filePath("absent")), FileError);
}

TEST(PedigreeStamp, SetCheckNamesEveryFileThatDoesNotBelong)
{
    QTemporaryDir dir;
    const QString base = dir.path();
    const QByteArray rcd = "       1       0       0 3 A\r\n", icoef = "icoef\r\n", fin = "1 0 0\r\n";
    write(dir.filePath(PED_RCD_FILE), rcd);
    write(dir.filePath(PED_ICOEF_FILE), icoef);
    write(dir.filePath(PED_FINAL_FILE), fin);
    const QString run = dir.filePath("wombat/wombat_p");
    // The run folder gets the same bytes as the base ped.final, so its copy starts out matching.
    write(run + "/ped.final", fin);

    // No stamp: task 1 never finished.
    PedigreeSetCheck check = check_pedigree_set(base, NEED_RCD | NEED_ICOEF | NEED_FINAL, {run});
    // All three files and the copy exist, so the missing stamp is the sole problem. Fatal because
    // the next line indexes the list.
    ASSERT_EQ(check.problems.size(), 1);
    EXPECT_EQ(check.problems[0], QStringLiteral("ped_maker/results/run.stamp is missing, so task 1 did not finish"));
    // The throwing variant fails on the missing stamp even when just one file is needed.
    EXPECT_THROW(require_pedigree_set(base, NEED_RCD), FileError);

    // The digests go in the order ped.rcd, ped.icoef, ped.final. The first also becomes the run_id
    // checked below.
    write_pedigree_stamp(base, {bytes_digest(rcd), bytes_digest(icoef), bytes_digest(fin)});
    check = check_pedigree_set(base, NEED_RCD | NEED_ICOEF | NEED_FINAL, {run});
    EXPECT_TRUE(check.problems.isEmpty()) << check.problems.join('|').toStdString();
    EXPECT_EQ(check.run_id, bytes_digest(rcd));

    // A newer ped.rcd (a later run killed after stage 3), a changed copy, a missing file.
    write(dir.filePath(PED_RCD_FILE), "       1       0       0 3 B\r\n");
    write(run + "/ped.final", "1 0 0\r\n2 1 0\r\n");
    QFile::remove(dir.filePath(PED_ICOEF_FILE));
    check = check_pedigree_set(base, NEED_RCD | NEED_ICOEF | NEED_FINAL, {run});
    // Problems are compared as an ordered list: the stamped files first, then the copies. The base
    // ped.final is unchanged, so only its copy is reported, and the later check that needs
    // ped.final alone still passes.
    EXPECT_EQ(check.problems,
              (QStringList{"ped_maker/results/recode/ped.rcd is not the file task 1 wrote with the others",
                           "ped_maker/results/icoef/ped.icoef is missing",
                           "wombat/wombat_p/ped.final differs from ped_maker/results/pedigree/ped.final"}));
    // Only what a task reads counts.
    EXPECT_TRUE(check_pedigree_set(base, NEED_FINAL).problems.isEmpty());

    drop_pedigree_stamp(base);
    EXPECT_FALSE(QFile::exists(dir.filePath(PEDIGREE_STAMP_FILE)));
}

TEST(PedigreeId, WhatTheFixedColumnsCanHold)
{
    const struct {
        // The bytes are UTF-8, and the limit of 16 counts characters, so six Hangul syllables in
        // 18 bytes fit. The no-break space row splits its literal because a hex escape takes in
        // every hex digit that follows, and B is one.
        const char *id;
        const char *problem; // "" when the identifier fits
    } cases[] = {
        {"ABCDEFGHIJKLMNOP", ""},                                           // 16 characters
        {"ABCDEFGHIJKLMNOPQ", "has 17 characters (at most 16 fit)"},
        {"\xEB\x8F\xBC\xEC\xA7\x80\xEB\x8F\xBC\xEC\xA7\x80\xEB\x8F\xBC\xEC\xA7\x80", ""}, // 6 characters, 18 bytes
        {"A B", "holds a blank"},
        {"A\xC2\xA0" "B", "holds a blank"},                                // no-break space
        {"A\tB", "holds a control character"},
        {"A\x7F", "holds a control character"},
        {"A\xC2\x85", "holds a control character"},                         // C1 control
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(pedigree_id_problem(c.id), QString::fromUtf8(c.problem)) << c.id;
    // Control characters are spelled out as code points, so they stay visible in a message.
    EXPECT_EQ(shown_pedigree_id("A\aB"), QStringLiteral("A<U+0007>B"));
    const std::string huge(10 << 20, 'Z');
    // Long identifiers are cut to 40 characters plus an ellipsis, while the problem text below
    // still gives the full count: 10 << 20 is 10485760.
    EXPECT_EQ(shown_pedigree_id(huge), QString(40, QLatin1Char('Z')) + QChar(0x2026));
    EXPECT_EQ(pedigree_id_problem(huge), QStringLiteral("has 10485760 characters (at most 16 fit)"));
}
