#pragma once
#include <QString>

namespace quellin {

// The thirteen tasks of the console, in menu order.
struct TaskInfo {
    int number;
    const char *menu_name;   // "Data Integrity Validation"
    const char *status_name; // _TASK_NAMES entry, nullptr for the tool windows
    const char *group;       // toolbar drop-down: "> EVALUATION", ...
};

constexpr int TASK_COUNT = 13;
const TaskInfo &task_info(int n); // n in [0, TASK_COUNT)
QString task_menu_text(int n);   // "n. " + menu name
QString task_status_name(int n); // empty for tools and unknown numbers

// Line shown when a task's subsystem is not built into this program yet.
QString task_not_available_line(int n);

} // namespace quellin
