#pragma once
#include <QSize>
#include <QString>
#include <QStringList>

class QWidget;

namespace quellin {

class CommandPage;

// Names `quellin --snapshot` accepts: login, console, about and every tool task number
// whose window is built into this program.
QStringList snapshot_names();

// Builds the named window for a picture, not shown, sized and placed as it opens on a
// screen of `screen` (no task bar); nullptr for an unknown name.
QWidget *make_snapshot_window(const QString &name, const QString &base_path, const QSize &screen);

// Sample console content: banner, stage header, lines of every colour, running status.
void fill_console_sample(CommandPage &console);

// Runs one evaluation task in the console and returns once it has ended (at most two
// minutes); false when it did not end.
bool run_console_task(CommandPage &console, int task);

// Renders the named window offscreen into a PNG file. Returns an error text, empty on
// success.
QString render_snapshot(const QString &name, const QString &png_path, const QString &base_path,
                        const QSize &screen);

} // namespace quellin
