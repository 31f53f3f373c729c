#pragma once
// Registration of the units a port search found. A serial number is a unit's
// identity: a known unit is updated in place and keeps what the operator gave it
// (names) and what polling downloaded (positions); a new one gets fresh rows.

#include "store/database.h"
#include "store/systems.h"

#include <QString>
#include <vector>

namespace store {

// A registered unit's sensor input as the search reads it from the unit (one
// Sensors_Info row; the operator's name for it is kept apart).
struct RegisteredSensor {
    int number = 0; // 1-based
    int type = 0;
    double maxLimit = 0.0;
    double minLimit = 0.0;
    bool maxLimitUsed = false;
    bool minLimitUsed = false;
    int used = 0;

    bool operator==(const RegisteredSensor&) const = default;
};

// A registered unit's mains input as the search reads it from the unit (one
// Powermonitoring_Info row).
struct RegisteredPowerInput {
    int number = 0; // 1-based
    int used = 0;

    bool operator==(const RegisteredPowerInput&) const = default;
};

struct UnitRegistration {
    // Name and event-table positions are written for a new unit only.
    RegisteredUnit unit;
    std::vector<RegisteredSensor> sensors;
    std::vector<RegisteredPowerInput> powerInputs;
};

// Input rows a known unit may keep: numbers 1..sensors and 1..powerInputs; the rows
// outside are deleted. 0 keeps every row (a model of no known family).
struct InputRange {
    int sensors = 0;
    int powerInputs = 0;
};

// Writes one unit in one transaction: all of it or, on a StoreError, nothing.
// A new serial number gets a Systems_Info row with every column, and its input rows
// are replaced by fresh ones (empty names, zero positions). A known one gets its
// port, speed, identification, model, SyI_Online and SyI_Used overwritten, each input
// updated (added when missing) and its rows outside `keep` deleted.
// Returns true when the serial number was new.
bool registerUnit(Database& db, const UnitRegistration& unit, InputRange keep);

// SyI_Used := false for every unit whose serial number is not in `found`; rows are
// never deleted.
void markOthersUnused(Database& db, const std::vector<QString>& found);

} // namespace store
