#pragma once
// The three scheduling timers of the main window. All are one-shot in use: every
// tick handler stops its own timer first. Production uses QTimer; tests record
// the armed intervals and fire ticks by hand.

namespace schedule {

enum class TimerId { SystemScan, NewTrmReqCheck, PingRequest };

inline constexpr int kNewTrmReqCheckMs = 1000;
inline constexpr int kPingRequestMs = 1000;

class Timers {
  public:
    virtual ~Timers() = default;
    virtual void start(TimerId id, int intervalMs) = 0; // (re)arms one shot
    virtual void stop(TimerId id) = 0;
    [[nodiscard]] virtual bool isActive(TimerId id) const = 0;
    [[nodiscard]] virtual int interval(TimerId id) const = 0;
};

} // namespace schedule
