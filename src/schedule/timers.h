#pragma once
// The scheduling timers. All are one-shot in use: every tick handler stops its own
// timer first. SystemScan and NewTrmReqCheck are kept per schedule (one for each
// serial line polled on a thread of its own, or one for all lines); PingRequest is
// one for the server and uses schedule 0. Production uses QTimer; tests record the
// armed intervals and fire ticks by hand.

namespace schedule {

enum class TimerId { SystemScan, NewTrmReqCheck, PingRequest };

inline constexpr int kNewTrmReqCheckMs = 1000;
inline constexpr int kPingRequestMs = 1000;

class Timers {
  public:
    virtual ~Timers() = default;
    virtual void start(TimerId id, int schedule, int intervalMs) = 0; // (re)arms one shot
    virtual void stop(TimerId id, int schedule) = 0;
    [[nodiscard]] virtual bool isActive(TimerId id, int schedule) const = 0;
    [[nodiscard]] virtual int interval(TimerId id, int schedule) const = 0;

    // The timers of schedule 0.
    void start(TimerId id, int intervalMs) { start(id, 0, intervalMs); }
    void stop(TimerId id) { stop(id, 0); }
    [[nodiscard]] bool isActive(TimerId id) const { return isActive(id, 0); }
    [[nodiscard]] int interval(TimerId id) const { return interval(id, 0); }
};

} // namespace schedule
