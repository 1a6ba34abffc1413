#pragma once
#include <QString>

namespace quellin {

// Exit statuses shared by every subcommand.
inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_FAILED = 1;        // the work failed or a check did not pass
inline constexpr int EXIT_USAGE = 2;         // bad command line, or a task that needs a window
inline constexpr int EXIT_NOT_AVAILABLE = 3; // the task is not built into this version
inline constexpr int EXIT_BLOCKED = 4;       // task 0: the verdict is "Analysis BLOCKED"

// One line of UTF-8 text plus "\n", flushed at once so it interleaves correctly with
// the output of child processes.
void print_out(const QString &line);
void print_err(const QString &line);

} // namespace quellin
