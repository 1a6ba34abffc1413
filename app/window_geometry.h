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

// Size of the primary screen, or 1920 x 1080 when there is none.
QSize primary_screen_size();

} // namespace quellin
