#pragma once
// The port search: COM1..COM20, each at 115200, 76800, 57600 and 38400 baud until a
// unit answers identification, then everything the registration needs read from
// it: model, the type of each sensor input with its limits and use, and which
// mains-voltage inputs are fitted. At most one unit a port and ten in all.

#include "face/face.h"
#include "link/line_factory.h"
#include "link/serial_line.h"
#include "link/unit_commands.h"
#include "store/registration.h"

#include <QString>
#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace detect {
namespace link = veltrano::link;

// A unit found, as it will be registered: no name, off line, in use, zero
// event-table positions.
using DetectedUnit = store::UnitRegistration;

inline constexpr int kMaxUnits = 10;
inline constexpr std::array<int, 4> kSpeeds = {115200, 76800, 57600, 38400};

// The status line while an attempt runs: "Παρακαλώ περιμένετε (COM3, 57600 bps)".
[[nodiscard]] QString attemptStatus(int comPort, int baud);

// Reads the rest of a unit that answered identification on this line; nullopt when
// any command fails (the unit is then left out).
[[nodiscard]] std::optional<DetectedUnit>
readUnit(link::SerialLine& line, const link::Identity& identity, int comPort, int baud);

// Walks the ports in order and returns the units found, in the order found. A port
// that cannot be opened is skipped at once. `mustStop` is asked after every attempt
// (one port at one speed); the walk ends when it says yes.
[[nodiscard]] std::vector<DetectedUnit> walkPorts(link::LineFactory& lines,
                                                  face::StatusLine& status,
                                                  const std::function<bool()>& mustStop);

} // namespace detect
