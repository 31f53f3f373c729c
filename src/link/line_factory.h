#pragma once
// Opens the line of a numbered port (COM1..COM20) at a speed. Production maps the
// number to a device path; tests attach simulated units.

#include "link/namespace.h"

#include "link/serial_line.h"

#include <QString>
#include <memory>

namespace veltrano::link {

class LineFactory {
  public:
    virtual ~LineFactory() = default;
    // nullptr when the port is missing, busy or refuses the settings; `error` then says why.
    [[nodiscard]] virtual std::unique_ptr<SerialLine> open(int comPort, int baud,
                                                           QString* error = nullptr) = 0;
    // Whether each line may be opened, used and closed on a thread of its own (real
    // ports); otherwise every line stays on the caller's thread (lines that share a
    // virtual clock).
    [[nodiscard]] virtual bool linesOnOwnThreads() const { return false; }
};

} // namespace veltrano::link
