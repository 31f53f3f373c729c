#pragma once
// The registration of a simulated unit, as the search writes it.

#include "sim/unit.h"
#include "store/systems.h"

namespace testsupport {

inline store::RegisteredUnit registration(const sim::UnitConfig& cfg, int comPort)
{
    store::RegisteredUnit row;
    row.serialNumber = cfg.serial;
    row.model = cfg.model;
    row.softwareVersion = cfg.softver;
    row.hardwareVersion = cfg.hardver;
    row.commPort = comPort;
    row.baudRate = cfg.baud;
    row.locationNumber = cfg.location;
    row.used = true;
    return row;
}

} // namespace testsupport
