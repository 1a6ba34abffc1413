#pragma once
// Shows that a tool step keeps the interface thread turning: each step's worker is held
// until a timer on the interface thread has fired a few times after the step began, which
// can only happen while the event loop runs. Every button of the window must be disabled
// meanwhile.
#include "common/busy_step.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <atomic>

class EventLoopProbe {
public:
    explicit EventLoopProbe(QWidget *window) : window_(window), gui_(QThread::currentThread())
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (in_step_) {
                for (const QAbstractButton *b : window_->findChildren<QAbstractButton *>())
                    if (b->isEnabled())
                        ++enabled_buttons_seen_;
            }
            ++ticks_;
        });
        timer_.start(1);
        previous_ = quellin::set_busy_step_probe([this] {
            ++steps_;
            if (QThread::currentThread() == gui_) {
                ++on_gui_thread_;
                return;
            }
            in_step_ = true;
            const int start = ticks_;
            QElapsedTimer waited;
            waited.start();
            while (ticks_ < start + 3 && waited.elapsed() < 20000)
                QThread::msleep(1);
            if (ticks_ < start + 3)
                ++stalled_;
            in_step_ = false;
        });
    }
    ~EventLoopProbe() { quellin::set_busy_step_probe(std::move(previous_)); }

    int steps() const { return steps_; }
    // Steps during which the timer did not fire: the event loop was held.
    int stalled() const { return stalled_ + on_gui_thread_; }
    int enabled_buttons_seen() const { return enabled_buttons_seen_; }

private:
    QWidget *window_;
    QThread *gui_;
    QTimer timer_;
    quellin::BusyStepProbe previous_;
    std::atomic<int> ticks_{0}, steps_{0}, stalled_{0}, on_gui_thread_{0}, enabled_buttons_seen_{0};
    std::atomic<bool> in_step_{false};
};
