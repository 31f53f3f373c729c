#include "polling/new_data.h"

#include "link/geometry.h"

namespace polling {

bool hasNewData(PagePosition cursor, PagePosition unit)
{
    const std::int64_t delta = unit.pageSerial - cursor.pageSerial;
    if (delta > 1)
        return true;
    if (delta == 1)
        return cursor.pageBytes < link::kPageBytes || unit.pageBytes > 0;
    if (delta == 0)
        return unit.pageBytes > cursor.pageBytes;
    // Behind the cursor: the file is copied again from the unit's oldest page.
    return true;
}

} // namespace polling
