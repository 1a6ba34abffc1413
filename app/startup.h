#pragma once
#include <QSize>
#include <QString>
#include <QStringList>

namespace quellin {

// Process-wide set-up that must happen before the application object exists: font
// fallbacks, UTF-8 as the locale codec, high-DPI attributes.
void prepare_process();

// Options of the `quellin` command line.
struct StartOptions {
    QString base_dir;      // --base DIR; empty: search from the executable's folder
    bool snapshot = false; // --snapshot NAME FILE.png
    QString snapshot_name;
    QString snapshot_file;
    QSize snapshot_screen{1280, 800}; // --screen WxH: the screen the picture is drawn for
    bool help = false;     // -h, --help
    bool version = false;  // --version
    QString error;         // non-empty: the command line could not be read
};

// What `quellin --help` prints.
QString quellin_usage_text();

StartOptions parse_start_options(const QStringList &arguments); // arguments without argv[0]

// The working folder: --base when given, otherwise the search from `exe_dir`.
QString resolve_base_path(const StartOptions &options, const QString &exe_dir);

// Runs the program; returns the exit code.
int run_quellin(int argc, char **argv);

} // namespace quellin
