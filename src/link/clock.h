#pragma once
// Wall-clock time as the server reads it (it may jump back when the operator sets
// the computer's clock). Tests use VirtualClock so that waits cost no real time.

#include "link/namespace.h"

#include <QDateTime>
#include <cstdint>

namespace veltrano::link {

class Clock {
  public:
    virtual ~Clock() = default;
    [[nodiscard]] virtual std::int64_t nowMs() const = 0; // ms since the epoch
    [[nodiscard]] QDateTime now() const { return QDateTime::fromMSecsSinceEpoch(nowMs()); }
};

class SystemClock final : public Clock {
  public:
    [[nodiscard]] std::int64_t nowMs() const override
    {
        return QDateTime::currentMSecsSinceEpoch();
    }
};

class VirtualClock final : public Clock {
  public:
    explicit VirtualClock(std::int64_t startMs = 1'700'000'000'000) : now_(startMs) {}
    [[nodiscard]] std::int64_t nowMs() const override { return now_; }
    void advance(std::int64_t ms) { now_ += ms; }
    void set(std::int64_t ms) { now_ = ms; }

  private:
    std::int64_t now_;
};

} // namespace veltrano::link
