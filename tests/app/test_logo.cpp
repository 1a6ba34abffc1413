#include "app/about_dialog.h"
#include "app/command_page.h"
#include "app/login_window.h"
#include "app/tool_windows.h"
#include "common/app_logo.h"

#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

using namespace quellin;

namespace {

// The largest picture any label of `widget` shows.
QPixmap largest_label_picture(const QWidget &widget)
{
    QPixmap largest;
    for (const QLabel *label : widget.findChildren<QLabel *>()) {
        const QPixmap shown = label->pixmap(Qt::ReturnByValue);
        if (shown.width() * shown.height() > largest.width() * largest.height())
            largest = shown;
    }
    return largest;
}

bool has_icon(const QWidget &window)
{
    // Without an icon of its own a window shows the application's, which tests leave empty.
    return !window.windowIcon().pixmap(32, 32).isNull();
}

// Settings go to a temporary folder for the test's lifetime.
struct ConfigInTemp {
    QTemporaryDir dir;
    ConfigInTemp() { qputenv("QUELLIN_CONFIG_DIR", dir.path().toUtf8()); }
    ~ConfigInTemp() { qunsetenv("QUELLIN_CONFIG_DIR"); }
};

} // namespace

TEST(Logo, LoginCardAboutDialogAndEveryWindowShowIt)
{
    const ConfigInTemp config;
    QTemporaryDir base; // a working folder without a logo of its own
    ASSERT_TRUE(config.dir.isValid() && base.isValid());

    {
        LoginWindow login(base.path());
        const QPixmap card = largest_label_picture(login);
        EXPECT_GE(card.width(), 100);
        EXPECT_GE(card.height(), 100);
    }
    {
        AboutDialog about(QStringLiteral("desk"), nullptr, base.path());
        EXPECT_FALSE(about.logo_label()->pixmap(Qt::ReturnByValue).isNull());
        EXPECT_TRUE(has_icon(about));
    }
    {
        CommandPage console(base.path());
        EXPECT_TRUE(has_icon(console));
    }
    const ToolWindowTable tools = built_in_tool_windows();
    for (int task = 6; task <= 12; ++task) {
        const std::unique_ptr<QWidget> window(tools.build(task, base.path(), WindowPlacement{QRect(0, 0, 1920, 1080), false}));
        ASSERT_NE(window, nullptr) << task;
        EXPECT_TRUE(has_icon(*window)) << task;
    }

    // A Corvel.png in the working folder takes the logo's place.
    QImage own(40, 20, QImage::Format_RGB32);
    own.fill(Qt::red);
    ASSERT_TRUE(own.save(base.filePath(QStringLiteral("Corvel.png"))));
    EXPECT_EQ(app_logo(base.path()).size(), QSize(40, 20));
    EXPECT_EQ(app_icon(base.path()).pixmap(40, 20).toImage().pixelColor(5, 5), QColor(Qt::red));
}
