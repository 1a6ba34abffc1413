#pragma once
#include <QString>
#include <QStringList>
#include <optional>

namespace quellin {

// Switches of `task N` that only some tasks use: the diagnosis of task 0 and the upload
// after task 5.
struct TaskOptions {
    bool upload = false;                 // --upload: send the results to Velmora
    bool assume_yes = false;             // --yes: answer the upload question with yes
    std::optional<QString> access_code;  // --access-code CODE ("-": read it without echo)
};

// `task N [options]`: runs task N on `base_path` and prints what the console would show.
// `args` are the words after "task"; a --base among them overrides `base_path`.
int run_task_command(const QStringList &args, const QString &base_path);

// Runs one task with everything parsed; the exit status as documented in the usage text.
int run_task(int n, const QString &base_path, const TaskOptions &options);

} // namespace quellin
