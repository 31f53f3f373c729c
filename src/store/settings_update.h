#pragma once
// The registration tables after a settings block was written to a unit and stored
// there: the unit's number and name, and per input its type, limits, use and name.

#include "store/database.h"
#include "store/registration.h"

#include <QString>
#include <optional>
#include <vector>

namespace store {

struct SensorSettings {
    RegisteredSensor input;
    QString name;

    bool operator==(const SensorSettings&) const = default;
};

struct PowerInputSettings {
    RegisteredPowerInput input;
    std::optional<QString> name; // nothing: the row keeps its name
};

struct SettingsUpdate {
    QString serial;
    int locationNumber = 0;
    QString name;
    std::vector<SensorSettings> sensors;
    std::vector<PowerInputSettings> powerInputs;
};

// One transaction: every row changed, or, on a StoreError, none. Rows are only
// changed, never added: a row that does not exist is a StoreError.
void applySettings(Database& db, const SettingsUpdate& update);

} // namespace store
