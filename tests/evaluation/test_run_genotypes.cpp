// The run folder's genotype file, written from the herd's when wombat.par names one.
#include "prep_test_util.h"

#include "core/atomic_file.h"
#include "evaluation/run_genotypes.h"

#include <QFileInfo>

using namespace prep_test;
using namespace quellin;

namespace {

// The first field is the number written to the run's genotype file and the fifth is the animal's
// ID, so X-9 becomes 3.
const char *PED_RCD = "       1       0       0 3 D100\r\n       2       0       0 3 L7\r\n       3       1       2 3 X-9\r\n";

} // namespace

TEST(RunGenotypes, NamedFileIsWrittenWithPedigreeNumbersAndTheMapCopied)
{
    WorkFolder work;
    work.write(QStringLiteral("ped_maker/results/recode/ped.rcd"), PED_RCD);
    QDir(work.base()).mkpath(QStringLiteral("genotypes"));
    // The layout is uneven on purpose: a byte order mark, CR LF and LF endings, a blank line, a
    // tab, leading spaces and no final line break.
    work.write(QStringLiteral("genotypes/genotypes.txt"), "\xEF\xBB\xBFX-9 0125\r\n\r\nD100\t2101\n  L7 1111");
    work.write(QStringLiteral("genotypes/snp_map.txt"), "a 1 10\nb 1 20\nc 2 5\nd 2 9\n");
    // The keyword is matched in lower case too, and the text after # is not part of the names.
    work.write(QStringLiteral("wombat/wombat_p/wombat.par"),
               "DATA data_p.final\ngenotypes  geno.txt  MAP map.txt # single-step\n");
    LogLines log;
    write_run_genotypes(work.base(), work.path(QStringLiteral("wombat/wombat_p")), log.fn());
    // Records keep the herd file's order, not the order of their numbers. Only the ID is replaced:
    // the tab after D100 stays, while the mark, leading spaces and blank line go and each line
    // ends in LF.
    EXPECT_EQ(read_bytes(work.path(QStringLiteral("wombat/wombat_p/geno.txt"))), "3 0125\n1\t2101\n2 1111\n");
    EXPECT_EQ(read_bytes(work.path(QStringLiteral("wombat/wombat_p/map.txt"))), "a 1 10\nb 1 20\nc 2 5\nd 2 9\n");
    EXPECT_EQ(log.lines, (QStringList{
                             "  Genotypes: wombat.par names geno.txt: writing it from genotypes/genotypes.txt with "
                             "ped.rcd numbers",
                             "  Genotypes of 3 animals written to geno.txt"}));
}

TEST(RunGenotypes, WithoutAGenotypesLineNothingIsReadOrWritten)
{
    WorkFolder work;
    // No ped.rcd and no genotype file: a run folder that names no genotypes needs neither.
    work.write(QStringLiteral("wombat/wombat_p/wombat.par"), "DATA data_p.final\n# GENOTYPES g.txt\n");
    LogLines log;
    write_run_genotypes(work.base(), work.path(QStringLiteral("wombat/wombat_p")), log.fn());
    EXPECT_TRUE(log.lines.isEmpty());
    // The commented-out GENOTYPES line must not count, so wombat.par is still the only file in the
    // folder.
    EXPECT_EQ(QDir(work.path(QStringLiteral("wombat/wombat_p"))).entryList(QDir::Files), QStringList{"wombat.par"});
}

TEST(RunGenotypes, FaultsNameTheHerdFileAndLine)
{
    WorkFolder work;
    work.write(QStringLiteral("ped_maker/results/recode/ped.rcd"), PED_RCD);
    work.write(QStringLiteral("wombat/wombat_p/wombat.par"), "GENOTYPES g.txt\n");
    LogLines log;
    const QString folder = work.path(QStringLiteral("wombat/wombat_p"));
    // A call that returns normally reaches ADD_FAILURE, so a missing exception cannot pass
    // unnoticed.
    try {
        write_run_genotypes(work.base(), folder, log.fn());
        ADD_FAILURE();
    } catch (const FileError &e) {
        EXPECT_EQ(std::string(e.what()), "genotypes/genotypes.txt not found: " +
                                             QDir::toNativeSeparators(work.path("genotypes/genotypes.txt")).toStdString());
    }
    QDir(work.base()).mkpath(QStringLiteral("genotypes"));
    // The first record is good and the second animal is unknown, so the failure comes after a line
    // that could already have been written.
    work.write(QStringLiteral("genotypes/genotypes.txt"), "D100 01\nL8 11\n");
    try {
        write_run_genotypes(work.base(), folder, log.fn());
        ADD_FAILURE();
    } catch (const FileError &e) {
        EXPECT_EQ(std::string(e.what()), "genotypes/genotypes.txt, line 2: animal 'L8' is not in ped.rcd");
    }
    // Checked after both failures: neither the missing herd file nor the unknown animal may leave
    // a partial g.txt for a later run to pick up.
    EXPECT_FALSE(QFileInfo::exists(work.path(QStringLiteral("wombat/wombat_p/g.txt"))));
}
