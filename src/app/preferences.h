#pragma once
// The server's own preferences, per user: the automatic connection at start-up the
// window's menu switches, the address of the browser terminal, and the persistent
// port mappings. Not the settings of a unit, which live in the unit.

#include "link/port_map.h"

#include <QString>
#include <QUrl>
#include <map>

namespace app {
namespace link = veltrano::link;

// Where QSettings keeps the preferences: ~/.config/VELTRANO/VELTRANO Server plus.conf
// on Linux. The same names set the default data folder.
inline const QString kOrganization = QStringLiteral("VELTRANO");

// "1" when the server goes on line by itself at start-up; default "0".
[[nodiscard]] bool readAutoConnect();
void writeAutoConnect(bool on);

// Where the window's menu opens the browser terminal: group "Web", key "Address";
// default veltrano-web's own default address, http://127.0.0.1:8470/.
[[nodiscard]] QUrl readWebViewerAddress();

// Group "Ports", keys "COM1".."COM20": device paths kept between runs.
void loadPersistentPorts(link::PortMap& map);
[[nodiscard]] std::map<int, QString> readPersistentPorts();
// An empty path removes the mapping. False when the preferences cannot be written.
[[nodiscard]] bool writePersistentPort(int comPort, const QString& path);

} // namespace app
