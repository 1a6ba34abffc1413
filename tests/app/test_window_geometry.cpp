#include "app/startup.h"
#include "app/window_geometry.h"

#include <gtest/gtest.h>

using namespace quellin;

TEST(WindowGeometry, ConsoleFrameFromScreenSize)
{
    struct Case {
        int w, h;
        QRect expected;
    };
    const Case cases[] = {
        {1024, 768, QRect(-88, 84, 1200, 600)},
        {1025, 769, QRect(-88, 84, 1200, 600)},   // floor of -87.5 and 576.75
        {3840, 2160, QRect(960, 540, 1920, 1080)},
        {1920, 1080, QRect(192, 135, 1536, 810)},
        {1366, 768, QRect(83, 84, 1200, 600)},     // floor(0.8 * 1366) = 1092 -> 1200
        {2560, 1441, QRect(320, 180, 1920, 1080)},
        {1199, 599, QRect(-1, -1, 1200, 600)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(console_geometry(c.w, c.h), c.expected) << c.w << "x" << c.h;
}

TEST(WindowGeometry, AboutDialogSize)
{
    EXPECT_EQ(about_dialog_size(1024, 768), QSize(512, 537));
    EXPECT_EQ(about_dialog_size(1920, 1080), QSize(700, 650));
}

TEST(WindowGeometry, WindowsFitTheFreeAreaOfTheScreen)
{
    // Size at most the free area less 8 x 40 for the frame; the frame centred in the area.
    struct Case {
        QSize wanted;
        QRect available, expected;
    };
    const Case cases[] = {
        {{1400, 820}, {0, 0, 1280, 800}, {0, 0, 1272, 760}},
        {{1400, 820}, {0, 0, 1280, 720}, {0, 0, 1272, 680}},
        {{1300, 800}, {0, 30, 1280, 770}, {0, 30, 1272, 730}},   // a panel across the top
        {{1200, 700}, {0, 0, 1920, 1080}, {356, 170, 1200, 700}}, // room: size kept, centred
        {{1100, 500}, {1920, 0, 1280, 800}, {2006, 130, 1100, 500}}, // a second screen
    };
    for (const Case &c : cases)
        EXPECT_EQ(fit_window(c.wanted, c.available), c.expected) << c.wanted.width() << "x" << c.wanted.height();
}

TEST(WindowGeometry, SnapshotScreenOption)
{
    // Pictures are drawn for a 1280 x 800 screen unless told otherwise; a size that is no
    // size, or smaller than any screen, is refused.
    const StartOptions plain = parse_start_options({"--snapshot", "8", "out.png"});
    EXPECT_TRUE(plain.error.isEmpty());
    EXPECT_EQ(plain.snapshot_screen, QSize(1280, 800));
    const StartOptions small = parse_start_options({"--snapshot", "8", "out.png", "--screen", "1280x720"});
    EXPECT_TRUE(small.error.isEmpty());
    EXPECT_EQ(small.snapshot_screen, QSize(1280, 720));
    for (const char *bad : {"1280", "1280x", "wide", "100x100", "1280x720x2"})
        EXPECT_FALSE(parse_start_options({"--screen", QString::fromLatin1(bad)}).error.isEmpty()) << bad;
}
