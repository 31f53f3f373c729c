#pragma once
// Whether a unit's paged file holds data the server has not copied yet, comparing
// the server's cursor with the unit's write position. Used by the paged download
// before it reads, and by the end of a cycle to decide whether records are pending.

#include "store/database.h"
#include "store/live_state.h"

#include <QString>
#include <cstdint>

namespace polling {

using store::PagePosition;

// With d = unit page serial - cursor page serial: new data when d > 1, or d = 1 and
// the cursor's page is not complete or the unit's page has bytes, or d = 0 and the
// unit wrote past the cursor. A unit behind the cursor (its memory was cleared, or
// another unit took its serial number) has: its file is copied again from the start.
[[nodiscard]] bool hasNewData(PagePosition cursor, PagePosition unit);

// True when some sensor in use of the unit has measurement records not copied yet,
// by its cursor in Sensors_Info against its position in Sensors_Current_Condition.
// A sensor without a current-condition row has nothing known to copy.
[[nodiscard]] bool unitHasPendingRecords(store::Database& db, const QString& serial);

} // namespace polling
