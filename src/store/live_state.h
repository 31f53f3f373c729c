#pragma once
// Typed access to the live-state tables that the polling writes and terminals read
// (Systems_Current_Condition, Sensors_Current_Condition, ...), emptied at every start.

#include "link/file_pointers.h"
#include "link/unit_commands.h"
#include "store/database.h"

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace store {
namespace link = veltrano::link;

// What the units report, stored as they report it.
using link::EventWhen;
using link::FilePointers;
using link::MainsEvent;
using link::PagePosition;
using link::SensorEvent;

// One fault in Systems_Faults (SyF_Faulttype): a system fault 0..8, or a sensor fault
// of a sensor number. SyF_Faultinfo holds the number as plain decimal text.
enum class FaultType { System = 0, Sensor = 1 };
struct UnitFault {
    FaultType type = FaultType::System;
    int number = 0;
    bool operator==(const UnitFault&) const = default;
};
// The unit's Systems_Faults rows become exactly `faults` (one row each), in one
// transaction.
void mirrorFaults(Database& db, const QString& serial, const std::vector<UnitFault>& faults);

struct SystemCondition {
    int alarmCondition = 0;
    int relayBCondition = 0;
    bool inCall = false;
    QDateTime rtc; // invalid: NULL, the unit's clock is not to be trusted
    // nullopt: the stored pointers of the event file stay as they are.
    std::optional<FilePointers> eventsFile;
};
// Updates the unit's Systems_Current_Condition row, adding it when missing.
void writeSystemCondition(Database& db, const QString& serial, const SystemCondition& condition);

// The unit's Powermonitoring_Events rows become `events`, entry i as event number
// i + 1, in one transaction.
void mirrorMainsEvents(Database& db, const QString& serial, const std::vector<MainsEvent>& events);

struct MainsCondition {
    int input = 0;
    bool fault = false;
    std::optional<bool> powered; // nullopt: the stored condition stays as it is
};
// Updates the Powermonitoring_Current_Condition rows of these inputs, adding missing
// ones, in one transaction.
void writeMainsConditions(Database& db, const QString& serial,
                          const std::vector<MainsCondition>& conditions);
// The sensor's Sensors_Events rows become `events`, entry i as event number i + 1,
// in one transaction.
void mirrorSensorEvents(Database& db, const QString& serial, int sensor,
                        const std::vector<SensorEvent>& events);

struct SensorCondition {
    int sensor = 0;
    double value = 0.0;
    int outOfBounds = 0;
    bool notPowered = false;
    FilePointers records;
};
// Updates the sensor's Sensors_Current_Condition row, adding it when missing.
void writeSensorCondition(Database& db, const QString& serial, const SensorCondition& condition);

} // namespace store
