/*
 * Computes window sizes and positions from screen measures. The geometry functions are pure
 * integer arithmetic on their arguments; only the two primary_ functions ask Qt for the screen,
 * and their results can serve as those arguments.
 */
#include "app/window_geometry.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

namespace quellin {

namespace {
// Division rounding towards minus infinity, also for negative numerators.
int floor_div(long long numerator, long long denominator)
{
    long long q = numerator / denominator;
    // C++ division truncates towards zero: -3 / 2 gives -1 with remainder -1, and as the signs
    // differ the quotient is lowered to -2.
    if ((numerator % denominator != 0) && ((numerator < 0) != (denominator < 0)))
        --q;
    return static_cast<int>(q);
}
} // namespace

QRect console_geometry(int screen_width, int screen_height)
{
    // On a screen 1024 wide, 8192 / 10 gives 819, which is raised to 1200, so x becomes -88.
    const int width = std::min(std::max(floor_div(8LL * screen_width, 10), 1200), 1920);
    const int height = std::min(std::max(floor_div(3LL * screen_height, 4), 600), 1080);
    const int x = floor_div(static_cast<long long>(screen_width) - width, 2);
    const int y = floor_div(static_cast<long long>(screen_height) - height, 2);
    return QRect(x, y, width, height);
}

QSize about_dialog_size(int screen_width, int screen_height)
{
    return QSize(std::min(floor_div(screen_width, 2), 700),
                 std::min(floor_div(7LL * screen_height, 10), 650));
}

QRect fit_window(const QSize &wanted, const QRect &available)
{
    // The lower bound of 1 keeps the size positive when the area is smaller than the frame
    // allowance.
    const int width = std::max(1, std::min(wanted.width(), available.width() - FRAME_ALLOWANCE_WIDTH));
    const int height = std::max(1, std::min(wanted.height(), available.height() - FRAME_ALLOWANCE_HEIGHT));
    // For 800 wanted in an area 1920 wide at the origin, x is (1920 - 800 - 8) / 2 = 556.
    const int x = available.x() + floor_div(available.width() - width - FRAME_ALLOWANCE_WIDTH, 2);
    const int y = available.y() + floor_div(available.height() - height - FRAME_ALLOWANCE_HEIGHT, 2);
    // In an area narrower than 9 the centring offset is negative; the bound keeps the corner
    // inside.
    return QRect(std::max(available.x(), x), std::max(available.y(), y), width, height);
}

QRect primary_available_area()
{
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        return screen->availableGeometry();
    return QRect(0, 0, 1920, 1080);
}

QSize primary_screen_size()
{
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        return screen->geometry().size();
    return QSize(1920, 1080);
}

} // namespace quellin
