/*
 * Turns the stage runner's console calls into lines of plain text. The methods that print build
 * their lines and pass them to _emit, which notes whether one contains "ERROR" and then calls
 * out_.
 */
#include "cli/stdout_sink.h"

#include "cli/cli_output.h"

#include <QTime>

namespace quellin {

namespace {
QString now_hhmmss() { return QTime::currentTime().toString(QStringLiteral("HH:mm:ss")); }
} // namespace

// An empty function falls back to print_out, so out_ can be called without a test.
StdoutSink::StdoutSink(LineFn out) : out_(out ? std::move(out) : LineFn(print_out)) {}

void StdoutSink::_emit(const QString &line)
{
    if (line.contains(QLatin1String("ERROR")))
        saw_error_ = true;
    out_(line);
}

void StdoutSink::log_line(const QString &text, const QString &ts)
{
    // Both places are filled in one pass, so a "%1" inside the text is printed unchanged.
    _emit(ts.isEmpty() ? text : QStringLiteral("[%1] %2").arg(ts, text));
}

void StdoutSink::plain_line(const QString &text) { _emit(text); }

void StdoutSink::banner(const QString &title, const QString &subtitle)
{
    for (const QString &line : banner_lines(title, subtitle))
        _emit(line);
    _emit(QString());
}

void StdoutSink::stage_header(int step, int total, const QString &description)
{
    _emit(console_rule());
    _emit(stage_header_title(step, total, description));
    _emit(console_rule());
    _emit(stage_header_started(now_hhmmss()));
}

void StdoutSink::completion()
{
    _emit(QString());
    _emit(completion_text(now_hhmmss()));
}

void StdoutSink::failed_completion()
{
    _emit(QString());
    _emit(failed_completion_text(now_hhmmss()));
}

} // namespace quellin
