#pragma once
// What the registration tables learn from a block that a unit stored: the system
// number and name, each input's stored sensor type, limits, use flags and name, and
// the names and use of the mains inputs.

#include "settings/layout.h"
#include "store/settings_update.h"

#include <QString>

namespace settings {

// The sensor type the database keeps (0 temperature, 1 humidity, 2 contact, 3
// pressure) for an input's type code.
[[nodiscard]] int storedSensorType(bool analog, int typeCode);

// The rows of unit `serial` as the block written to it says.
[[nodiscard]] store::SettingsUpdate registrationUpdate(const QString& serial, Layout layout,
                                                       const Image& written);

} // namespace settings
