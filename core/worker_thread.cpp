/*
 * Runs a job on a QThread and reports through log_signal. The log callback handed to the job emits
 * that signal for each line, and both catch branches of run() turn an exception into an ERROR line
 * followed by a diagnostic.
 */
#include "core/worker_thread.h"

#include "core/atomic_file.h"

#include <cxxabi.h>
#include <cstdlib>
#include <exception>
#include <memory>
#include <typeinfo>

namespace quellin {

namespace {
// Falls back to the raw mangled name when demangling fails. A successful call returns a malloc'd
// buffer, hence std::free as the deleter.
QString readable_type_name(const std::type_info &type)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void *)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                 std::free);
    return QString::fromUtf8(status == 0 && name ? name.get() : type.name());
}

// The diagnostic message that follows the "ERROR: " line: one message of two lines
// naming where the failure surfaced and what kind it was.
QString diagnostic(const QString &base_path, const QString &type, const QString &message)
{
    return QStringLiteral("Diagnostic trace (worker on %1):\n  %2: %3").arg(base_path, type, message);
}
} // namespace

WorkerThread::WorkerThread(const QString &base_path, Job job, QObject *parent)
    : QThread(parent), base_path_(base_path), job_(std::move(job))
{
}

// An exception that left run() would end the whole program, so the job is called inside the try
// block. An empty job is reported too, as std::bad_function_call.
void WorkerThread::run()
{
    const LogFn log = [this](const QString &line) { emit log_signal(line); };
    try {
        job_(base_path_, log);
    } catch (const std::exception &e) {
        const QString message = QString::fromStdString(printable_bytes(e.what()));
        emit log_signal(QStringLiteral("ERROR: ") + message);
        // typeid on the reference gives the dynamic type, so a std::runtime_error is named as such
        // and not as std::exception.
        emit log_signal(diagnostic(base_path_, readable_type_name(typeid(e)), message));
    } catch (...) {
        // Must be asked inside the handler, while the exception is still current; the result is
        // null for a foreign exception.
        const std::type_info *type = abi::__cxa_current_exception_type();
        const QString name = type ? readable_type_name(*type) : QStringLiteral("unknown exception");
        const QString message = QStringLiteral("unexpected failure (%1)").arg(name);
        emit log_signal(QStringLiteral("ERROR: ") + message);
        emit log_signal(diagnostic(base_path_, name, message));
    }
}

} // namespace quellin
