#pragma once
// A line's input buffer in virtual time: bytes arrive at given moments, and a wait
// moves the clock to the moment the bytes it waits for are there, or by its whole
// time limit.

#include "link/clock.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <iterator>

namespace linktest {
namespace link = veltrano::link;

class TimedInput {
  public:
    explicit TimedInput(link::VirtualClock& clock) : clock_(clock) {}

    // In order of arrival, whatever order they are given in.
    void arrive(std::uint8_t byte, std::int64_t atMs)
    {
        auto it = input_.end();
        while (it != input_.begin() && std::prev(it)->at > atMs)
            --it;
        input_.insert(it, {atMs, byte});
    }
    // What has arrived by now; later bytes are still on their way.
    void discardArrived()
    {
        while (!input_.empty() && input_.front().at <= clock_.nowMs())
            input_.pop_front();
    }
    [[nodiscard]] int waiting() const
    {
        int n = 0;
        for (const auto& in : input_)
            n += in.at <= clock_.nowMs() ? 1 : 0;
        return n;
    }
    [[nodiscard]] std::uint8_t take()
    {
        const std::uint8_t b = input_.front().byte;
        input_.pop_front();
        return b;
    }
    [[nodiscard]] bool waitFor(int count, int timeoutMs)
    {
        const auto n = static_cast<std::size_t>(count);
        if (input_.size() >= n && input_[n - 1].at <= clock_.nowMs() + timeoutMs) {
            clock_.set(std::max(clock_.nowMs(), input_[n - 1].at));
            return true;
        }
        clock_.advance(timeoutMs);
        return false;
    }

  private:
    struct Incoming {
        std::int64_t at;
        std::uint8_t byte;
    };
    link::VirtualClock& clock_;
    std::deque<Incoming> input_;
};

} // namespace linktest
