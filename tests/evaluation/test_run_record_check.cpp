// What the runner accepts from a solver that ended with status 0: its record, converged,
// and every file the record names there at its recorded size.
#include "evaluation/run_record_check.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quellin;

namespace {

// A failed open ends only this helper, because ASSERT_TRUE returns from the function it stands in;
// the test is marked failed but goes on. The destructor of QFile closes the file, so the bytes are
// written out before the caller checks sizes.
void write(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

} // namespace

TEST(RunRecordCheck, FinishedRunNeedsAConvergedRecordAndItsFiles)
{
    const QByteArray head = "quellin-run-record 1\nprogram wombat\nrun solve\npedigree-set none\n";
    const QByteArray solutions = "Run Animal Trait Solution Inbreeding\n1 1 1 0.5 0\n"; // 49 bytes
    struct Case {
        const char *name;
        QByteArray record; // empty: none
        bool write_solutions;
        QString problem;   // empty: accepted
    };
    // The text in solutions is a 37-byte header line and a 12-byte row, 49 in all. A record naming
    // 49 is therefore accepted, and one naming 50 is refused with the same message as a missing
    // file. A record with no "ended" line counts as damaged even though the file it names is
    // there.
    const Case cases[] = {
        {"converged, files there", head + "ended converged\ncriterion c\noutput 49 ab RnSoln_animal.dat\n", true, {}},
        {"no record", {}, true,
         QStringLiteral("WOMBAT ended without writing its run record wombat/wombat_p/run.record, so its results cannot "
                        "be used")},
        {"damaged: no end", head + "output 49 ab RnSoln_animal.dat\n", true,
         QStringLiteral("wombat/wombat_p/run.record is damaged, so WOMBAT's results cannot be used")},
        {"not converged", head + "ended not-converged\ncriterion PCG largest change 1e-3\noutput 49 ab RnSoln_animal.dat\n",
         true, QStringLiteral("WOMBAT's run record says the iterations did not converge (PCG largest change 1e-3)")},
        {"solution file missing", head + "ended converged\noutput 49 ab RnSoln_animal.dat\n", false,
         QStringLiteral("wombat/wombat_p/RnSoln_animal.dat is not the file WOMBAT's run record names")},
        {"solution file of another size", head + "ended converged\noutput 50 ab RnSoln_animal.dat\n", true,
         QStringLiteral("wombat/wombat_p/RnSoln_animal.dat is not the file WOMBAT's run record names")},
        {"no animal solutions named", head + "ended converged\n", true,
         QStringLiteral("WOMBAT ended without writing wombat/wombat_p/RnSoln_animal.dat")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own folder, so a file left by an earlier case cannot stand in for one
        // this case omits.
        QTemporaryDir run;
        if (!c.record.isEmpty())
            write(run.filePath(QStringLiteral("run.record")), c.record);
        if (c.write_solutions)
            write(run.filePath(QStringLiteral("RnSoln_animal.dat")), solutions);
        // The real path locates the files; the second argument is the folder name that the
        // messages show.
        EXPECT_EQ(finished_run_problem(run.path(), QStringLiteral("wombat/wombat_p")).toStdString(), c.problem.toStdString());
    }
}
