/*
 * Builds the program's windows by name and renders them into PNG files. render_snapshot() takes a
 * window from make_snapshot_window(), shows it, lets pending events run, grabs it and writes the
 * encoded picture; failures come back as text. A name is either a fixed word or a task number
 * looked up in the table of built-in tools. Console pictures hold a real task run or the fixed
 * sample content.
 */
#include "app/snapshot.h"

#include "app/about_dialog.h"
#include "app/command_page.h"
#include "core/settings.h"
#include "app/login_window.h"
#include "app/tool_windows.h"
#include "app/window_geometry.h"
#include "core/atomic_file.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMainWindow>
#include <QMetaObject>
#include "upload/hub_upload.h"

#include <QPixmap>
#include <QProgressBar>
#include <QWidget>
#include <memory>

namespace quellin {

QStringList snapshot_names()
{
    QStringList names{QStringLiteral("login"), QStringLiteral("console"), QStringLiteral("console-blocked"),
                      QStringLiteral("about"), QStringLiteral("about-kor")};
    const ToolWindowTable tools = built_in_tool_windows();
    // Tool numbers come from the table, so a task without a factory is not offered.
    for (int task = 6; task <= 12; ++task) {
        if (const ToolWindowEntry *entry = tools.find(task); entry && entry->available())
            names << QString::number(task);
    }
    return names;
}

void fill_console_sample(CommandPage &console)
{
    console.reset_cmd_display();
    console._set_status(QStringLiteral("PEDIGREE DATA PROCESSING"));
    console.append_banner(QStringLiteral("PEDIGREE DATA PROCESSING"), QStringLiteral("Sort \u00B7 Recode \u00B7 Inbreeding"));
    console.append_stage_header(1, 3, QStringLiteral("Pedigree pipeline"));
    const char *lines[] = {
        "[1/7] Reading pedigree file pedi.csv",
        "  12480 animals, 3 breeds",
        "  WARNING: 4 animals list themselves as a parent",
        "ERROR: sample failure shown in red",
        "  PCG iterations: 118, equations: 25963",
        "[7/7] Pedigree processing finished",
        "** aside line in grey **",
        "  \uD574\uB2F9 \uAC1C\uCCB4 \uC5C6\uC74C <none>",
        "  \U0001F7E2 pedi.csv: no duplicate IDs (12480 records)",
        "  \U0001F7E1 growth.csv: 3 animals not in pedi.csv",
        "  \U0001F534 wombat/wombat_p/: no .par parameter file \u2014 Button 2 cannot run",
    };
    int i = 0;
    // Every third line gets a time stamp. The increment is done before arg(i) is evaluated, so the
    // first line shows 09:41:01, the fourth 09:41:04, and the lines between have an empty stamp.
    for (const char *line : lines)
        console.log_line(QString::fromUtf8(line), i++ % 3 == 0 ? QStringLiteral("09:41:%1").arg(i, 2, 10, QLatin1Char('0')) : QString());
    console.plain_line(QStringLiteral("Plain line in the console's default colour."));
    console.progress_bar->setValue(42);
}

// Takes a progress value of 100 as the sign that the task has ended. If the bar never gets there,
// the loop gives up after 120000 ms and the result is false.
bool run_console_task(CommandPage &console, int task)
{
    console.run_script(task);
    QElapsedTimer waited;
    waited.start();
    while (console.progress_bar->value() < 100 && waited.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // One more round delivers events still queued when the bar reached 100, so their effect is in
    // the picture too.
    QCoreApplication::processEvents();
    return console.progress_bar->value() == 100;
}

// The caller owns the returned window.
QWidget *make_snapshot_window(const QString &name, const QString &base_path, const QSize &screen)
{
    if (name == QLatin1String("login"))
        return new LoginWindow(base_path);
    if (name == QLatin1String("console")) {
        auto *console = new CommandPage(base_path);
        console->setGeometry(console_geometry(screen.width(), screen.height()));
        // A working folder with a pedigree export shows a real run of the pedigree task;
        // any other a sample of every line colour.
        if (QFileInfo::exists(QDir(base_path).filePath(QStringLiteral("pedi.csv"))))
            run_console_task(*console, 1);
        else
            fill_console_sample(*console);
        return console;
    }
    if (name == QLatin1String("console-blocked")) {
        // The end of a task 0 whose verdict blocks the analysis, and the muted line task 5
        // shows without a Velmora host.
        auto *console = new CommandPage(base_path);
        fill_console_sample(*console);
        console->log_line(QStringLiteral("  \u26A0 Analysis BLOCKED \u2014 fix critical errors before running buttons 2/3/4"));
        console->muted_line(velmora_upload_off_line());
        console->log_line(QStringLiteral("\u26A0 Analysis BLOCKED: 2 critical, 4 warnings \u2014 review diagnostics above"));
        // Replaces the 42 left by the sample content, since this picture shows a finished task.
        console->progress_bar->setValue(100);
        console->set_status_blocked();
        return console;
    }
    if (name == QLatin1String("about") || name == QLatin1String("about-kor")) {
        auto *dialog = new AboutDialog(Settings().support_contact());
        dialog->resize(about_dialog_size(screen.width(), screen.height()));
        if (name == QLatin1String("about-kor"))
            dialog->set_language(AboutLanguage::Korean);
        return dialog;
    }
    bool is_number = false;
    const int task = name.toInt(&is_number);
    // The whole screen counts as free, and remember_size is off so that a size saved by the user
    // does not alter the picture. A name such as "7" builds task 7; a word that is no number gives
    // nullptr, as does a number without a factory.
    QWidget *window = is_number ? built_in_tool_windows().build(task, base_path, WindowPlacement{QRect(QPoint(0, 0), screen), false})
                                : nullptr;
    // A tool widget with a `fill_snapshot_sample` slot shows its sample data in the picture.
    if (auto *main_window = qobject_cast<QMainWindow *>(window); main_window && main_window->centralWidget()) {
        QWidget *tool = main_window->centralWidget();
        // The slot is optional, so it is looked up by its exact signature before the call. The
        // direct connection fills in the data before the window is returned.
        if (tool->metaObject()->indexOfMethod("fill_snapshot_sample()") >= 0)
            QMetaObject::invokeMethod(tool, "fill_snapshot_sample", Qt::DirectConnection);
    }
    return window;
}

QString render_snapshot(const QString &name, const QString &png_path, const QString &base_path,
                        const QSize &screen)
{
    // Owns the window, so it is deleted on each way out, including the error returns.
    std::unique_ptr<QWidget> window(make_snapshot_window(name, base_path, screen));
    if (!window)
        return QStringLiteral("unknown snapshot name: %1 (known: %2)")
            .arg(name, snapshot_names().join(QStringLiteral(", ")));
    // Showing the window and running its events settles the layout before the picture is taken.
    window->show();
    QApplication::processEvents();
    const QPixmap picture = window->grab();
    // The picture is encoded in memory first, so a failed encoding leaves an existing file at
    // png_path untouched.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, "PNG"))
        return QStringLiteral("could not encode the picture of %1").arg(name);
    try {
        save_file_atomic(png_path, bytes);
    } catch (const FileError &e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

} // namespace quellin
