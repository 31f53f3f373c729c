#pragma once
// The production line: a serial device (or pseudo-terminal) opened and set up through
// QSerialPort, its bytes moved with plain system calls on the port's descriptor. A
// wait blocks in poll() on the descriptor and lets pending events run every few
// milliseconds, so timers and clicks are handled while the exchange waits, without a
// nested event loop per byte.

#include "link/namespace.h"

#include "link/serial_line.h"

#include <QSerialPort>
#include <QString>

#include <chrono>
#include <vector>

namespace veltrano::link {

class QtSerialLine final : public SerialLine {
  public:
    // Longest stretch of a wait without running pending events.
    static constexpr std::chrono::milliseconds kEventInterval{5};

    QtSerialLine();

    // 8N1 at `baud`, no flow control, DTR and RTS off (a line without modem-control
    // lines, such as a pseudo-terminal, is used without them). False with `error` set
    // when the device is missing, busy or refuses the settings.
    [[nodiscard]] bool open(const QString& path, int baud, QString* error = nullptr);

    void discardInput() override;
    void discardOutput() override;
    void write(std::span<const std::uint8_t> bytes) override;
    [[nodiscard]] int bytesWaiting() override;
    [[nodiscard]] bool lost() const override { return gone_; }
    [[nodiscard]] std::uint8_t readByte() override;
    // Gives up at once, and on every later call, when the device has gone (unplugged,
    // or the other side of a pseudo-terminal closed).
    [[nodiscard]] bool waitForBytes(int count, int timeoutMs) override;
    void delay(int ms) override;
    [[nodiscard]] bool setBaudRate(int baud) override;
    [[nodiscard]] bool setXonXoff(bool on) override;

  private:
    using Clock = std::chrono::steady_clock;

    // Moves what the port's own buffer holds into `input_`.
    void takeEarly();
    // Moves what the port holds, in the kernel too, into `input_`; false once the
    // device has gone.
    bool take();
    // Blocks until the descriptor can be read (or written), the device goes or `until`;
    // true when it can.
    bool block(short events, Clock::time_point until);
    void runPendingEvents();
    void markGone();
    [[nodiscard]] int descriptor() const;
    [[nodiscard]] int buffered() const { return static_cast<int>(input_.size() - head_); }
    [[nodiscard]] Clock::duration byteTime() const;

    QSerialPort port_;
    std::vector<std::uint8_t> input_; // received, not yet read; taken from head_ on
    std::size_t head_ = 0;
    int baud_ = 0;
    bool gone_ = false;
    Clock::time_point eventsRan_ = Clock::now();
};

} // namespace veltrano::link
