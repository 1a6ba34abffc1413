/*
 * Builds tool windows 6 to 12 for a given free screen area and checks two things: on small laptop
 * screens they fit with no control cut off, and a size the user chose comes back the next time.
 * The windows come from the built-in table, which takes the task number, the working folder and a
 * placement. Closing a resized window stores its size in the settings, and building the same task
 * again reads it back, cut to the free area. The fixture keeps these settings in a temporary
 * folder, so the stored sizes do not leak into other runs.
 */
#include "app/tool_windows.h"
#include "core/settings.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

using namespace quellin;

namespace {

class ToolWindowSizes : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        // Kept apart from the value, because qgetenv returns an empty array both for an unset
        // variable and for one set to nothing. TearDown needs the difference to put back the
        // earlier state.
        had_ = qEnvironmentVariableIsSet("QUELLIN_CONFIG_DIR");
        old_ = qgetenv("QUELLIN_CONFIG_DIR");
        qputenv("QUELLIN_CONFIG_DIR", (dir_.path() + QStringLiteral("/config")).toUtf8());
    }
    void TearDown() override
    {
        if (had_)
            qputenv("QUELLIN_CONFIG_DIR", old_);
        else
            qunsetenv("QUELLIN_CONFIG_DIR");
    }
    QTemporaryDir dir_;

private:
    bool had_ = false;
    QByteArray old_;
};

// Every control a user works with lies inside the window and has at least the width it
// needs for its text, unless it sits in an area that scrolls.
::testing::AssertionResult no_cut_control(const QWidget &window)
{
    QStringList cut;
    const QRect inside(QPoint(0, 0), window.size());
    for (const QWidget *w : window.findChildren<QWidget *>()) {
        // Asks whether the widget would show if the window did, so controls on hidden pages are
        // left out.
        if (!w->isVisibleTo(&window))
            continue;
        // Labels count only if they hold text and do not wrap: a wrapping label can trade width
        // for more lines, and one without text has nothing to cut.
        const bool control = qobject_cast<const QAbstractButton *>(w) || qobject_cast<const QComboBox *>(w)
                             || qobject_cast<const QAbstractSpinBox *>(w) || qobject_cast<const QLineEdit *>(w)
                             || (qobject_cast<const QLabel *>(w) && !static_cast<const QLabel *>(w)->wordWrap()
                                 && !static_cast<const QLabel *>(w)->text().isEmpty());
        if (!control)
            continue;
        // Inside an area that scrolls (its own parts included) nothing needs to fit.
        bool scrolls = false;
        // Walks all the way up, because content usually sits in a viewport or page below the
        // scroll area, not directly in it. The window itself is not examined.
        for (const QWidget *up = w->parentWidget(); up && up != &window; up = up->parentWidget())
            scrolls = scrolls || qobject_cast<const QAbstractScrollArea *>(up);
        if (scrolls)
            continue;
        // Position in the window's own coordinates, so that nested controls can be compared with
        // the window's rectangle.
        const QRect rect(w->mapTo(&window, QPoint(0, 0)), w->size());
        QString name = w->metaObject()->className();
        if (const auto *b = qobject_cast<const QAbstractButton *>(w))
            name += QStringLiteral(" \"%1\"").arg(b->text());
        else if (const auto *l = qobject_cast<const QLabel *>(w))
            name += QStringLiteral(" \"%1\"").arg(l->text());
        if (!inside.contains(rect))
            cut << name + QStringLiteral(" outside the window");
        else if (w->width() < w->minimumSizeHint().width())
            cut << name + QStringLiteral(" %1 px wide, needs %2").arg(w->width()).arg(w->minimumSizeHint().width());
    }
    // All cut controls are gathered into one message, so a single run shows the whole list for a
    // window.
    if (cut.isEmpty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << cut.join(QStringLiteral("; ")).toStdString();
}

} // namespace

TEST_F(ToolWindowSizes, EveryToolWindowFitsSmallLaptopScreensWithNothingCut)
{
    const ToolWindowTable tools = built_in_tool_windows();
    for (const QSize screen : {QSize(1280, 800), QSize(1280, 720)}) {
        const QRect free(QPoint(0, 0), screen);
        for (int task = 6; task <= 12; ++task) {
            const std::unique_ptr<QWidget> window(tools.build(task, dir_.path(), WindowPlacement{free, false}));
            ASSERT_NE(window, nullptr) << task;
            window->show();
            // Lets the pending show and layout events run; before that, child positions and sizes
            // may not be final.
            QApplication::processEvents();
            const QString where = QStringLiteral("task %1 on %2x%3").arg(task).arg(screen.width()).arg(screen.height());
            // size() leaves out the window frame, so 8 by 40 pixels are added for it. On the 1280
            // x 720 screen the content may thus be at most 1272 x 680.
            EXPECT_TRUE(free.contains(QRect(window->pos(), window->size() + QSize(8, 40)))) << where.toStdString();
            // The layout lets it be that small: it would otherwise grow past the screen.
            EXPECT_LE(window->minimumSizeHint().width(), screen.width() - 8) << where.toStdString();
            EXPECT_LE(window->minimumSizeHint().height(), screen.height() - 40) << where.toStdString();
            EXPECT_TRUE(no_cut_control(*window)) << where.toStdString();
        }
    }
}

TEST_F(ToolWindowSizes, SizeTheUserChoseIsKeptAndFittedNextTime)
{
    const ToolWindowTable tools = built_in_tool_windows();
    const QRect laptop(0, 0, 1280, 800);
    {
        // The true in the placement lets a kept size apply. None is stored yet, so the window
        // starts at 1100 x 500.
        const std::unique_ptr<QWidget> window(tools.build(11, dir_.path(), WindowPlacement{laptop, true}));
        EXPECT_EQ(window->size(), QSize(1100, 500));
        window->show();
        window->close(); // closed at its own size: nothing kept
        EXPECT_FALSE(Settings().window_size(tool_window_name(11)).isValid());
        // The same object is shown again after close(), which relies on closing to hide the window
        // and not delete it; the unique_ptr remains its owner.
        window->show();
        window->resize(1180, 640);
        window->close();
    }
    EXPECT_EQ(Settings().window_size(tool_window_name(11)), QSize(1180, 640));
    {
        const std::unique_ptr<QWidget> window(tools.build(11, dir_.path(), WindowPlacement{laptop, true}));
        EXPECT_EQ(window->size(), QSize(1180, 640));
    }
    // A size chosen on a larger screen is cut to this one's free area; pictures take no
    // kept size at all.
    Settings().set_window_size(tool_window_name(11), QSize(1800, 1000));
    {
        const std::unique_ptr<QWidget> window(tools.build(11, dir_.path(), WindowPlacement{laptop, true}));
        // 1280 - 8 by 800 - 40: the kept 1800 x 1000 is too large in both directions, so both are
        // cut.
        EXPECT_EQ(window->size(), QSize(1272, 760));
        // Same task and same kept size, but with false in the placement the window falls back to
        // 1100 x 500.
        const std::unique_ptr<QWidget> picture(tools.build(11, dir_.path(), WindowPlacement{laptop, false}));
        EXPECT_EQ(picture->size(), QSize(1100, 500));
    }
    // A kept text that is no size is ignored.
    QFile ini(Settings::file_path());
    // Appending keeps what Settings has already written. The key must match tool_window_name(10),
    // or the final check would pass without reading this text.
    ASSERT_TRUE(ini.open(QIODevice::Append));
    ini.write("\n[windows]\ntool-10=wide\n");
    // Flushes the text to disk before the new Settings object below reads the file.
    ini.close();
    EXPECT_FALSE(Settings().window_size(tool_window_name(10)).isValid());
}
