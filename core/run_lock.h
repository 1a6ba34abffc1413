#pragma once
#include "core/log.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace quellin {

// One run at a time per herd folder: every evaluation task and every estimate holds this
// lock while it reads and writes the folder, since two runs would overwrite each other's
// files halfway. The lock is the operating system's lock on a small file in the folder, so
// a run that dies (crash, kill, power loss of its machine) leaves no lock behind, only a
// file that the next run takes over; the file says who holds it.
//
// Within one process the lock is re-entrant: a command that holds it may start a task,
// which then takes it again.

inline constexpr const char *RUN_LOCK_FILE = "quellin-run.lock";

// Who holds, or held, a herd folder's lock, as its file says.
struct RunLockHolder {
    qint64 pid = 0;
    QString host;
    QString program;
    QString what;    // "task 2 (GENETIC EVALUATION — GROWTH TRAIT)", "estimate 3"
    QDateTime since; // invalid when the file did not say
};

struct RunLockAttempt;

class RunLock {
public:
    RunLock() = default;
    RunLock(RunLock &&other) noexcept;
    RunLock &operator=(RunLock &&other) noexcept;
    RunLock(const RunLock &) = delete;
    RunLock &operator=(const RunLock &) = delete;
    ~RunLock() { release(); }

    bool held() const { return !key_.isEmpty(); }
    // Gives the folder free (the last holder in this process removes the file).
    void release();

private:
    friend RunLockAttempt try_run_lock(const QString &, const QString &);
    explicit RunLock(const QString &key) : key_(key) {}
    QString key_;
};

struct RunLockAttempt {
    RunLock lock;                            // held when the folder was free
    QString error;                           // otherwise why not, without "ERROR: "
    bool busy = false;                       // refused because another run holds it
    std::optional<RunLockHolder> taken_over; // the holder of a lock whose run had ended
};

// Takes the herd folder's lock for `what`; never waits.
RunLockAttempt try_run_lock(const QString &base_path, const QString &what);

// The lock for a command: on refusal one "ERROR: " line through `log` and nothing; a lock
// taken over from an ended run is said in one line.
std::optional<RunLock> lock_herd_folder(const QString &base_path, const QString &what, const LogFn &log);

// "the herd folder is in use: task 2 (GENETIC EVALUATION — GROWTH TRAIT) has been running
// there since 2026-12-18 09:40:12 (quellin-cli, process 4242 on barn-pc); start again when
// it has finished"; the time is local.
QString run_lock_busy_message(const RunLockHolder &holder);
QString run_lock_takeover_line(const RunLockHolder &holder);

// The lock file's text for a holder, and back (tests, and the reader of a held lock).
QByteArray run_lock_file_text(const RunLockHolder &holder);
std::optional<RunLockHolder> parse_run_lock_file(const QByteArray &text);

} // namespace quellin
