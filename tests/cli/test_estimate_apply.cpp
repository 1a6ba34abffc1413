// Putting REML estimates into a parameter file: only the COVARIANCE statements change.
#include "cli/cmd_estimate.h"

#include <gtest/gtest.h>

using quellin::replace_covariance_statements;

TEST(EstimateApply, ReplacesCovarianceStatementsInPlaceAndKeepsEverythingElse)
{
    const QString estimates = QStringLiteral("COVARIANCE animal 2.5\n-1.25 30\nCOVARIANCE residual 3\n0.5 60\n");
    struct Case {
        const char *name;
        QString par;
        QString want;
    };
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
