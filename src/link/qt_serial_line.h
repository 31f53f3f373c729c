#pragma once
// The production line: a serial device (or pseudo-terminal) through QSerialPort.
// Waits run a nested event loop, so timers and clicks are handled while the
// exchange waits, and wake as soon as data arrives.

#include "link/namespace.h"

#include "link/serial_line.h"

#include <QSerialPort>
#include <QString>

namespace veltrano::link {

class QtSerialLine final : public SerialLine {
  public:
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
    QSerialPort port_;
    bool gone_ = false;
};

} // namespace veltrano::link
