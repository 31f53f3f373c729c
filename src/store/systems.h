#pragma once
// Typed access to the registration tables (Systems_Info, Sensors_Info,
// Powermonitoring_Info) as the start-up, the schedule and the polling use them.

#include "store/database.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace store {

// A unit the search registered, as the engine knows it: the store maps each
// Systems_Info row to this and back, so no caller depends on column names.
struct RegisteredUnit {
    QString serialNumber;
    QString model;
    QString softwareVersion;
    QString hardwareVersion;
    int commPort = 0;
    std::int64_t baudRate = 0;
    int locationNumber = 0;
    QString name;
    int online = 0; // as the terminals read it: 0 off line, 1 on line, 2 being programmed
    bool used = false;
    // Where the event log was last read up to (the unit's own counters).
    int eventsPageBytesWritten = 0;
    std::int64_t eventsLastPageSn = 0;
    std::int64_t eventsLastRecordSn = 0;
};

// The units in use, in a stable order (the order they were registered).
[[nodiscard]] std::vector<RegisteredUnit> unitsInUse(Database& db);
// One unit, in use or not; nullopt when the serial number is unknown.
[[nodiscard]] std::optional<RegisteredUnit> findRegisteredUnit(Database& db, const QString& serial);
void setOnline(Database& db, const QString& serial, int state);
// SyI_Online := 0 for every unit in use, in one transaction.
void setAllUsedOffline(Database& db);
[[nodiscard]] int sensorRowCount(Database& db, const QString& serial);
[[nodiscard]] int mainsRowCount(Database& db, const QString& serial);
// Inserts or replaces a unit's whole Systems_Info row (tests and registration), keyed
// by its serial number; a known unit keeps its place in the order of unitsInUse.
void writeRegisteredUnit(Database& db, const RegisteredUnit& row);

} // namespace store
