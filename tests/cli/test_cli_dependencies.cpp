// quellin-cli runs where no display or session bus exists: the libraries it loads at start
// (all of them, through the dynamic loader) include no window, GUI or D-Bus library.
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

TEST(CliDependencies, LoadsNoGuiWidgetsOrDBusLibrary)
{
    QProcess ldd;
    ldd.start(QStringLiteral("ldd"), {QStringLiteral(QUELLIN_BIN_DIR "/quellin-cli")});
    ASSERT_TRUE(ldd.waitForFinished(60000));
    ASSERT_EQ(ldd.exitCode(), 0) << ldd.readAllStandardError().toStdString();
    const QString libraries = QString::fromUtf8(ldd.readAllStandardOutput());
    ASSERT_TRUE(libraries.contains(QLatin1String("libQt5Core.so"))) << libraries.toStdString();
    const QRegularExpression forbidden(QStringLiteral("libQt5(Gui|Widgets|DBus)\\.so|libdbus-1\\.so"));
    EXPECT_FALSE(forbidden.match(libraries).hasMatch()) << libraries.toStdString();
}
