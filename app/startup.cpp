/*
 * Takes the program from its command line to a running window or a finished snapshot.
 * run_quellin() answers help and version requests first, then does the process set-up, creates the
 * application, parses the remaining options and settles the working folder. It then either renders
 * one picture and returns, or opens the sign-in window and enters the event loop. The exit code is
 * 2 for an unreadable command line, 1 for a failed snapshot, and otherwise 0 or the event loop's
 * result.
 */
#include "app/startup.h"

#include "app/login_window.h"
#include "app/snapshot.h"
#include "common/fonts.h"
#include "common/theme.h"
#include "core/base_path.h"
#include "core/build_info.h"
#include "core/settings.h"

#include <QApplication>
#include <QDir>
#include <QTextCodec>
#include <cstdio>

namespace quellin {

namespace {
void print_error(const QString &text)
{
    // toLocal8Bit() uses the locale codec, which prepare_process() has set to UTF-8 by the time
    // errors are printed.
    std::fprintf(stderr, "quellin: %s\n", text.toLocal8Bit().constData());
}
} // namespace

void prepare_process()
{
    install_font_fallbacks();
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
}

QString quellin_usage_text()
{
    return QStringLiteral(
        "Usage: quellin [--base DIR] [--snapshot NAME FILE.png [--screen WxH]]\n"
        "\n"
        "The desktop program: after the sign-in, the command console runs the evaluation\n"
        "tasks 0-5 and opens the tool windows 6-12.\n"
        "\n"
        "Options:\n"
        "  --base DIR                working folder; default: the program's folder or the nearest\n"
        "                            of its four ancestors holding a \"wombat\" folder, else the\n"
        "                            working-folder setting (quellin-cli settings set working-folder)\n"
        "  --snapshot NAME FILE.png  draw one window into a PNG picture and exit; NAME: login,\n"
        "                            console, about, about-kor, or a tool's task number 6-12\n"
        "  --screen WxH              the screen size the snapshot's window is placed on\n"
        "                            (default 1280x800)\n"
        "  -h, --help                show this text\n"
        "  --version                 show the version\n"
        "Qt's own options (-platform NAME, -style NAME, ...) are accepted as well.\n"
        "\n"
        "Headless evaluation and settings: quellin-cli --help.");
}

// Reads from left to right and stops at the first error, so options after it keep their defaults.
// An option missing its values, such as a final "--base", fails its length test and ends up as an
// unexpected argument. When an option is repeated, the last one counts.
StartOptions parse_start_options(const QStringList &arguments)
{
    StartOptions options;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        if (arg == QLatin1String("-h") || arg == QLatin1String("--help")) {
            options.help = true;
        } else if (arg == QLatin1String("--version")) {
            options.version = true;
        } else if (arg == QLatin1String("--base") && i + 1 < arguments.size()) {
            // Advancing i consumes the value, so the loop does not read it as an option.
            options.base_dir = arguments.at(++i);
        } else if (arg == QLatin1String("--snapshot") && i + 2 < arguments.size()) {
            options.snapshot = true;
            options.snapshot_name = arguments.at(++i);
            options.snapshot_file = arguments.at(++i);
        } else if (arg == QLatin1String("--screen") && i + 1 < arguments.size()) {
            const QStringList parts = arguments.at(++i).split(QLatin1Char('x'));
            bool w_ok = false, h_ok = false;
            // "1280x800" splits into two numbers. "1280" or "1280x800x2" does not give two parts,
            // so both flags stay false and the size is refused; "300x200" parses but is below the
            // 320x240 minimum.
            const QSize size = parts.size() == 2 ? QSize(parts.at(0).toInt(&w_ok), parts.at(1).toInt(&h_ok)) : QSize();
            if (!w_ok || !h_ok || size.width() < 320 || size.height() < 240) {
                options.error = QStringLiteral("--screen needs a size like 1280x800, not %1").arg(arguments.at(i));
                return options;
            }
            options.snapshot_screen = size;
        } else {
            options.error = QStringLiteral("unexpected argument: %1\n").arg(arg) + quellin_usage_text();
            return options;
        }
    }
    return options;
}

QString resolve_base_path(const StartOptions &options, const QString &exe_dir)
{
    // A given folder wins without a search; a relative one is resolved against the current
    // directory.
    if (!options.base_dir.isEmpty())
        return QDir(options.base_dir).absolutePath();
    return default_base_path(exe_dir, Settings().working_folder());
}

int run_quellin(int argc, char **argv)
{
    // Answered before the application object exists, so that they need no display.
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "-h" || arg == "--help") {
            std::printf("%s\n", quellin_usage_text().toLocal8Bit().constData());
            return 0;
        }
        if (arg == "--version") {
            std::printf("quellin %s\n", build_version_text().c_str());
            return 0;
        }
    }
    // Has to come before the QApplication below, because Qt reads the high-DPI scaling attribute
    // while the application is being created.
    prepare_process();
    QApplication app(argc, argv);
    app.setStyleSheet(QString::fromUtf8(CYBER_MSGBOX_THEME));

    // QApplication has already taken out Qt's own options such as -platform, so the parser does
    // not see them as unexpected; mid(1) drops the program name.
    const StartOptions options = parse_start_options(app.arguments().mid(1));
    if (!options.error.isEmpty()) {
        print_error(options.error);
        return 2;
    }
    const QString base_path = resolve_base_path(options, QCoreApplication::applicationDirPath());
    // A snapshot needs neither a sign-in nor the event loop, so it returns before both.
    if (options.snapshot) {
        const QString error = render_snapshot(options.snapshot_name, options.snapshot_file, base_path,
                                              options.snapshot_screen);
        if (!error.isEmpty()) {
            print_error(error);
            return 1;
        }
        return 0;
    }

    auto *login = new LoginWindow(base_path);
    // Nothing here deletes the window, so it does so itself when closed; by then a successful
    // login has opened the console.
    login->setAttribute(Qt::WA_DeleteOnClose);
    login->show();
    return app.exec();
}

} // namespace quellin
