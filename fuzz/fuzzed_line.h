#pragma once
// A serial line whose far side is fuzzed input, on a virtual clock. The input is a
// stream of pairs (gap, byte): each byte arrives gap x 250 ms after the one before,
// whatever the server writes, so that acknowledgements and replies come right, wrong,
// late or never. Reading a byte that has not arrived traps: the exchange must only
// read what a wait said is there.

#include "link/clock.h"
#include "link/frame.h"
#include "link/serial_line.h"

#include <cstdint>
#include <deque>
#include <span>
#include <vector>

namespace fuzzing {
namespace link = veltrano::link;

inline constexpr int kGapStepMs = 250;

class FuzzedLine final : public link::SerialLine {
  public:
    FuzzedLine(link::VirtualClock& clock, std::span<const std::uint8_t> stream) : clock_(clock)
    {
        std::int64_t at = clock.nowMs();
        for (std::size_t i = 0; i + 1 < stream.size(); i += 2) {
            at += std::int64_t{stream[i]} * kGapStepMs;
            input_.push_back({at, stream[i + 1]});
        }
    }

    std::size_t written = 0;

    void discardInput() override
    {
        while (!input_.empty() && input_.front().at <= clock_.nowMs())
            input_.pop_front();
    }
    void discardOutput() override {}
    void write(std::span<const std::uint8_t> bytes) override { written += bytes.size(); }
    int bytesWaiting() override
    {
        int n = 0;
        for (const Incoming& in : input_) {
            if (in.at > clock_.nowMs())
                break;
            ++n;
        }
        return n;
    }
    std::uint8_t readByte() override
    {
        if (input_.empty() || input_.front().at > clock_.nowMs())
            __builtin_trap();
        const std::uint8_t b = input_.front().byte;
        input_.pop_front();
        return b;
    }
    bool waitForBytes(int count, int timeoutMs) override
    {
        const auto n = static_cast<std::size_t>(count);
        if (count > 0 && input_.size() >= n && input_[n - 1].at <= clock_.nowMs() + timeoutMs) {
            clock_.set(std::max(clock_.nowMs(), input_[n - 1].at));
            return true;
        }
        clock_.advance(timeoutMs);
        return false;
    }
    void delay(int ms) override { clock_.advance(ms); }
    bool setBaudRate(int) override { return true; }
    bool setXonXoff(bool) override { return true; }

  private:
    struct Incoming {
        std::int64_t at;
        std::uint8_t byte;
    };
    link::VirtualClock& clock_;
    std::deque<Incoming> input_;
};

// The stream of a unit that acknowledges each frame byte one step after the one
// before (the exchange drops what arrived before it sends a byte) and then sends
// `reply` with the last acknowledgement, its last byte replaced by the XOR of the others.
inline std::vector<std::uint8_t> acceptedExchange(std::vector<std::uint8_t> reply)
{
    std::vector<std::uint8_t> stream;
    const auto arrive = [&stream](std::uint8_t gap, std::uint8_t b) {
        stream.push_back(gap);
        stream.push_back(b);
    };
    arrive(1, link::ack::kCommand);
    for (int i = 1; i < link::kCheckIndex; ++i)
        arrive(1, link::ack::kParameter);
    arrive(1, link::ack::kCheck);
    if (!reply.empty())
        reply.back() = link::xorOf(reply, 0, static_cast<int>(reply.size()) - 1);
    for (const std::uint8_t b : reply)
        arrive(0, b);
    return stream;
}

} // namespace fuzzing
