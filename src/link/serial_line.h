#pragma once
// The wire as the frame exchange sees it. QSerialPort, a pseudo-terminal and the
// in-process simulator all stand behind this interface.

#include "link/namespace.h"

#include <cstdint>
#include <span>

namespace veltrano::link {

class SerialLine {
  public:
    SerialLine() = default;
    SerialLine(const SerialLine&) = delete;
    SerialLine& operator=(const SerialLine&) = delete;
    virtual ~SerialLine() = default;

    virtual void discardInput() = 0;
    virtual void discardOutput() = 0;
    // Queues the bytes for sending and pushes them towards the wire.
    virtual void write(std::span<const std::uint8_t> bytes) = 0;
    [[nodiscard]] virtual int bytesWaiting() = 0;
    // Takes one received byte; call only when bytesWaiting() > 0.
    [[nodiscard]] virtual std::uint8_t readByte() = 0;

    // Blocks until at least `count` bytes are waiting or `timeoutMs` has passed,
    // letting pending events (timers, clicks) run meanwhile; never spins the CPU.
    // Returns true when the bytes are there.
    [[nodiscard]] virtual bool waitForBytes(int count, int timeoutMs) = 0;
    // A plain wait that lets pending events run.
    virtual void delay(int ms) = 0;

    // True once the device has gone (unplugged, or closed by the other side): every
    // later wait fails at once, and only a new open can bring the port back.
    [[nodiscard]] virtual bool lost() const { return false; }

    // Line settings a caller may change while the port is open (8N1 always).
    [[nodiscard]] virtual bool setBaudRate(int baud) = 0;
    [[nodiscard]] virtual bool setXonXoff(bool on) = 0;

    void writeByte(std::uint8_t b) { write(std::span<const std::uint8_t>(&b, 1)); }
};

} // namespace veltrano::link
