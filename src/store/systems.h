#pragma once
// Typed access to the registration tables (Systems_Info, Sensors_Info,
// Powermonitoring_Info) as the start-up, the schedule and the polling use them.

#include "store/database.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace store {

struct SystemInfo {
    QString SyI_Serialnumber;
    QString SyI_Model;
    QString SyI_Softver;
    QString SyI_Hardver;
    int SyI_Commport = 0;
    std::int64_t SyI_Baudrate = 0;
    int SyI_Locationnumber = 0;
    QString SyI_Systemname;
    int SyI_Online = 0;
    bool SyI_Used = false;
    int SyI_EventsTable_Pagebyteswritten = 0;
    std::int64_t SyI_EventsTable_Lastpagesn = 0;
    std::int64_t SyI_EventsTable_LastrecSN = 0;
};

// Rows with SyI_Used true, in a stable order (the order rows were registered).
[[nodiscard]] std::vector<SystemInfo> usedSystems(Database& db);
// The row of one unit, used or not; nullopt when the serial number is unknown.
[[nodiscard]] std::optional<SystemInfo> findSystem(Database& db, const QString& serial);
void setOnline(Database& db, const QString& serial, int state);
// SyI_Online := 0 for every unit in use, in one transaction.
void setAllUsedOffline(Database& db);
[[nodiscard]] int sensorRowCount(Database& db, const QString& serial);
[[nodiscard]] int mainsRowCount(Database& db, const QString& serial);
// Inserts or replaces a whole Systems_Info row (tests and registration), keyed by
// SyI_Serialnumber; a known unit keeps its place in the order of usedSystems.
void writeSystem(Database& db, const SystemInfo& row);

} // namespace store
