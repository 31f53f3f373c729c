#pragma once
// The scheduling timers of the server over QTimer: one-shot, each tick handed to
// a handler (the engine's onTimer).

#include "schedule/timers.h"

#include <QTimer>
#include <array>
#include <functional>

namespace app {

class QtTimers final : public schedule::Timers {
  public:
    using Handler = std::function<void(schedule::TimerId)>;

    QtTimers();
    // Ticks before a handler is set are dropped.
    void setHandler(Handler handler) { handler_ = std::move(handler); }

    void start(schedule::TimerId id, int intervalMs) override;
    void stop(schedule::TimerId id) override;
    [[nodiscard]] bool isActive(schedule::TimerId id) const override;
    [[nodiscard]] int interval(schedule::TimerId id) const override;

  private:
    [[nodiscard]] QTimer& timer(schedule::TimerId id);
    [[nodiscard]] const QTimer& timer(schedule::TimerId id) const;

    std::array<QTimer, 3> timers_;
    Handler handler_;
};

} // namespace app
