#pragma once
// A unit as the search registers it, for tests that fill a database by hand: a
// VELTRANO-1C at 115200 on port 1, in use, with the given sensors.

#include "store/registration.h"

#include <QString>
#include <vector>

namespace testsupport {

inline store::UnitRegistration registeredUnit(const QString& serial,
                                              std::vector<store::RegisteredSensor> sensors)
{
    store::UnitRegistration u;
    u.unit.serialNumber = serial;
    u.unit.model = QStringLiteral("VELTRANO-1C");
    u.unit.softwareVersion = QStringLiteral("1.22");
    u.unit.hardwareVersion = QStringLiteral("1.0");
    u.unit.commPort = 1;
    u.unit.baudRate = 115200;
    u.unit.locationNumber = 1;
    u.unit.used = true;
    u.sensors = std::move(sensors);
    return u;
}

} // namespace testsupport
