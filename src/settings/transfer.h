#pragma once
// The steps of the settings procedure that talk to the unit: opening its port with
// the identity check, reading the block, and writing it back with the clock and the
// storage check. Each tells the operator what went wrong before it gives up.

#include "face/face.h"
#include "link/clock.h"
#include "link/line_factory.h"
#include "link/settings_transfer.h"
#include "settings/dialogs.h"
#include "settings/layout.h"
#include "store/systems.h"

#include <functional>
#include <memory>
#include <optional>

namespace settings {
namespace link = veltrano::link;

// The port of `unit` open at its speed with the unit identified on it; nullptr after
// the message that says why not.
[[nodiscard]] std::unique_ptr<link::SerialLine>
openUnit(link::LineFactory& lines, face::Messages& messages, const store::RegisteredUnit& unit);

enum class ReadEnd {
    Read,
    WrongCode, // told; the code may be asked again
    Failed,    // told
    Stopped,   // the program is to end
};

class Transfer {
  public:
    Transfer(link::SerialLine& line, const link::Clock& clock, face::Messages& messages,
             Progress& progress)
        : line_(line), clock_(clock), messages_(messages), progress_(progress)
    {
    }

    // The 16 pieces of the block, with progress. `mustStop` is asked between pieces.
    [[nodiscard]] ReadEnd read(const QString& code, const std::function<bool()>& mustStop,
                               Image* block);

    // Programming, the stream of records, the clock (nothing: the computer's clock
    // when it is set), and the storage check. True when the unit stored the block.
    // After programming began, every way out first releases the unit.
    [[nodiscard]] bool write(const store::RegisteredUnit& unit, const QString& code,
                             const Image& image, std::optional<link::UnitClock> at);

  private:
    [[nodiscard]] bool startProgramming(const QString& code);
    [[nodiscard]] bool stream(const Image& image);
    // The message of a failed exchange, with the progress window closed.
    bool failed(link::Result result, bool versionMatters);
    bool failed(const QString& text, face::Icon icon);

    link::SerialLine& line_;
    const link::Clock& clock_;
    face::Messages& messages_;
    Progress& progress_;
};

// The computer's clock as the unit takes it.
[[nodiscard]] link::UnitClock unitClockOf(const QDateTime& at);

} // namespace settings
