/*
 * Runs a slow step on a worker thread while the calling thread spins a local event loop. Before
 * the start it disables the window's buttons; afterwards it joins the thread, enables them again
 * and rethrows what the step threw. The order matters: the worker uses locals of this call by
 * reference, so nothing may leave before the join.
 */
#include "common/busy_step.h"

#include "core/worker_thread.h"

#include <QAbstractButton>
#include <QEventLoop>
#include <QPointer>
#include <QProgressDialog>
#include <QWidget>
#include <exception>
#include <vector>

namespace quellin {

namespace {

constexpr int SHOW_AFTER_MS = 400; // quick steps never flash a dialog

BusyStepProbe &probe_slot()
{
    static BusyStepProbe probe;
    return probe;
}

} // namespace

BusyStepProbe set_busy_step_probe(BusyStepProbe probe)
{
    BusyStepProbe previous = std::move(probe_slot());
    probe_slot() = std::move(probe);
    return previous;
}

void run_busy_step(QWidget *owner, const QString &what, const std::function<void()> &work)
{
    std::vector<QPointer<QAbstractButton>> disabled;
    if (owner) {
        // The whole window: no other step of it may start meanwhile.
        for (QAbstractButton *button : owner->window()->findChildren<QAbstractButton *>()) {
            // Only buttons that were enabled are noted, so those already disabled stay so
            // afterwards.
            if (button->isEnabled()) {
                button->setEnabled(false);
                // QPointer turns null if a button is deleted while the loop runs.
                disabled.emplace_back(button);
            }
        }
    }
    std::exception_ptr failure;
    const BusyStepProbe probe = probe_slot();
    WorkerThread thread(QString(), [&](const QString &, const LogFn &) {
        try {
            if (probe)
                probe();
            work();
        } catch (...) {
            // An exception must not leave the thread's function, so it is carried over to the
            // caller's thread.
            failure = std::current_exception();
        }
    });
    QProgressDialog progress(what, QString(), 0, 0, owner);
    progress.setWindowModality(Qt::WindowModal); // input waits; painting goes on
    progress.setMinimumDuration(SHOW_AFTER_MS);
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    QEventLoop loop;
    QObject::connect(&thread, &QThread::finished, &loop, &QEventLoop::quit);
    thread.start();
    progress.setValue(0); // starts the timer that shows the bar once the step lasts
    // A quit that arrives before exec() has no effect, so a finished thread must not enter the
    // loop.
    if (!thread.isFinished())
        loop.exec();
    // Joining makes `failure` complete before it is read below.
    thread.wait();
    progress.close();
    for (const QPointer<QAbstractButton> &button : disabled)
        if (button)
            button->setEnabled(true);
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace quellin
