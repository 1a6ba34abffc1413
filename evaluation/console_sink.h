#pragma once
#include <QString>
#include <QStringList>

namespace quellin {

// Where an evaluation task reports. The desktop console renders these as coloured HTML
// lines; quellin-cli prints the same texts, one per line, on standard output.
class ConsoleSink {
public:
    virtual ~ConsoleSink() = default;

    // A worker's or child process's line; `ts` is a time text ("" for none).
    virtual void log_line(const QString &text, const QString &ts = QString()) = 0;
    // A line outside the classifier, in the console's default colour.
    virtual void plain_line(const QString &text) = 0;
    virtual void banner(const QString &title, const QString &subtitle) = 0;
    // One line of a box a task draws itself (task 0's banner), in the banner's colour.
    virtual void banner_line(const QString &text) = 0;
    virtual void stage_header(int step, int total, const QString &description) = 0;
    virtual void completion() = 0;
    // The end of a run that failed, in place of completion(): no success line.
    virtual void failed_completion() = 0;
    virtual void set_progress(int value) = 0;
    virtual void set_status_done() = 0;
    virtual void set_status_failed() = 0;
    // Task 0 ended with the verdict "Analysis BLOCKED": the run itself completed, but its
    // status must not read as a pass.
    virtual void set_status_blocked() = 0;
};

// Texts of the console decorations, shared by both front ends.
QStringList banner_lines(const QString &title, const QString &subtitle);
QString console_rule();                                   // 46 x U+2501
QString stage_header_title(int step, int total, const QString &description);
QString stage_header_started(const QString &hhmmss);      // "[HH:MM:SS] Starting..."
QString completion_text(const QString &hhmmss);           // "✓ ANALYSIS COMPLETE [HH:MM:SS]"
QString failed_completion_text(const QString &hhmmss);    // "✗ ANALYSIS FAILED [HH:MM:SS]"

} // namespace quellin
