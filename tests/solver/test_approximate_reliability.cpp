// Approximate reliabilities (record, progeny and parent-average contributions) on a pedigree
// small enough to follow by hand, and how far they are from the exact ones there.
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

namespace {

// Six related animals: 3 and 4 are full sibs of founders 1 and 2, 5 a progeny of 3 with an
// unknown dam, 6 a progeny of the full sibs 3 x 4 (F = 1/4). Animal 2 has no record, animal 4
// two. Then 60 unrelated founders with one record each, half in each herd, so that the herd
// effects are well estimated. One trait, var_a = 1, var_e = 3, a fixed herd effect: herd 1
// has 4 + 30 records, herd 2 has 2 + 30.
constexpr int kFillers = 60;
const int kHerdRecords[3] = {0, 34, 32};

std::string pedigree_text()
{
    std::string text = "1 0 0\n2 0 0\n3 1 2\n4 1 2\n5 3 0\n6 3 4\n";
    for (int k = 0; k < kFillers; ++k)
        text += std::to_string(7 + k) + " 0 0\n";
    return text;
}

int filler_herd(int k) { return 1 + k % 2; }

std::string data_text()
{
    std::string text = "1 1 10.5\n3 1 11.2\n4 1 9.8\n4 1 10.1\n5 2 12.0\n6 2 12.9\n";
    for (int k = 0; k < kFillers; ++k)
        text += std::to_string(7 + k) + ' ' + std::to_string(filler_herd(k)) + ' ' + std::to_string(10 + k % 7) + '\n';
    return text;
}

const char *const kParameters = "PEDIGREE ped.final\nDATA data.dat\nFIELDS animal herd y\nRESPONSE y\nTRAITS y\n"
                                "FIXED herd\nANIMAL animal\nCOVARIANCE animal 1\nCOVARIANCE residual 3\n";

// The approximation worked through by hand for this herd.
std::map<int, double> hand_reliabilities()
{
    const double var_a = 1.0, var_e = 3.0;
    // Own records: each weighs (1 - 1/n) / var_e, n the records of its herd.
    const double herd1 = (1.0 - 1.0 / kHerdRecords[1]) / var_e, herd2 = (1.0 - 1.0 / kHerdRecords[2]) / var_e;
    double m[7] = {0, herd1, 0.0, herd1, 2.0 * herd1, herd2, herd2};
    // Mendelian sampling variance / var_a: founders 1, both parents known 1/2 - (F_s + F_d)/4,
    // one parent known 3/4 - F_p/4 (no parent is inbred).
    const double d[7] = {0, 1.0, 1.0, 0.5, 0.5, 0.75, 0.5};
    // Progeny to parents, youngest first: 1/4 M / (1 + (d + 1/4) var_a M) to each known parent.
    auto pass = [&](int k) { return 0.25 * m[k] / (1.0 + (d[k] + 0.25) * var_a * m[k]); };
    const double from6 = pass(6);
    m[3] += from6;
    m[4] += from6;
    m[3] += pass(5);
    const double from4 = pass(4);
    m[1] += from4;
    m[2] += from4;
    const double from3 = pass(3);
    m[1] += from3;
    m[2] += from3;
    // Parent averages, oldest first: PEV = 1 / (M + 1 / (d var_a + (PEV_sire + PEV_dam) / 4)).
    double pev[7] = {};
    pev[1] = 1.0 / (m[1] + 1.0 / var_a);
    pev[2] = 1.0 / (m[2] + 1.0 / var_a);
    pev[3] = 1.0 / (m[3] + 1.0 / (0.5 * var_a + (pev[1] + pev[2]) / 4.0));
    pev[4] = 1.0 / (m[4] + 1.0 / (0.5 * var_a + (pev[1] + pev[2]) / 4.0));
    pev[5] = 1.0 / (m[5] + 1.0 / (0.75 * var_a + pev[3] / 4.0));
    pev[6] = 1.0 / (m[6] + 1.0 / (0.5 * var_a + (pev[3] + pev[4]) / 4.0));
    const double f[7] = {0, 0, 0, 0, 0, 0, 0.25};
    std::map<int, double> r2;
    for (int i = 1; i <= 6; ++i)
        r2[i] = 1.0 - pev[i] / ((1.0 + f[i]) * var_a);
    // The unrelated founders: their own record only.
    for (int k = 0; k < kFillers; ++k)
        r2[7 + k] = 1.0 - 1.0 / ((filler_herd(k) == 1 ? herd1 : herd2) + 1.0 / var_a) / var_a;
    return r2;
}

class Folder {
public:
    Folder()
    {
        write("ped.final", pedigree_text());
        write("data.dat", data_text());
        write("wombat.par", kParameters);
    }
    void write(const std::string &name, const std::string &text) const
    {
        std::ofstream(path(name), std::ios::binary | std::ios::trunc) << text;
    }
    // Runs `wombat --solvit --reliabilities [extra]`; the reliabilities by animal.
    std::map<int, double> reliabilities(const QStringList &extra) const
    {
        QProcess wombat;
        wombat.setWorkingDirectory(dir_.path());
        wombat.setProcessChannelMode(QProcess::MergedChannels);
        wombat.start(QStringLiteral(QUELLIN_BIN_DIR "/wombat"),
                     QStringList{QStringLiteral("--solvit"), QStringLiteral("--reliabilities")} + extra);
        EXPECT_TRUE(wombat.waitForFinished(120000));
        const std::string output = QString::fromUtf8(wombat.readAll()).toStdString();
        EXPECT_EQ(wombat.exitCode(), 0) << output;
        std::ifstream in(path("RnSoln_animal_rel.dat"));
        std::string header;
        std::getline(in, header);
        EXPECT_EQ(header, "Run Animal Trait PEV Reliability");
        std::map<int, double> out;
        int run = 0, animal = 0, trait = 0;
        double pev = 0, r2 = 0;
        while (in >> run >> animal >> trait >> pev >> r2) {
            EXPECT_EQ(trait, 1);
            out[animal] = r2;
        }
        return out;
    }

private:
    std::string path(const std::string &name) const
    {
        return QDir(dir_.path()).filePath(QString::fromStdString(name)).toStdString();
    }
    QTemporaryDir dir_;
};

} // namespace

TEST(ApproximateReliability, FollowsTheHandWorkedContributionsAndStaysNearTheExactValues)
{
    const std::map<int, double> want = hand_reliabilities();
    Folder folder;
    const std::map<int, double> approx = folder.reliabilities({QStringLiteral("approx")});
    ASSERT_EQ(approx.size(), want.size());
    for (const auto &[animal, r2] : want) {
        SCOPED_TRACE("animal " + std::to_string(animal));
        EXPECT_NEAR(approx.at(animal), r2, 1e-8); // printed with 8 decimals
    }

    // The approximation leaves out the covariances between relatives' and fixed effects'
    // errors. With the herd effects well estimated it stays within 0.025 of the exact value (the
    // diagonal of the inverse of the equations), except for the offspring of full sibs, whose
    // parents' errors are correlated (0.075); and it keeps the order of animals whose exact
    // values are more than 0.05 apart.
    const std::map<int, double> exact = folder.reliabilities({});
    ASSERT_EQ(exact.size(), want.size());
    for (const auto &[animal, r2] : exact) {
        SCOPED_TRACE("animal " + std::to_string(animal));
        EXPECT_NEAR(approx.at(animal), r2, animal == 6 ? 0.075 : 0.025);
        for (const auto &[other, r2_other] : exact) {
            if (r2 > r2_other + 0.05) {
                EXPECT_GT(approx.at(animal), approx.at(other)) << "against animal " << other;
            }
        }
    }
}
