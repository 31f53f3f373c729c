#pragma once
// The scheduling timers of the server over QTimer: one-shot, each tick handed to
// a handler (the engine's onTimer) with the schedule it belongs to. A schedule's
// timers are made when first armed.

#include "schedule/timers.h"

#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <utility>

namespace app {

class QtTimers final : public schedule::Timers {
  public:
    using Handler = std::function<void(schedule::TimerId, int schedule)>;
    using schedule::Timers::interval;
    using schedule::Timers::isActive;
    using schedule::Timers::start;
    using schedule::Timers::stop;

    // Ticks before a handler is set are dropped.
    void setHandler(Handler handler) { handler_ = std::move(handler); }

    void start(schedule::TimerId id, int schedule, int intervalMs) override;
    void stop(schedule::TimerId id, int schedule) override;
    [[nodiscard]] bool isActive(schedule::TimerId id, int schedule) const override;
    [[nodiscard]] int interval(schedule::TimerId id, int schedule) const override;

  private:
    using Key = std::pair<schedule::TimerId, int>;
    [[nodiscard]] QTimer& timer(schedule::TimerId id, int schedule);
    [[nodiscard]] const QTimer* find(schedule::TimerId id, int schedule) const;

    std::map<Key, std::unique_ptr<QTimer>> timers_;
    Handler handler_;
};

} // namespace app
