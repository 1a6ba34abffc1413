#include "app/command_page.h"
#include "core/worker_thread.h"
#include "evaluation/task_catalog.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenuBar>
#include <QProcess>
#include <QTimer>
#include <QUrl>
#include <QElapsedTimer>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QImage>
#include <QProgressBar>
#include <QScrollBar>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextEdit>
#include <QThread>
#include <QScreen>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace quellin;

namespace {
// Entry n here and entry n of display_colours are the same console line, as long as no block
// contains a line break of its own.
QStringList display_lines(const CommandPage &page) { return page.cmd_display->toPlainText().split(QLatin1Char('\n')); }

// Colour of the first visible character of each block.
QStringList display_colours(const CommandPage &page)
{
    QStringList colours;
    for (QTextBlock block = page.cmd_display->document()->begin(); block.isValid(); block = block.next()) {
        // Stays empty for a block without visible text, so blank lines keep their place and the
        // indexes still match display_lines.
        QString colour;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.isValid() && !fragment.text().trimmed().isEmpty()) {
                colour = fragment.charFormat().foreground().color().name();
                break;
            }
        }
        colours << colour;
    }
    return colours;
}

// Turns the event loop in short slices until the condition holds or 20 seconds have passed; merely
// sleeping would leave the page's events unhandled. The condition is asked repeatedly and once
// more at the end, so it must have no side effects and must describe a state that lasts, not a
// passing one.
bool wait_until(const std::function<bool()> &done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return done();
}

// Task 1's line counter, kept by the console's stage runner.
int ped_line_count(const CommandPage &page)
{
    // Without a stage runner the result is -1, which equals no count a test waits for, so waiting
    // may begin before the runner exists.
    return page.stage_runner() ? page.stage_runner()->state()._ped_line_count : -1;
}

// Four lines, the last one empty. Tests that look at what follows skip them with mid(4) or add 4
// to an index, so a change in the number of header lines affects those offsets too.
const QStringList RESET_LINES{QStringLiteral("ZERo2 Genetic Evaluation System v2.0"), QStringLiteral("Tamsk"),
                              QString(46, QChar(0x2501)), QString()};

// The order of the members matters: page is built from the path of base, and being declared later
// it is destroyed first, so the folder outlives the page.
class CommandPageTest : public ::testing::Test {
protected:
    QTemporaryDir base;
    CommandPage page{base.path()};
};
} // namespace

TEST_F(CommandPageTest, ResetShowsHeaderLinesInTheirColours)
{
    // Gives the reset something to wipe; the comparison below covers the whole console, so a
    // leftover line would fail it.
    page.log_line(QStringLiteral("old line"));
    page.reset_cmd_display();
    EXPECT_EQ(display_lines(page), RESET_LINES);
    const QStringList colours = display_colours(page);
    EXPECT_EQ(colours.mid(0, 3), (QStringList{QStringLiteral("#00d4ff"), QStringLiteral("#555555"),
                                              QStringLiteral("#1a3a4a")}));
}

TEST_F(CommandPageTest, DecorationsAndLinesKeepBlanksAndShowTagsLiterally)
{
    page.reset_cmd_display();
    page.append_banner(QStringLiteral("PEDIGREE"), QStringLiteral("sub"));
    page.append_stage_header(2, 3, QStringLiteral("WOMBAT"));
    page.log_line(QStringLiteral("  <b>not bold</b> error"));
    page.append_completion();
    const QStringList lines = display_lines(page).mid(4);
    // The frame is 12 wide inside: the longer text, PEDIGREE, has 8 characters and gets two blanks
    // on either side. The shorter "sub" is filled up with 7 blanks on the right to the same width.
    const QString top = QChar(0x2554) + QString(12, QChar(0x2550)) + QChar(0x2557);
    ASSERT_EQ(lines.size(), 12);
    EXPECT_EQ(lines[0], top);
    EXPECT_EQ(lines[1], QChar(0x2551) + QStringLiteral("  PEDIGREE  ") + QChar(0x2551));
    EXPECT_EQ(lines[2], QChar(0x2551) + QStringLiteral("  sub       ") + QChar(0x2551));
    EXPECT_EQ(lines[4], QString());
    EXPECT_EQ(lines[6], QStringLiteral("  STEP 2/3 \u25B8 WOMBAT"));
    EXPECT_TRUE(lines[8].endsWith(QLatin1String("] Starting...")));
    EXPECT_EQ(lines[9], QStringLiteral("  <b>not bold</b> error"));
    // The 4 makes up for the header, which display_colours includes and lines does not. The word
    // "error" colours the line red although it stands at its end.
    EXPECT_EQ(display_colours(page)[4 + 9], QStringLiteral("#ff3333"));
    EXPECT_EQ(lines[10], QString());
    EXPECT_TRUE(lines[11].startsWith(QStringLiteral("\u2713 ANALYSIS COMPLETE [")));
}

TEST_F(CommandPageTest, StatusStripTexts)
{
    EXPECT_TRUE(page.status_label->isHidden());
    page._set_status(QStringLiteral("DATA INTEGRITY VALIDATION"));
    EXPECT_FALSE(page.status_label->isHidden());
    EXPECT_EQ(page.status_label->text(), QStringLiteral("  \u25B6 RUNNING: DATA INTEGRITY VALIDATION"));
    page._set_status_done();
    EXPECT_EQ(page.status_label->text(), QStringLiteral("  \u2713 COMPLETED"));
    EXPECT_TRUE(page.status_label->styleSheet().contains(QLatin1String("#00ff41")));
    page._set_status_failed();
    EXPECT_EQ(page.status_label->text(), QStringLiteral("  \u2717 FAILED"));
    EXPECT_TRUE(page.status_label->styleSheet().contains(QLatin1String("#ff3333")));
    page._set_status_blocked();
    EXPECT_EQ(page.status_label->text(), QStringLiteral("  \u26A0 ANALYSIS BLOCKED"));
    EXPECT_TRUE(page.status_label->styleSheet().contains(QLatin1String("#ffcc00")));
    // An empty name hides the strip instead of showing RUNNING with nothing after it.
    page._set_status(QString());
    EXPECT_TRUE(page.status_label->isHidden());
}

TEST_F(CommandPageTest, AFailedRunEndsWithARedLineInsteadOfTheCompletion)
{
    page.reset_cmd_display();
    page.append_failed_completion();
    const QStringList lines = display_lines(page).mid(4);
    // Exactly the blank line and the red one: a completion line printed as well would raise the
    // count.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], QString());
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("\u2717 ANALYSIS FAILED [")));
    EXPECT_EQ(display_colours(page).last(), QStringLiteral("#ff3333"));
}

TEST_F(CommandPageTest, UnbuiltToolSaysSoAfterTheReset)
{
    page.set_tool_windows(ToolWindowTable{});
    // Starts away from zero, so the check for 0 below proves that run_script sets the bar back.
    page.progress_bar->setValue(70);
    page.run_script(6);
    EXPECT_EQ(display_lines(page), RESET_LINES + QStringList{task_not_available_line(6)});
    EXPECT_EQ(page.progress_bar->value(), 0);
    EXPECT_TRUE(page.status_label->isHidden()); // tools leave the strip as it was
}

TEST_F(CommandPageTest, PedigreeTaskHoldsProgressAt95UntilTheWorkerEnds)
{
    // Holds the worker open until the running state has been checked; otherwise the run could be
    // over before the test looks.
    QSemaphore release;
    bool fail = false;
    page.set_worker_factory([&](int task, const QString &base_path) {
        EXPECT_EQ(task, 1);
        return new WorkerThread(base_path, [&](const QString &, const LogFn &log) {
            // Enough lines to bring the bar to its limit of 95; the step to 100 is left for the
            // end of the worker.
            for (int i = 1; i <= 200; ++i)
                log(QStringLiteral("line %1").arg(i));
            release.acquire();
            if (fail)
                throw std::runtime_error("pedi.csv is empty");
        });
    });
    for (bool failing : {false, true}) {
        // Set before the start, so the worker finds the value meant for this round.
        fail = failing;
        page.run_script(1);
        ASSERT_TRUE(wait_until([&] { return ped_line_count(page) == 200; }));
        EXPECT_EQ(page.progress_bar->value(), 95);
        EXPECT_EQ(page.status_label->text(), QStringLiteral("  \u25B6 RUNNING: PEDIGREE DATA PROCESSING"));
        release.release();
        // Success and failure both end at 100, so the bar tells only that the run is over; the
        // outcome has to be read from the strip.
        ASSERT_TRUE(wait_until([&] { return page.progress_bar->value() == 100; }));
        // The strip agrees with the end: an error line never ends as COMPLETED.
        EXPECT_EQ(page.status_label->text(),
                  failing ? QStringLiteral("  \u2717 FAILED") : QStringLiteral("  \u2713 COMPLETED"));
        const QStringList lines = display_lines(page);
        EXPECT_EQ(lines.mid(0, 4), RESET_LINES);
        EXPECT_EQ(lines[4], QStringLiteral("line 1"));
        if (failing) {
            EXPECT_EQ(lines[4 + 200], QStringLiteral("ERROR: pedi.csv is empty"));
        }
    }
}

TEST_F(CommandPageTest, EvaluationTaskIsRefusedWhileAnotherRuns)
{
    QSemaphore release;
    page.set_worker_factory([&](int, const QString &base_path) {
        return new WorkerThread(base_path, [&](const QString &, const LogFn &log) {
            log(QStringLiteral("pedigree line"));
            release.acquire();
        });
    });
    page.run_script(1);
    ASSERT_TRUE(wait_until([&] { return ped_line_count(page) == 1; }));
    // Task 1 is in the list as well: starting the running task a second time is refused like
    // starting another one.
    for (int task : {0, 1, 2, 5}) {
        page.run_script(task);
        // The running task's console and status stay; one line is added.
        const QStringList lines = display_lines(page);
        EXPECT_EQ(lines.mid(0, 5), RESET_LINES + QStringList{QStringLiteral("pedigree line")});
        EXPECT_EQ(lines.last(), evaluation_busy_line()) << task;
        EXPECT_EQ(page.status_label->text(), QStringLiteral("  \u25B6 RUNNING: PEDIGREE DATA PROCESSING"));
    }
    // Four header lines, one worker line and four refusals make nine, so a refusal neither clears
    // the console nor adds more than its one line.
    EXPECT_EQ(display_lines(page).size(), 9);
    // The refused starts must not have disturbed the running task, which still has to finish. The
    // wait that follows also keeps the semaphore alive while the worker uses it by reference.
    release.release();
    ASSERT_TRUE(wait_until([&] { return page.progress_bar->value() == 100; }));
}

// Another program's run holds the herd folder: the start is refused naming that run, and
// nothing of the task runs until the folder is free.
TEST_F(CommandPageTest, EvaluationTaskIsRefusedWhileAnotherProcessRunsOnTheFolder)
{
    QProcess holder;
    holder.setProcessChannelMode(QProcess::MergedChannels);
    holder.start(QStringLiteral(QUELLIN_BIN_DIR "/run_lock_holder"),
                 {base.path(), QStringLiteral("task 2 (GENETIC EVALUATION \u2014 GROWTH TRAIT)")});
    // The output may arrive in pieces, so it is gathered until the whole "held" line is there.
    // Starting the task sooner could let the page get the folder before the helper does.
    QByteArray said;
    while (!said.contains("held\n") && holder.waitForReadyRead(10000))
        said += holder.readAll();
    ASSERT_TRUE(said.contains("held\n")) << said.toStdString();
    int started = 0;
    page.set_worker_factory([&](int, const QString &base_path) {
        ++started;
        return new WorkerThread(base_path, [](const QString &, const LogFn &) {});
    });

    page.run_script(1);
    ASSERT_TRUE(wait_until([&] { return page.status_label->text() == QStringLiteral("  \u2717 FAILED"); }));
    const QStringList lines = display_lines(page);
    ASSERT_EQ(lines.size(), 5) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[4].startsWith(QStringLiteral("ERROR: the herd folder is in use: task 2 (GENETIC EVALUATION "
                                                   "\u2014 GROWTH TRAIT) has been running there since ")))
        << lines[4].toStdString();
    // The process number ties the message to this very helper. The start time and the text after
    // "on" vary and are left out of the comparison.
    EXPECT_TRUE(lines[4].contains(QStringLiteral("(run_lock_holder, process %1 on ").arg(holder.processId())));
    EXPECT_EQ(display_colours(page).last(), QStringLiteral("#ff3333"));
    // The refusal comes before the factory is called, so no worker is even created.
    EXPECT_EQ(started, 0);

    // The end of its input makes the helper exit. The second start waits for that exit, since the
    // folder has to be free by then.
    holder.closeWriteChannel();
    ASSERT_TRUE(holder.waitForFinished(10000));
    page.run_script(1);
    ASSERT_TRUE(wait_until([&] { return page.progress_bar->value() == 100; }));
    EXPECT_EQ(started, 1);
    EXPECT_EQ(page.status_label->text(), QStringLiteral("  \u2713 COMPLETED"));
}

// After task 5, without a Velmora host there is no one to ask about: one muted line, no
// question box.
TEST_F(CommandPageTest, UploadOfferWithoutAHostIsOneMutedLine)
{
    // An empty settings folder keeps the configuration of whoever runs the tests from supplying a
    // host.
    QTemporaryDir config;
    // Kept apart from the value because qgetenv returns an empty array both for an unset variable
    // and for one set to nothing, and the two are restored differently.
    const bool had_config = qEnvironmentVariableIsSet("QUELLIN_CONFIG_DIR");
    const QByteArray old_config = qgetenv("QUELLIN_CONFIG_DIR");
    qputenv("QUELLIN_CONFIG_DIR", config.path().toUtf8());
    // A list with one animal is put in place, so that a missing list cannot be the reason why
    // nothing is offered.
    ASSERT_TRUE(QDir(base.path()).mkpath(QStringLiteral("result")));
    QFile list(QDir(base.path()).filePath(QStringLiteral("result/selection_list.dat")));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write("animal\tIndex\nA1\t101.0\n");
    list.close();
    bool asked = false;
    // A modal question would keep ask_upload waiting in its own event loop. The timer fires inside
    // that loop, notes the box and closes it, so an unwanted question ends as a failed check and
    // not as a hang.
    QTimer::singleShot(200, [&] {
        if (QWidget *box = QApplication::activeModalWidget()) {
            asked = true;
            box->close();
        }
    });
    page.reset_cmd_display();
    page.ask_upload();
    if (had_config)
        qputenv("QUELLIN_CONFIG_DIR", old_config);
    else
        qunsetenv("QUELLIN_CONFIG_DIR");
    EXPECT_FALSE(asked);
    EXPECT_FALSE(page.upload_failed());
    EXPECT_EQ(display_lines(page).mid(4),
              QStringList{QStringLiteral("Velmora upload off: no Velmora API host is configured.")});
    EXPECT_EQ(display_colours(page).last(), QStringLiteral("#888888"));
}

TEST_F(CommandPageTest, OpeningAToolAgainReplacesItsWindow)
{
    ToolWindowTable tools = ToolWindowTable::with_known_tools();
    // The label brings no title, size or style of its own, so what is checked below has to be
    // applied when the window is opened.
    tools.register_widget(6, [](const QString &) { return new QLabel(QStringLiteral("monitor")); });
    page.set_tool_windows(tools);

    page.run_script(6);
    // A QPointer becomes null when its widget is deleted, so the end of the first window can be
    // checked without touching freed memory.
    QPointer<QWidget> first = page.tool_window(6);
    ASSERT_TRUE(first);
    page.run_script(6);
    QPointer<QWidget> second = page.tool_window(6);
    // A window released with deleteLater goes only when this event is delivered; sending it here
    // makes that happen before the checks.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    EXPECT_FALSE(first);
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->isVisible());
    EXPECT_TRUE(second->isWindow());
    EXPECT_EQ(second->windowTitle(), QStringLiteral("Boar Usage Monitor"));
    // Its table size, or less on a screen too small for it (the offscreen screen is).
    const QRect free = page.screen()->availableGeometry();
    // The size is capped at 8 less than the free width and 40 less than the free height: a free
    // area of 800 by 800 gives 792 by 700.
    EXPECT_EQ(second->size(), QSize(std::min(1200, free.width() - 8), std::min(700, free.height() - 40)));
    EXPECT_FALSE(second->styleSheet().isEmpty());
    // Two openings leave one message, because each run resets the console first.
    EXPECT_EQ(display_lines(page), RESET_LINES + QStringList{QStringLiteral("Boar Usage Monitor window opened.")});
    EXPECT_TRUE(page.status_label->isHidden()); // tools leave the status strip alone

    page.run_script(7); // no window built for this tool
    EXPECT_EQ(display_lines(page).last(), task_not_available_line(7));
    EXPECT_EQ(page.tool_window(7), nullptr);
    delete second.data();
}

TEST_F(CommandPageTest, MenuEntriesShowTheirNamesWithTheAmpersand)
{
    // Every task entry of the menu bar and of the toolbar drop-downs reads "n. " and the
    // name as written; an "&" is shown, not taken as a shortcut marker.
    QList<QAction *> entries;
    // Menu bar menus and toolbar drop-downs are both found as QMenu children of the page. Without
    // submenu entries, separators and the two Info entries, each task must remain twice.
    for (QMenu *menu : page.findChildren<QMenu *>())
        for (QAction *action : menu->actions())
            if (!action->menu() && !action->isSeparator() && action->text() != QLatin1String("About Program")
                && action->text() != QLatin1String("User Guide"))
                entries << action;
    ASSERT_EQ(entries.size(), 2 * TASK_COUNT);
    QStringList shown;
    for (QAction *action : entries) {
        // A single "&" before a letter would yield a shortcut here; a doubled one yields none and
        // is drawn as one "&".
        EXPECT_TRUE(QKeySequence::mnemonic(action->text()).isEmpty()) << action->text().toStdString();
        shown << action->iconText(); // the text as Qt draws it in a menu
    }
    EXPECT_EQ(shown.count(QStringLiteral("5. Selection Index & Breeding Report")), 2);
    EXPECT_EQ(shown.count(QStringLiteral("0. Data Integrity Validation")), 2);
}

namespace {
// Takes the URLs the program hands to the web browser.
class BrowserStandIn : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // Qt finds this slot by the name passed to setUrlHandler, so renaming it would still compile
    // but the URL would no longer arrive.
    void open(const QUrl &url) { opened << url; }
};
} // namespace

TEST_F(CommandPageTest, InfoMenuOpensTheHtmlUserGuideInstalledWithTheProgram)
{
    QMenu *info = nullptr;
    for (QAction *action : page.menuBar()->actions())
        if (action->text() == QLatin1String("Info"))
            info = action->menu();
    ASSERT_NE(info, nullptr);
    QStringList entries;
    for (QAction *action : info->actions())
        entries << action->text();
    EXPECT_EQ(entries, (QStringList{QStringLiteral("User Guide"), QStringLiteral("About Program")}));

    BrowserStandIn browser;
    // The guide is a local file, so taking over the "file" scheme catches it and no browser
    // starts. The handler is removed right after the trigger because the receiver lives only as
    // long as this test.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &browser, "open");
    info->actions().first()->trigger();
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    ASSERT_EQ(browser.opened.size(), 1);
    // The build tree has the installation's layout: bin/ beside share/doc/quellin/.
    const QFileInfo guide(browser.opened.first().toLocalFile());
    // Canonical paths remove the ".." and resolve symbolic links. They are empty for files that do
    // not exist, so two missing files would compare equal; opening the guide below rules that out.
    EXPECT_EQ(guide.canonicalFilePath(),
              QFileInfo(QStringLiteral(QUELLIN_BIN_DIR "/../share/doc/quellin/user-guide.html")).canonicalFilePath());
    QFile page_file(guide.filePath());
    ASSERT_TRUE(page_file.open(QIODevice::ReadOnly)) << guide.filePath().toStdString();
    const QString html = QString::fromUtf8(page_file.readAll());
    EXPECT_TRUE(html.contains(QStringLiteral("<h1 id=\"quellin-user-guide\">Quellin user guide</h1>")));
    EXPECT_TRUE(html.contains(QStringLiteral("href=\"troubleshooting.html\""))) << "links between pages lead to HTML";
}

TEST_F(CommandPageTest, ConsoleScrollBarIsTheThinDarkOne)
{
    // A fixed height that 200 lines overflow, so that the scroll bar has to appear; its width and
    // colours can be checked only once it is laid out.
    page.resize(1200, 600);
    page.show();
    for (int i = 0; i < 200; ++i)
        page.log_line(QStringLiteral("line %1").arg(i));
    QCoreApplication::processEvents();
    QScrollBar *bar = page.cmd_display->verticalScrollBar();
    ASSERT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->width(), 8);
    // Groove in the text area colour, handle in the line colour.
    bar->setValue(0);
    // With the value at 0 the handle sits at the top, so the lowest pixel of the middle column
    // must show the groove and the handle's colour must occur above it.
    const QImage image = bar->grab().toImage();
    QStringList colours;
    for (int y = 0; y < image.height(); ++y)
        colours << image.pixelColor(image.width() / 2, y).name();
    EXPECT_TRUE(colours.contains(QStringLiteral("#1a3a4a")));
    EXPECT_EQ(colours.last(), QStringLiteral("#0a0e14"));
}

#include "test_command_page.moc"
