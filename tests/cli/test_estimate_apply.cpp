// Putting REML estimates into a parameter file: only the COVARIANCE statements change, and
// only with a complete, valid set.
#include "cli/cmd_estimate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using quellin::replace_covariance_statements;

// Calls the text replacement directly, without files. A statement runs from its keyword over its
// continuation lines, and all of these are exchanged for the matching statement in `estimates`.
TEST(EstimateApply, ReplacesCovarianceStatementsInPlaceAndKeepsEverythingElse)
{
    // Each matrix is given as its lower triangle, row by row: "2.5", then "-1.25 30", is a 2 x 2
    // matrix with variances 2.5 and 30 and covariance -1.25.
    const QString estimates = QStringLiteral("COVARIANCE animal 2.5\n-1.25 30\nCOVARIANCE residual 3\n0.5 60\n");
    struct Case {
        const char *name;
        QString par;
        QString want;
    };
    // In the first case three old lines for `animal` become two, and the comment after them stays
    // although it holds numbers. In the second the file's own order, residual first, is kept over
    // the order of the estimates, and no line end is added after "RUN 2". In the third the LF
    // inside the estimates becomes CR LF to match the file.
    const Case cases[] = {
        {"rows on continuation lines, comments between and after",
         QStringLiteral("DATA d.dat   # data\n# Genetic\nCOVARIANCE animal\n   2.25\n  -1.8  36\n# Residual: SD 1.7, 8.0\n"
                        "COVARIANCE residual 2.89 -1.36 64\nSOLVER TOLERANCE 1e-12\n"),
         QStringLiteral("DATA d.dat   # data\n# Genetic\nCOVARIANCE animal 2.5\n-1.25 30\n# Residual: SD 1.7, 8.0\n"
                        "COVARIANCE residual 3\n0.5 60\nSOLVER TOLERANCE 1e-12\n")},
        {"keyword in lower case, residual first, no line end at the close",
         QStringLiteral("covariance residual 1 0 1\ncovariance animal 1\n0 1\nRUN 2"),
         QStringLiteral("COVARIANCE residual 3\n0.5 60\nCOVARIANCE animal 2.5\n-1.25 30\nRUN 2")},
        {"CR LF line ends stay",
         QStringLiteral("COVARIANCE animal 1 0 1\r\nCOVARIANCE residual 1 0 1\r\nRUN 1\r\n"),
         QStringLiteral("COVARIANCE animal 2.5\r\n-1.25 30\r\nCOVARIANCE residual 3\r\n0.5 60\r\nRUN 1\r\n")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(replace_covariance_statements(c.par, estimates).toStdString(), c.want.toStdString()) << c.name;
}

namespace {

// The marker text keeps a missing file from passing as an empty one and shows up plainly in a
// failed comparison.
QByteArray read_bytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

// --apply changes wombat.par only with a complete, valid set of estimates, and then keeps
// the previous file where no run folder's clean-up reaches.
TEST(EstimateApply, RefusesIncompleteOrInvalidEstimatesAndKeepsTheOldFileOutsideTheRunFolder)
{
    QTemporaryDir base;
    const QString run = base.filePath(QStringLiteral("wombat/wombat_r_rep"));
    ASSERT_TRUE(QDir().mkpath(run));
    // One trait, hence three 1 x 1 matrices: animal, pe and residual. A complete set of estimates
    // must give each of them exactly once. The comment on the RANDOM line is there to be
    // preserved.
    const QByteArray par = "PEDIGREE ped.final\nDATA data_r_rep.final\nFIELDS animal pe nba\nRESPONSE nba\n"
                           "ANIMAL animal\nRANDOM pe   # permanent environment\nCOVARIANCE animal 1\n"
                           "COVARIANCE pe 0.64\nCOVARIANCE residual 6.76\n";
    {
        // The block closes the file, and so flushes it, before apply_estimates() reads it.
        QFile f(run + QStringLiteral("/wombat.par"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(par);
    }
    const QString head =
        QStringLiteral("# REML estimates (average information): log L -120.5 after 4 round(s), converged\n");
    struct Case {
        const char *name;
        QString text;
        // Text that must occur in the output; the message may go on after it.
        const char *error; // nullptr: applied
    };
    // The order matters, because the cases share one run folder. Each refused case must leave
    // wombat.par and the absence of a backup as the next one expects them; the applied case
    // changes both, so it comes last. A 1 x 1 matrix of -0.5 is what fails as not positive
    // definite.
    const Case cases[] = {
        {"truncated", head + QStringLiteral("COVARIANCE animal 1.25\nCOVARIANCE pe 0.5\n"),
         "ERROR: wombat/wombat_r_rep/estimate/estimates.par has no COVARIANCE statement for 'residual' (the file is "
         "incomplete); wombat/wombat_r_rep/wombat.par left as it is\n"},
        {"negative variance", head + QStringLiteral("COVARIANCE animal 1.25\nCOVARIANCE pe -0.5\nCOVARIANCE residual 6.5\n"),
         "ERROR: wombat/wombat_r_rep/estimate/estimates.par: the matrix 'pe' is not positive definite"},
        {"repeated residual",
         head + QStringLiteral("COVARIANCE animal 1.25\nCOVARIANCE pe 0.5\nCOVARIANCE residual 6.5\nCOVARIANCE residual 6\n"),
         "ERROR: wombat/wombat_r_rep/estimate/estimates.par gives the COVARIANCE statement for 'residual' 2 times"},
        {"complete", head + QStringLiteral("COVARIANCE animal 1.25\nCOVARIANCE pe 0.5\nCOVARIANCE residual 6.5\n# SE animal 0.5\n"),
         nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // apply_estimates() runs in this process and reports on standard output. GoogleTest allows
        // one capture at a time, so the capture is ended right after the call, before any check
        // can leave the loop.
        testing::internal::CaptureStdout();
        const bool applied = quellin::apply_estimates(base.path(), QStringLiteral("wombat_r_rep"), c.text,
                                                      QStringLiteral("wombat/wombat_r_rep/estimate/estimates.par"), false);
        const std::string out = testing::internal::GetCapturedStdout();
        const QString backups = base.filePath(QStringLiteral("wombat/backups/wombat_r_rep"));
        if (c.error) {
            EXPECT_FALSE(applied);
            EXPECT_NE(out.find(c.error), std::string::npos) << out;
            EXPECT_EQ(read_bytes(run + QStringLiteral("/wombat.par")), par);
            // A refusal must not even create the backup folder.
            EXPECT_FALSE(QFileInfo::exists(backups));
            continue;
        }
        ASSERT_TRUE(applied) << out;
        // Only the three values differ from `par`: 1 became 1.25, 0.64 became 0.5 and 6.76 became
        // 6.5. The "# SE" line of the estimates is not carried over.
        EXPECT_EQ(read_bytes(run + QStringLiteral("/wombat.par")),
                  "PEDIGREE ped.final\nDATA data_r_rep.final\nFIELDS animal pe nba\nRESPONSE nba\n"
                  "ANIMAL animal\nRANDOM pe   # permanent environment\nCOVARIANCE animal 1.25\n"
                  "COVARIANCE pe 0.5\nCOVARIANCE residual 6.5\n");
        // Exactly one backup is required before kept[0] is used. Its name ends in the time of the
        // run, so the test checks the pattern and then takes the actual name for the message
        // below.
        const QStringList kept = QDir(backups).entryList(QDir::Files);
        ASSERT_EQ(kept.size(), 1);
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^wombat\\.par\\.\\d{8}-\\d{6}$")).match(kept[0]).hasMatch())
            << kept[0].toStdString();
        EXPECT_EQ(read_bytes(QDir(backups).filePath(kept[0])), par);
        EXPECT_NE(out.find("Estimates applied to wombat/wombat_r_rep/wombat.par (previous file kept as "
                           "wombat/backups/wombat_r_rep/" + kept[0].toStdString() + ")"),
                  std::string::npos)
            << out;
    }
}
