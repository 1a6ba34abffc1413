/*
 * Lets one process at a time work in a herd folder, by an operating system lock on a file there.
 * try_run_lock looks in a process-wide registry first: a folder already held only gets its count
 * raised, otherwise lock_file is tried and the new handle is entered. A RunLock carries just the
 * registry key, the lock file's path, and its release lowers the count and removes the file at
 * zero. One mutex guards the registry through both operations. The file's text serves messages
 * only; the lock itself decides who may run.
 */
#include "core/run_lock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSysInfo>
#include <QStringList>
#include <QThread>
#include <utility>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace quellin {

namespace {

#ifdef Q_OS_WIN
using Handle = HANDLE;
// The byte locked lies far beyond the text, so others can still read who holds the lock.
constexpr DWORD LOCK_OFFSET_HIGH = 1;
#else
using Handle = int;
#endif

// 64 KiB; read_text cuts a longer file here, so a foreign file under the lock's name cannot fill
// the memory.
constexpr qint64 MAX_LOCK_TEXT = 64 * 1024;

// The handle is open after Locked and Busy, and the caller must close it or keep it. After Failed
// and Retry there is nothing to close.
enum class Outcome { Locked, Busy, Failed, Retry };

#ifdef Q_OS_WIN

Outcome lock_file(const QString &path, Handle &h, QString &error)
{
    const QString native = QDir::toNativeSeparators(path);
    // No FILE_SHARE_DELETE: the file cannot vanish while anyone has it open.
    h = CreateFileW(reinterpret_cast<const wchar_t *>(native.utf16()), GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD e = GetLastError();
        if (e == ERROR_SHARING_VIOLATION || e == ERROR_ACCESS_DENIED)
            return Outcome::Retry; // being removed by a holder that just finished
        error = qt_error_string(static_cast<int>(e));
        return Outcome::Failed;
    }
    OVERLAPPED at{};
    // The high half of the offset is 1, so the locked byte lies at 4 GiB. Windows allows a lock
    // past the end of a file, and the text at offset 0 stays readable to others.
    at.OffsetHigh = LOCK_OFFSET_HIGH;
    if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        // Fetched before CloseHandle, which may change the last error.
        const DWORD e = GetLastError();
        if (e == ERROR_LOCK_VIOLATION || e == ERROR_IO_PENDING)
            return Outcome::Busy;
        CloseHandle(h);
        error = qt_error_string(static_cast<int>(e));
        return Outcome::Failed;
    }
    return Outcome::Locked;
}

QByteArray read_text(Handle h)
{
    QByteArray text(static_cast<int>(MAX_LOCK_TEXT), '\0');
    // A zero offset reads from the start wherever the file pointer stands. A failed read gives an
    // empty text, which callers treat as an unnamed holder.
    OVERLAPPED at{};
    DWORD got = 0;
    if (!ReadFile(h, text.data(), static_cast<DWORD>(text.size()), &got, &at))
        got = 0;
    text.truncate(static_cast<int>(got));
    return text;
}

void write_text(Handle h, const QByteArray &text)
{
    // Emptied first, or the tail of a longer old text would stay behind the new one.
    SetFilePointer(h, 0, nullptr, FILE_BEGIN);
    SetEndOfFile(h);
    DWORD put = 0;
    WriteFile(h, text.constData(), static_cast<DWORD>(text.size()), &put, nullptr);
    FlushFileBuffers(h);
}

void close_handle(Handle h) { CloseHandle(h); }

void remove_and_close(Handle h, const QString &path)
{
    // Emptied before the lock goes, so that a starter who gets this file when the deletion fails
    // finds no holder and reports no takeover. The handle must be closed before DeleteFileW, as it
    // was opened without delete sharing.
    SetFilePointer(h, 0, nullptr, FILE_BEGIN);
    SetEndOfFile(h);
    CloseHandle(h);
    // Fails while another process has it open; that one then takes the emptied file.
    DeleteFileW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(path).utf16()));
}

#else

Outcome lock_file(const QString &path, Handle &fd, QString &error)
{
    const QByteArray native = QFile::encodeName(path);
    // Close-on-exec: a solver started by this run must not keep the lock after the run died.
    fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = qt_error_string(errno);
        return Outcome::Failed;
    }
    // LOCK_NB makes a held lock show at once as EWOULDBLOCK instead of waiting for the holder.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int e = errno;
        if (e == EWOULDBLOCK)
            return Outcome::Busy;
        ::close(fd);
        error = qt_error_string(e);
        return Outcome::Failed;
    }
    // A holder that finished may have removed the file after it was opened here: a lock on
    // a file nobody else can find guards nothing.
    struct stat opened {}, named {};
    // Say the file opened here is inode 10 and its holder removes it: this lock on 10 succeeds
    // while the path names nothing, or a new inode 11 that another starter can lock. Comparing
    // device and inode catches both, and the caller opens the path anew.
    if (::fstat(fd, &opened) != 0 || ::stat(native.constData(), &named) != 0 || opened.st_dev != named.st_dev
        || opened.st_ino != named.st_ino) {
        ::close(fd);
        return Outcome::Retry;
    }
    return Outcome::Locked;
}

QByteArray read_text(Handle fd)
{
    // pread leaves the file offset alone, so holder_text can read the start again and again
    // through one descriptor.
    QByteArray text(static_cast<int>(MAX_LOCK_TEXT), '\0');
    const ssize_t got = ::pread(fd, text.data(), static_cast<size_t>(text.size()), 0);
    text.truncate(got > 0 ? static_cast<int>(got) : 0);
    return text;
}

void write_text(Handle fd, const QByteArray &text)
{
    // Who holds the lock is a courtesy to the next starter; the lock works without it.
    if (::ftruncate(fd, 0) == 0 && ::pwrite(fd, text.constData(), static_cast<size_t>(text.size()), 0) >= 0)
        ::fdatasync(fd);
}

void close_handle(Handle fd) { ::close(fd); }

void remove_and_close(Handle fd, const QString &path)
{
    // Removed while still locked, so a starter that opened it meanwhile sees the change.
    ::unlink(QFile::encodeName(path).constData());
    ::close(fd);
}

#endif

// One open handle per folder for the whole process. A second open of the same file would be
// refused as busy even within this process, so nested holders share the handle and are only
// counted.
struct Held {
    Handle handle;
    int count = 0;
};

QMutex &registry_mutex()
{
    // Built on first use, so a lock taken during static initialisation in another source file
    // finds it ready.
    static QMutex mutex;
    return mutex;
}

QHash<QString, Held> &registry()
{
    static QHash<QString, Held> held;
    return held;
}

// The file has one key per line; a line break in a value would start a new line, and "x\npid=1"
// would then be read as a process number.
QString one_line(QString text)
{
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

RunLockHolder this_process(const QString &what)
{
    RunLockHolder me;
    me.pid = QCoreApplication::applicationPid();
    me.host = QSysInfo::machineHostName();
    // Qt can tell the program's path only once an application object exists; without one the name
    // stays empty and messages leave it out.
    me.program = QCoreApplication::instance()
        ? QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName()
        : QString();
    me.what = what;
    me.since = QDateTime::currentDateTime();
    return me;
}

// The holder's text; a starter that has the file but not yet written it gets a moment.
QByteArray holder_text(Handle h)
{
    QByteArray text = read_text(h);
    // At most 25 pauses of 20 ms, half a second in all; after that the text is returned empty.
    for (int k = 0; k < 25 && text.trimmed().isEmpty(); ++k) {
        QThread::msleep(20);
        text = read_text(h);
    }
    return text;
}

} // namespace

// The source is left with an empty key, so its destructor releases nothing and the count stays
// right.
RunLock::RunLock(RunLock &&other) noexcept : key_(std::exchange(other.key_, QString())) {}

RunLock &RunLock::operator=(RunLock &&other) noexcept
{
    // Moving a lock onto itself would otherwise release it. A lock already held here is given up
    // before the new key is taken.
    if (this != &other) {
        release();
        key_ = std::exchange(other.key_, QString());
    }
    return *this;
}

void RunLock::release()
{
    // Default-built, moved-from and already released locks have an empty key and stop here, so
    // release may be called repeatedly.
    if (key_.isEmpty())
        return;
    QMutexLocker guard(&registry_mutex());
    const auto it = registry().find(key_);
    // With two holders the first release takes the count from 2 to 1 and leaves the file alone;
    // the second reaches 0. Removal happens under the mutex, so no other thread here can find an
    // entry whose handle is closed.
    if (it != registry().end() && --it->count == 0) {
        remove_and_close(it->handle, key_);
        registry().erase(it);
    }
    key_.clear();
}

RunLockAttempt try_run_lock(const QString &base_path, const QString &what)
{
    RunLockAttempt attempt;
    // The resolved path makes different spellings and symbolic links of one folder share a
    // registry key. It is empty when the folder does not exist.
    const QString folder = QFileInfo(base_path).canonicalFilePath();
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        attempt.error = QStringLiteral("herd folder not found: %1").arg(QDir::toNativeSeparators(base_path));
        return attempt;
    }
    const QString path = QDir(folder).filePath(QString::fromLatin1(RUN_LOCK_FILE));
    // Held to the end, so that looking up the folder and entering the new handle are one step for
    // other threads.
    QMutexLocker guard(&registry_mutex());
    const auto mine = registry().find(path);
    if (mine != registry().end()) {
        // The file is not rewritten: it goes on naming the outermost task, and taken_over stays
        // empty.
        ++mine->count;
        attempt.lock = RunLock(path);
        return attempt;
    }
    // 50 tries with 10 ms between them ride out a file that is being removed and created by other
    // runs.
    for (int tries = 0; tries < 50; ++tries) {
        Handle h{};
        QString error;
        switch (lock_file(path, h, error)) {
        case Outcome::Locked:
            // Read before write_text replaces it. A finished run removes or empties its file, so
            // text found under a free lock comes from a run that ended early; an empty file gives
            // no holder.
            attempt.taken_over = parse_run_lock_file(read_text(h));
            write_text(h, run_lock_file_text(this_process(what)));
            registry().insert(path, Held{h, 1});
            attempt.lock = RunLock(path);
            return attempt;
        case Outcome::Busy: {
            // The text is read through the handle that failed to lock, so it must be closed only
            // afterwards.
            const std::optional<RunLockHolder> holder = parse_run_lock_file(holder_text(h));
            close_handle(h);
            attempt.busy = true;
            attempt.error = holder ? run_lock_busy_message(*holder)
                                   : QStringLiteral("another run is starting in this herd folder; start again "
                                                    "when it has finished");
            return attempt;
        }
        case Outcome::Failed:
            attempt.error = QStringLiteral("cannot lock the herd folder for this run: %1: %2")
                                .arg(QDir::toNativeSeparators(path), error);
            return attempt;
        case Outcome::Retry:
            QThread::msleep(10);
            // Leaves the switch only; the loop goes on with a fresh handle.
            break;
        }
    }
    attempt.error = QStringLiteral("cannot lock the herd folder for this run: %1 keeps changing")
                        .arg(QDir::toNativeSeparators(path));
    return attempt;
}

std::optional<RunLock> lock_herd_folder(const QString &base_path, const QString &what, const LogFn &log)
{
    RunLockAttempt attempt = try_run_lock(base_path, what);
    if (!attempt.lock.held()) {
        log(QStringLiteral("ERROR: ") + attempt.error);
        return std::nullopt;
    }
    if (attempt.taken_over)
        log(run_lock_takeover_line(*attempt.taken_over));
    // The move is spelled out because a member of a local variable is not moved by itself on
    // return, and RunLock cannot be copied.
    return std::move(attempt.lock);
}

namespace {

QString holder_what(const RunLockHolder &holder)
{
    return holder.what.isEmpty() ? QStringLiteral("another run") : holder.what;
}

QString holder_since(const RunLockHolder &holder)
{
    // The file's time may carry another offset from UTC, so it is converted to the reader's clock.
    return holder.since.isValid() ? holder.since.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                                  : QStringLiteral("an unknown time");
}

// " (quellin-cli, process 4242 on barn-pc)", or nothing when the file did not say.
QString holder_who(const RunLockHolder &holder)
{
    QStringList who;
    if (!holder.program.isEmpty())
        who << holder.program;
    // A process number of 0 means the file gave none. The host is shown only beside a process
    // number, as it says where to look for that process.
    if (holder.pid > 0)
        who << QStringLiteral("process %1").arg(holder.pid)
                   + (holder.host.isEmpty() ? QString() : QStringLiteral(" on ") + holder.host);
    return who.isEmpty() ? QString() : QStringLiteral(" (") + who.join(QStringLiteral(", ")) + QLatin1Char(')');
}

} // namespace

QString run_lock_busy_message(const RunLockHolder &holder)
{
    // One arg call with three values fills the places in a single pass, so a "%2" inside a task's
    // name is not taken for a place holder.
    return QStringLiteral("the herd folder is in use: %1 has been running there since %2%3; start again when it "
                          "has finished")
        .arg(holder_what(holder), holder_since(holder), holder_who(holder));
}

QString run_lock_takeover_line(const RunLockHolder &holder)
{
    return QStringLiteral("  Lock of a run that ended without releasing it taken over: %1, started %2%3")
        .arg(holder_what(holder), holder_since(holder), holder_who(holder));
}

QByteArray run_lock_file_text(const RunLockHolder &holder)
{
    QString text;
    text += QStringLiteral("pid=%1\n").arg(holder.pid);
    text += QStringLiteral("host=%1\n").arg(one_line(holder.host));
    text += QStringLiteral("program=%1\n").arg(one_line(holder.program));
    text += QStringLiteral("what=%1\n").arg(one_line(holder.what));
    // With an explicit offset the ISO form ends like "09:40:12+01:00"; a plain local time would be
    // written without it and read wrongly in another time zone.
    text += QStringLiteral("since=%1\n").arg(holder.since.toOffsetFromUtc(holder.since.offsetFromUtc()).toString(Qt::ISODate));
    return text.toUtf8();
}

std::optional<RunLockHolder> parse_run_lock_file(const QByteArray &text)
{
    // Blank text means that nobody has signed yet. Other text gives a holder even if no key is
    // known, with the defaults for whatever is absent.
    if (text.trimmed().isEmpty())
        return std::nullopt;
    RunLockHolder holder;
    for (const QString &line : QString::fromUtf8(text).split(QLatin1Char('\n'))) {
        // The first "=" parts key and value, so a value may hold more of them. Lines without one
        // and unknown keys are passed over.
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString key = line.left(eq);
        const QString value = line.mid(eq + 1).trimmed();
        // A value that is no number gives 0, which the messages treat as not said.
        if (key == QLatin1String("pid"))
            holder.pid = value.toLongLong();
        else if (key == QLatin1String("host"))
            holder.host = value;
        else if (key == QLatin1String("program"))
            holder.program = value;
        else if (key == QLatin1String("what"))
            holder.what = value;
        else if (key == QLatin1String("since"))
            holder.since = QDateTime::fromString(value, Qt::ISODate);
    }
    return holder;
}

} // namespace quellin
