#include "app/startup.h"

#include "app/login_window.h"
#include "app/snapshot.h"
#include "common/fonts.h"
#include "common/theme.h"
#include "core/base_path.h"

#include <QApplication>
#include <QDir>
#include <QTextCodec>
#include <cstdio>

namespace quellin {

namespace {
void print_error(const QString &text)
{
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

StartOptions parse_start_options(const QStringList &arguments)
{
    StartOptions options;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        if (arg == QLatin1String("--base") && i + 1 < arguments.size()) {
            options.base_dir = arguments.at(++i);
        } else if (arg == QLatin1String("--snapshot") && i + 2 < arguments.size()) {
            options.snapshot = true;
            options.snapshot_name = arguments.at(++i);
            options.snapshot_file = arguments.at(++i);
        } else {
            options.error = QStringLiteral("unexpected argument: %1\nusage: quellin [--base DIR] "
                                           "[--snapshot NAME FILE.png]")
                                .arg(arg);
            return options;
        }
    }
    return options;
}

QString resolve_base_path(const StartOptions &options, const QString &exe_dir)
{
    if (!options.base_dir.isEmpty())
        return QDir(options.base_dir).absolutePath();
    return find_base_path(exe_dir);
}

int run_quellin(int argc, char **argv)
{
    prepare_process();
    QApplication app(argc, argv);
    app.setStyleSheet(QString::fromUtf8(CYBER_MSGBOX_THEME));

    const StartOptions options = parse_start_options(app.arguments().mid(1));
    if (!options.error.isEmpty()) {
        print_error(options.error);
        return 2;
    }
    const QString base_path = resolve_base_path(options, QCoreApplication::applicationDirPath());
    if (options.snapshot) {
        const QString error = render_snapshot(options.snapshot_name, options.snapshot_file, base_path);
        if (!error.isEmpty()) {
            print_error(error);
            return 1;
        }
        return 0;
    }

    auto *login = new LoginWindow(base_path);
    login->setAttribute(Qt::WA_DeleteOnClose);
    login->show();
    return app.exec();
}

} // namespace quellin
