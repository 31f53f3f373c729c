#pragma once
// Typed access to the live-state tables that the polling writes and terminals read
// (Systems_Current_Condition, Sensors_Current_Condition, ...), emptied at every start.

#include "store/database.h"

#include <QString>
#include <cstdint>
#include <vector>

namespace store {

// Where a unit's paged file stands: serial number of a page and the bytes of it
// written (unit side) or already taken (server side).
struct PagePosition {
    std::int64_t pageSerial = 0;
    int pageBytes = 0;
};

// A sensor in use: the cursor of its copied records (Sensors_Info) and the unit's
// write position (Sensors_Current_Condition). Sensors without a current-condition
// row are left out: nothing is known to copy.
struct RecordsProgress {
    int sensor = 0;
    PagePosition cursor;
    PagePosition unit;
};
[[nodiscard]] std::vector<RecordsProgress> recordsProgress(Database& db, const QString& serial);

} // namespace store
