#pragma once
// A line with a scripted unit behind it, in virtual time: the unit acknowledges each
// frame byte and replies as its script for that attempt says, so that every path of
// the exchange can be driven on cue and timed without waiting.

#include "link/clock.h"
#include "link/frame.h"
#include "link/serial_line.h"
#include "link/timed_input.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace linktest {
namespace link = veltrano::link;

// How the unit behaves in one attempt; the default is a perfect unit.
struct Attempt {
    int silentAt = -1; // no acknowledgement to this frame byte
    int oddAckAt = -1; // this frame byte gets `oddAck` instead
    std::uint8_t oddAck = 0;
    std::optional<std::vector<std::uint8_t>> reply; // instead of the correct reply
    int replyAfterMs = 0;
    std::vector<std::uint8_t> trailing; // bytes sent right after the reply
};

// A correct reply to `code`: varied bytes, then their XOR.
inline std::vector<std::uint8_t> goodReply(int code)
{
    std::vector<std::uint8_t> r(static_cast<std::size_t>(link::replyLength(code)));
    for (std::size_t j = 0; j + 1 < r.size(); ++j)
        r[j] = static_cast<std::uint8_t>(code * 31 + j * 7 + 1);
    if (!r.empty())
        r.back() = link::xorOf(r, 0, static_cast<int>(r.size()) - 1);
    return r;
}

inline Attempt silentAt(int position)
{
    Attempt a;
    a.silentAt = position;
    return a;
}
inline Attempt ackAt(int position, std::uint8_t ack)
{
    Attempt a;
    a.oddAckAt = position;
    a.oddAck = ack;
    return a;
}
inline Attempt replying(std::vector<std::uint8_t> reply, int afterMs = 0)
{
    Attempt a;
    a.reply = std::move(reply);
    a.replyAfterMs = afterMs;
    return a;
}

class ScriptedLine final : public link::SerialLine {
  public:
    // Attempts past the end of the script are perfect.
    ScriptedLine(link::VirtualClock& clock, std::vector<Attempt> script)
        : clock_(clock), input_(clock), script_(std::move(script)), start_(clock.nowMs())
    {
    }

    // What the server did, for the assertions.
    std::vector<std::uint8_t> written;
    std::vector<int> delays;
    int outputDiscards = 0;
    int framesStarted = 0;

    std::int64_t elapsedMs() const { return clock_.nowMs() - start_; }
    void setScript(std::vector<Attempt> script)
    {
        script_ = std::move(script);
        next_ = 0;
    }

    void discardInput() override { input_.discardArrived(); }
    void discardOutput() override { ++outputDiscards; }
    void write(std::span<const std::uint8_t> bytes) override
    {
        for (const std::uint8_t b : bytes) {
            written.push_back(b);
            unitReceives(b);
        }
    }
    int bytesWaiting() override { return input_.waiting(); }
    std::uint8_t readByte() override { return input_.take(); }
    bool waitForBytes(int count, int timeoutMs) override
    {
        return input_.waitFor(count, timeoutMs);
    }
    void delay(int ms) override
    {
        delays.push_back(ms);
        clock_.advance(ms);
    }
    bool setBaudRate(int) override { return true; }
    bool setXonXoff(bool) override { return true; }

  private:
    void send(std::uint8_t b, std::int64_t at) { input_.arrive(b, at); }

    void unitReceives(std::uint8_t b)
    {
        const std::int64_t now = clock_.nowMs();
        if (position_ == 0) {
            ++framesStarted;
            code_ = b;
            attempt_ = next_ < script_.size() ? script_[next_] : Attempt{};
            ++next_;
        }
        if (attempt_.silentAt == position_) {
            position_ = 0; // the unit drops the frame; the server starts again
            return;
        }
        if (attempt_.oddAckAt == position_) {
            send(attempt_.oddAck, now);
            position_ = 0;
            return;
        }
        send(position_ == 0                   ? link::ack::kCommand
             : position_ == link::kCheckIndex ? link::ack::kCheck
                                              : link::ack::kParameter,
             now);
        if (++position_ < link::kFrameSize)
            return;
        position_ = 0;
        const std::int64_t at = now + attempt_.replyAfterMs;
        for (const std::uint8_t r : attempt_.reply.value_or(goodReply(code_)))
            send(r, at);
        for (const std::uint8_t t : attempt_.trailing)
            send(t, at);
    }

    link::VirtualClock& clock_;
    TimedInput input_;
    std::vector<Attempt> script_;
    std::size_t next_ = 0;
    std::int64_t start_;
    int position_ = 0;
    int code_ = 0;
    Attempt attempt_;
};

} // namespace linktest
