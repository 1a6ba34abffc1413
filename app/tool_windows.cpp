/*
 * Keeps the table of tool windows and builds a window from an entry on request. with_known_tools()
 * supplies the texts and sizes, the register methods add factories, and build() creates, themes,
 * sizes and places the window. When sizes are to be remembered, build() takes the stored one and
 * attaches an event filter that saves a changed size on closing.
 */
#include "app/tool_windows.h"

#include "app/window_geometry.h"
#include "common/app_logo.h"
#include "common/theme.h"
#include "core/atomic_file.h"
#include "core/settings.h"

#include <QDir>
#include <QEvent>
#include <QIcon>
#include <QMainWindow>

namespace quellin {

namespace {

// Keeps the size of a window when it closes with another size than it opened with: the
// user chose that size.
class WindowSizeMemory : public QObject {
public:
    // The window is the parent, so the filter lives exactly as long as it is needed. The size is
    // taken here as the opening size, so the window must already have its final one.
    WindowSizeMemory(QWidget *window, QString name) : QObject(window), window_(window), name_(std::move(name))
    {
        opened_ = window->size();
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == window_ && event->type() == QEvent::Close && window_->size() != opened_) {
            try {
                Settings().set_window_size(name_, window_->size());
                // The saved size becomes the new reference, so closing again at the same size
                // writes nothing.
                opened_ = window_->size();
            } catch (const FileError &) {
                // An unwritable configuration only costs the size next time.
            }
        }
        // The event is passed on, so the window still closes as usual.
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget *window_;
    QString name_;
    QSize opened_;
};

} // namespace

QString tool_window_name(int task) { return QStringLiteral("tool-%1").arg(task); }

ToolWindowTable ToolWindowTable::with_known_tools()
{
    struct Row {
        int task;
        const char *title;
        QSize size;
        const char *line;
    };
    // Task 12 has no title or size because its factory makes a complete window.
    static const Row rows[] = {
        {6, "Boar Usage Monitor", {1200, 700}, "Boar Usage Monitor window opened."},
        {7, "Boar Usage by Batch", {1200, 700}, "Boar Usage by Batch window opened."},
        {8, "Inbreeding Coefficient Calculator", {1200, 700}, "Inbreeding Coefficient Calculator window opened."},
        {9, "Intact Male Selection", {1200, 700}, "Intact Male Selection window opened."},
        {10, "AI Center Dashboard", {1400, 820}, "AI Center Dashboard window opened."},
        {11, "Swine Pyramid Calculator (GGP-GP-PS)", {1100, 500}, "Pyramid Calculator window opened."},
        {12, "", {}, "Carcass Grade Analysis window opened."},
    };
    ToolWindowTable table;
    for (const Row &row : rows) {
        ToolWindowEntry entry;
        entry.title = QString::fromUtf8(row.title);
        entry.size = row.size;
        entry.console_line = QString::fromUtf8(row.line);
        table.entries_[row.task] = entry;
    }
    return table;
}

void ToolWindowTable::register_widget(int task, ToolWindowEntry::Factory factory)
{
    // Creates the entry if the task is not in the table yet; otherwise its title, size and console
    // line stay.
    entries_[task].make_widget = std::move(factory);
}

void ToolWindowTable::register_window(int task, ToolWindowEntry::Factory factory)
{
    entries_[task].make_window = std::move(factory);
}

const ToolWindowEntry *ToolWindowTable::find(int task) const
{
    const auto it = entries_.find(task);
    // The pointer leads into the table's own map, so it must not outlive the table.
    return it == entries_.end() ? nullptr : &it->second;
}

QWidget *ToolWindowTable::build(int task, const QString &base_path, const WindowPlacement &placement) const
{
    const ToolWindowEntry *entry = find(task);
    if (!entry || !entry->available())
        return nullptr;
    QWidget *window = nullptr;
    // A complete window takes precedence if both factories are set.
    if (entry->make_window) {
        window = entry->make_window(base_path);
    } else {
        auto *main_window = new QMainWindow;
        main_window->setWindowTitle(entry->title);
        main_window->setWindowIcon(app_icon(base_path));
        main_window->setCentralWidget(entry->make_widget(base_path));
        main_window->resize(entry->size);
        window = main_window;
    }
    apply_cyber_theme(window);
    QSize wanted = window->size();
    if (placement.remember_size) {
        const QSize chosen = Settings().window_size(tool_window_name(task));
        // An invalid size means that none is stored, and the window keeps the size it came with.
        if (chosen.isValid())
            wanted = chosen;
    }
    const QRect frame = fit_window(wanted, placement.available);
    window->resize(frame.size());
    window->move(frame.topLeft());
    // Attached after the final resize, so a window that was only shrunk to fit the screen and then
    // closed unchanged does not overwrite the stored size. The window owns the object.
    if (placement.remember_size)
        new WindowSizeMemory(window, tool_window_name(task));
    return window;
}

} // namespace quellin
