#pragma once
// Waiting for something another process or thread does: checked again after a short
// pause until it holds or the deadline passes. The deadline is what never happens on
// a loaded machine either; no test measures time with it.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

namespace testsupport {

inline constexpr int kWaitDeadlineMs = 20000;

// True as soon as `done` holds; false when the deadline passed first.
template <typename Done>
bool waitUntil(Done done, int pauseMs = 20, int deadlineMs = kWaitDeadlineMs)
{
    const QDeadlineTimer deadline(deadlineMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(static_cast<unsigned long>(pauseMs));
    }
    return true;
}

// The same, with this thread's events running meanwhile (calls other threads post
// here, timers): for work that reports back through the event loop.
template <typename Done> bool runEventsUntil(Done done, int deadlineMs = kWaitDeadlineMs)
{
    const QDeadlineTimer deadline(deadlineMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

} // namespace testsupport
