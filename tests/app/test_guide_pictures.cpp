// The user guide's pictures of the windows are what the program draws today.
#include "app/snapshot.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>

namespace {

// Share of pixels whose colour differs by more than antialiasing does (a channel by more
// than 64 of 255); 1.0 when the sizes differ.
double differing_share(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return 1.0;
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    long long differ = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            const int d = std::max({std::abs(qRed(p[col]) - qRed(q[col])), std::abs(qGreen(p[col]) - qGreen(q[col])),
                                    std::abs(qBlue(p[col]) - qBlue(q[col]))});
            differ += d > 64 ? 1 : 0;
        }
    }
    return double(differ) / (double(x.width()) * x.height());
}

} // namespace

TEST(GuidePictures, EveryWindowPictureMatchesWhatTheProgramDraws)
{
    // Fonts may antialias a little differently; a moved, added or restyled control changes
    // far more than half a percent of a window's pixels. The console's pictures show their
    // lines' clock times and are left out.
    constexpr double TOLERANCE = 0.005;
    const QDir pictures(QStringLiteral(QUELLIN_SOURCE_DIR "/docs/pictures"));
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QUELLIN_CONFIG_DIR"), work.filePath(QStringLiteral("config")));
    // In the sanitizer build the program leaks what Qt's offscreen screen keeps for the
    // process's life, like the tests themselves: the same suppressions, nothing of ours.
    env.insert(QStringLiteral("LSAN_OPTIONS"), QStringLiteral("suppressions=" QUELLIN_LSAN_SUPPRESSIONS));
    QDir(work.path()).mkpath(QStringLiteral("base/wombat"));
    int checked = 0;
    for (const QString &name : quellin::snapshot_names()) {
        if (name.startsWith(QLatin1String("console")))
            continue;
        bool tool = false;
        name.toInt(&tool);
        const QString file = (tool ? QStringLiteral("tool-") : QString()) + name + QStringLiteral(".png");
        const QString drawn_path = work.filePath(file);
        QProcess quellin;
        quellin.setProcessEnvironment(env);
        quellin.start(QStringLiteral(QUELLIN_BIN_DIR "/quellin"),
                      {QStringLiteral("--base"), work.filePath(QStringLiteral("base")), QStringLiteral("--snapshot"), name,
                       drawn_path});
        ASSERT_TRUE(quellin.waitForFinished(120000)) << name.toStdString();
        ASSERT_EQ(quellin.exitCode(), 0) << name.toStdString() << quellin.readAllStandardError().toStdString();
        const QImage guide(pictures.filePath(file)), drawn(drawn_path);
        ASSERT_FALSE(drawn.isNull()) << file.toStdString();
        const double share = guide.isNull() ? 1.0 : differing_share(guide, drawn);
        EXPECT_LE(share, TOLERANCE) << "docs/pictures/" << file.toStdString()
                                    << " no longer matches what `quellin --snapshot " << name.toStdString()
                                    << "` draws (" << 100.0 * share
                                    << " % of its pixels differ); run scripts/pictures.sh and commit the pictures";
        ++checked;
    }
    EXPECT_GE(checked, 10);
}
