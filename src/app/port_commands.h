#pragma once
// The persistent port map from the command line:
//   veltrano-server --list-ports
//   veltrano-server (--set-port COMn=PATH | --unset-port COMn) ...

#include "link/port_map.h"

#include <QString>
#include <QStringList>
#include <map>
#include <optional>
#include <vector>

namespace app {

// A serial device as the system knows it.
struct SerialDevice {
    QString path;       // /dev/ttyUSB0
    QString stablePath; // /dev/serial/by-id/..., empty when there is none
    QString description;
    QString maker;
    QString serialNumber;
};

// Every serial device of the system, with its stable name under /dev/serial/by-id/.
[[nodiscard]] std::vector<SerialDevice> serialDevices();

// What --list-ports prints: the devices, each with the ports mapped to it (persistent
// mappings, or the platform's own name of an unmapped port), then every persistent
// mapping.
[[nodiscard]] QStringList portListing(const std::vector<SerialDevice>& devices,
                                      const std::map<int, QString>& persistent);

[[nodiscard]] QString portCommandsUsage();

// Runs the port commands among `args` (the arguments after the program name) and
// returns the exit status; nullopt when there is none, so that the server runs.
[[nodiscard]] std::optional<int> runPortCommands(const QStringList& args);

} // namespace app
