#pragma once
#include "evaluation/console_sink.h"

#include <functional>

namespace quellin {

// Prints what the desktop console would show as plain text, one line each. Progress and
// status belong to the console's bar and strip and are not printed.
class StdoutSink : public ConsoleSink {
public:
    using LineFn = std::function<void(const QString &)>;
    // `out` receives each line without its line end; standard output by default.
    explicit StdoutSink(LineFn out = {});

    void log_line(const QString &text, const QString &ts = QString()) override;
    void plain_line(const QString &text) override;
    void banner(const QString &title, const QString &subtitle) override;
    void banner_line(const QString &text) override { _emit(text); }
    void stage_header(int step, int total, const QString &description) override;
    void completion() override;
    void failed_completion() override;
    void set_progress(int) override {}
    void set_status_done() override {}
    void set_status_failed() override {}
    void set_status_blocked() override {}

    // True once any printed line contains "ERROR" (case-sensitive, as logged).
    bool saw_error() const { return saw_error_; }

private:
    void _emit(const QString &line);

    LineFn out_;
    bool saw_error_ = false;
};

} // namespace quellin
