#pragma once
#include <QRect>
#include <QSize>

namespace quellin {

// The console's frame on a primary screen of `screen_width` x `screen_height`:
// 80 % x 75 % of the screen bounded to 1200..1920 x 600..1080, centred (it may start
// left of or above the screen on small screens).
QRect console_geometry(int screen_width, int screen_height);

// The About dialog: half the screen width up to 700, 70 % of its height up to 650.
QSize about_dialog_size(int screen_width, int screen_height);

// Room kept around a window for the frame the window system draws (borders, title bar).
inline constexpr int FRAME_ALLOWANCE_WIDTH = 8;
inline constexpr int FRAME_ALLOWANCE_HEIGHT = 40;

// Where a window that would like `wanted` opens in the free area `available` of a screen:
// no larger than that area leaves room for (frame included), its frame centred in it. The
// result's corner is the frame's corner, its size the window's own.
QRect fit_window(const QSize &wanted, const QRect &available);

// The free area of the primary screen (without task bars and docks), or 1920 x 1080 at the
// origin when there is no screen.
QRect primary_available_area();

// Size of the primary screen, or 1920 x 1080 when there is none.
QSize primary_screen_size();

} // namespace quellin
