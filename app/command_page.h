#pragma once
#include "app/tool_windows.h"
#include "evaluation/console_sink.h"
#include "evaluation/stage_runner.h"

#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <map>

class QLabel;
class QMenu;
class QProgressBar;
class QTextEdit;

namespace quellin {

class WorkerThread;

// The main window: task menus, the coloured console, status strip and progress bar.
class CommandPage : public QMainWindow, public ConsoleSink, public RunnerHost {
    Q_OBJECT
public:
    // Builds the worker of task 1 in place of the pedigree pipeline worker (tests).
    using WorkerFactory = std::function<WorkerThread *(int task, const QString &base_path)>;

    explicit CommandPage(const QString &base_path, QWidget *parent = nullptr);
    ~CommandPage() override;

    const QString &base_path() const { return base_path_; }

    void run_script(int n);
    // Task 0 through the stage runner: the access-code question when a key is there, then
    // the validation worker.
    void run_button_0();
    void reset_cmd_display();
    void append_banner(const QString &title, const QString &subtitle);
    void append_stage_header(int step, int total, const QString &description);
    void append_completion();
    // A run that failed ends with this line in red instead of the completion line.
    void append_failed_completion();
    void _set_status(const QString &text);
    void _set_status_done();
    void _set_status_failed();
    void _set_status_blocked();
    void show_about_dialog();
    // Opens the HTML user guide installed with the programs in the web browser; says where
    // it was looked for when it is missing or no browser opens it.
    void open_user_guide();
    // A side remark in the aside colour, outside the classifier.
    void muted_line(const QString &text);

    // ConsoleSink
    void log_line(const QString &text, const QString &ts = QString()) override;
    void plain_line(const QString &text) override;
    void banner(const QString &title, const QString &subtitle) override;
    void banner_line(const QString &text) override;
    void stage_header(int step, int total, const QString &description) override;
    void completion() override;
    void failed_completion() override;
    void set_progress(int value) override;
    void set_status_done() override;
    void set_status_failed() override;
    void set_status_blocked() override;

    // RunnerHost
    bool ask_access_code() override;
    PageOpener page_opener() override;
    void prompt_open_url(const QString &address) override;
    void ask_upload() override;
    bool upload_failed() const override { return upload_failed_; }

    void set_tool_windows(ToolWindowTable table) { tool_windows_ = std::move(table); }
    void set_worker_factory(WorkerFactory factory) { worker_factory_ = std::move(factory); }
    // The window open in a tool task's slot, or nullptr.
    QWidget *tool_window(int task) const;
    // The runner of tasks 0 to 5; nullptr until the first of them starts.
    const StageRunner *stage_runner() const { return stage_runner_; }

    QTextEdit *cmd_display = nullptr;
    QLabel *status_label = nullptr;
    QProgressBar *progress_bar = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void _build_menu_bar();
    void _build_toolbar();
    void _build_central();
    QMenu *_task_menu(const char *group, QWidget *parent);
    // Appends one HTML block; `to_bottom` scrolls to the end even when the user had
    // scrolled up, otherwise the view follows only if it was at the bottom already.
    void _append_html(const QString &html, bool to_bottom);
    void _run_task_handler(int n);
    // The stage runner is still at work on one of the tasks 0 to 5.
    bool _evaluation_busy() const;
    StageRunner &_runner();
    void _run_evaluation_task(int n);
    void _open_tool_window(int n);

    QString base_path_;
    ToolWindowTable tool_windows_;
    WorkerFactory worker_factory_;
    std::map<int, QPointer<QWidget>> tool_slots_;
    QPointer<StageRunner> stage_runner_;
    bool upload_failed_ = false;
};

} // namespace quellin
