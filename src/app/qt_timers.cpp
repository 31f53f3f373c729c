#include "app/qt_timers.h"

namespace app {

using schedule::TimerId;

void QtTimers::start(TimerId id, int schedule, int intervalMs)
{
    timer(id, schedule).start(intervalMs);
}

void QtTimers::stop(TimerId id, int schedule)
{
    const auto it = timers_.find({id, schedule});
    if (it != timers_.end())
        it->second->stop();
}

bool QtTimers::isActive(TimerId id, int schedule) const
{
    const QTimer* t = find(id, schedule);
    return t && t->isActive();
}

int QtTimers::interval(TimerId id, int schedule) const
{
    const QTimer* t = find(id, schedule);
    return t ? t->interval() : 0;
}

QTimer& QtTimers::timer(TimerId id, int schedule)
{
    std::unique_ptr<QTimer>& t = timers_[{id, schedule}];
    if (!t) {
        t = std::make_unique<QTimer>();
        t->setSingleShot(true);
        // Scheduling intervals are whole seconds or half a second: a coarse timer
        // would stretch them.
        t->setTimerType(Qt::PreciseTimer);
        QObject::connect(t.get(), &QTimer::timeout, [this, id, schedule] {
            if (handler_)
                handler_(id, schedule);
        });
    }
    return *t;
}

const QTimer* QtTimers::find(TimerId id, int schedule) const
{
    const auto it = timers_.find({id, schedule});
    return it == timers_.end() ? nullptr : it->second.get();
}

} // namespace app
