#pragma once
#include <QRect>
#include <QSize>
#include <QString>
#include <functional>
#include <map>

class QWidget;

namespace quellin {

// How the console builds the window of one tool task (6 to 12).
struct ToolWindowEntry {
    using Factory = std::function<QWidget *(const QString &base_path)>;

    QString title;        // window title of the plain main window
    QSize size;           // its size
    QString console_line; // the line the console appends after opening it
    Factory make_widget;  // central widget of a plain main window
    Factory make_window;  // or a complete top-level window of its own

    bool available() const { return make_widget || make_window; }
};

// Where a tool window opens: the free area of the screen it opens on, and whether it takes
// (and later keeps) the size the user last gave it. Pictures of the windows take neither
// the user's size nor the screen of the machine that draws them.
struct WindowPlacement {
    QRect available;
    bool remember_size = true;
};

// Name under which a tool window's size is kept ("tool-10").
QString tool_window_name(int task);

// The table of tool windows by task number. A tool registers its widget here; a task
// whose entry has no factory is reported as not available.
class ToolWindowTable {
public:
    // The titles, sizes and console lines of tasks 6 to 12, without factories.
    static ToolWindowTable with_known_tools();

    void register_widget(int task, ToolWindowEntry::Factory factory);
    void register_window(int task, ToolWindowEntry::Factory factory);
    void set_entry(int task, ToolWindowEntry entry) { entries_[task] = std::move(entry); }
    const ToolWindowEntry *find(int task) const;

    // A fresh top-level window for the task, themed, not shown, placed inside
    // `placement.available` (its table size, or its own, or the size the user gave it
    // last); nullptr when the task has no factory.
    QWidget *build(int task, const QString &base_path, const WindowPlacement &placement) const;

private:
    std::map<int, ToolWindowEntry> entries_;
};

// The tool windows built into this program (every tool adds its factory here).
ToolWindowTable built_in_tool_windows();

} // namespace quellin
