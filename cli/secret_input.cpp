/*
 * Reads passwords, keys and codes from standard input. At a terminal, read_from_terminal shows the
 * prompt and holds an EchoOff object while read_line takes one line; from a pipe or file,
 * read_line is used directly without a prompt. read_new_secret adds a second entry at a terminal
 * and compares the two. On POSIX systems EchoOff shares saved_terminal with its signal handler, so
 * only one may exist at a time.
 */
#include "cli/secret_input.h"

#include "cli/cli_output.h"

#include <cstdio>
#include <iostream>
#include <string>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <csignal>
#include <termios.h>
#include <unistd.h>
#endif

namespace quellin {

namespace {
// An empty line gives an empty string; nullopt means the input ended with no text left. A last
// line without a line end still counts. One trailing '\r' is removed, as left by Windows line
// ends.
std::optional<QString> read_line()
{
    std::string line;
    if (!std::getline(std::cin, line))
        return std::nullopt;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return QString::fromStdString(line);
}

#ifdef Q_OS_WIN
class EchoOff {
public:
    EchoOff() : handle_(GetStdHandle(STD_INPUT_HANDLE))
    {
        if (GetConsoleMode(handle_, &mode_))
            SetConsoleMode(handle_, mode_ & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
    }
    ~EchoOff() { SetConsoleMode(handle_, mode_); }

private:
    HANDLE handle_;
    DWORD mode_ = 0;
};
#else
// An interrupt while echo is off must not leave the user's terminal silent.
termios saved_terminal;

// A signal handler gets no pointer to the EchoOff object, hence the global. Raising the signal
// again with its default action lets the process end as if interrupted normally.
extern "C" void restore_and_reraise(int sig)
{
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

class EchoOff {
public:
    EchoOff()
    {
        if (tcgetattr(STDIN_FILENO, &saved_terminal) != 0)
            return;
        active_ = true;
        // Handlers go in after saved_terminal is filled and before echo is switched off, so an
        // interrupt in between has valid settings to restore.
        old_int_ = std::signal(SIGINT, restore_and_reraise);
        old_term_ = std::signal(SIGTERM, restore_and_reraise);
        termios quiet = saved_terminal;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet); // keep what was typed ahead
    }
    ~EchoOff()
    {
        if (!active_)
            return;
        // Echo comes back before the old handlers do, for the same reason.
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
        std::signal(SIGINT, old_int_);
        std::signal(SIGTERM, old_term_);
    }

private:
    bool active_ = false;
    void (*old_int_)(int) = SIG_DFL;
    void (*old_term_)(int) = SIG_DFL;
};
#endif

std::optional<QString> read_from_terminal(const QString &prompt)
{
    const QByteArray bytes = prompt.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    std::fflush(stderr);
    std::optional<QString> text;
    {
        // The inner block ends the object's life, and so restores echo, before the line break is
        // printed.
        EchoOff quiet;
        text = read_line();
    }
    print_err(QString()); // the Return that was not echoed
    return text;
}
} // namespace

bool stdin_is_terminal()
{
#ifdef Q_OS_WIN
    return _isatty(_fileno(stdin)) != 0;
#else
    return isatty(STDIN_FILENO) != 0;
#endif
}

std::optional<QString> read_secret(const QString &prompt)
{
    return stdin_is_terminal() ? read_from_terminal(prompt) : read_line();
}

std::optional<QString> read_new_secret(const QString &prompt, QString *error)
{
    if (!stdin_is_terminal()) {
        // Piped input is read once; there is no typing to confirm.
        auto text = read_line();
        if (!text && error)
            *error = QStringLiteral("no input on standard input");
        return text;
    }
    const auto first = read_from_terminal(prompt);
    // The second prompt is skipped when input already ended at the first.
    const auto second = first ? read_from_terminal(QStringLiteral("Again: ")) : std::nullopt;
    if (!first || !second) {
        if (error)
            *error = QStringLiteral("input ended");
        return std::nullopt;
    }
    if (*first != *second) {
        if (error)
            *error = QStringLiteral("the two entries differ; nothing was changed");
        return std::nullopt;
    }
    return first;
}

} // namespace quellin
