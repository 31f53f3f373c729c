#pragma once
// Whether a unit's paged file holds data the server has not copied yet, comparing
// the server's cursor with the unit's write position. Used by the paged download
// before it reads, and after it to tell whether records are pending.

#include "link/file_pointers.h"

namespace polling {
namespace link = veltrano::link;

using link::PagePosition;

// With d = unit page serial - cursor page serial: new data when d > 1, or d = 1 and
// the cursor's page is not complete or the unit's page has bytes, or d = 0 and the
// unit wrote past the cursor. A unit behind the cursor (its memory was cleared, or
// another unit took its serial number) has: its file is copied again from the start.
[[nodiscard]] bool hasNewData(PagePosition cursor, PagePosition unit);

} // namespace polling
