#include "app/qt_timers.h"

namespace app {

namespace {

using schedule::TimerId;

constexpr std::array kIds{TimerId::SystemScan, TimerId::NewTrmReqCheck, TimerId::PingRequest};

std::size_t indexOf(TimerId id)
{
    return static_cast<std::size_t>(id);
}

} // namespace

QtTimers::QtTimers()
{
    for (const TimerId id : kIds) {
        QTimer& t = timer(id);
        t.setSingleShot(true);
        // Scheduling intervals are whole seconds or half a second: a coarse timer
        // would stretch them.
        t.setTimerType(Qt::PreciseTimer);
        QObject::connect(&t, &QTimer::timeout, [this, id] {
            if (handler_)
                handler_(id);
        });
    }
}

void QtTimers::start(TimerId id, int intervalMs)
{
    timer(id).start(intervalMs);
}

void QtTimers::stop(TimerId id)
{
    timer(id).stop();
}

bool QtTimers::isActive(TimerId id) const
{
    return timer(id).isActive();
}

int QtTimers::interval(TimerId id) const
{
    return timer(id).interval();
}

QTimer& QtTimers::timer(TimerId id)
{
    return timers_.at(indexOf(id));
}

const QTimer& QtTimers::timer(TimerId id) const
{
    return timers_.at(indexOf(id));
}

} // namespace app
