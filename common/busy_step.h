#pragma once
#include <QString>
#include <functional>

class QWidget;

namespace quellin {

// Runs `work` on a worker thread and returns when it has ended, the event loop running
// meanwhile: the window repaints, a busy bar titled `what` shows when the step lasts, and
// every button of `owner`'s window stays disabled until the end. An exception thrown by `work`
// is thrown again here, so callers report it exactly as before.
void run_busy_step(QWidget *owner, const QString &what, const std::function<void()> &work);

// Tests: called on the worker thread before each step's work.
using BusyStepProbe = std::function<void()>;
BusyStepProbe set_busy_step_probe(BusyStepProbe probe);

} // namespace quellin
