#include "polling/new_data.h"

namespace polling {

bool hasNewData(PagePosition cursor, PagePosition unit)
{
    const std::int64_t delta = unit.pageSerial - cursor.pageSerial;
    if (delta > 1)
        return true;
    if (delta == 1)
        return cursor.pageBytes < kPageBytes || unit.pageBytes > 0;
    if (delta == 0)
        return unit.pageBytes > cursor.pageBytes;
    return false;
}

bool unitHasPendingRecords(store::Database& db, const QString& serial)
{
    store::Statement q =
        db.prepare("SELECT SeI_RecordsTable_Lastpagesn, SeI_RecordsTable_Pagebyteswritten, "
                   "SeCC_Lastpagesn, SeCC_Pagebyteswritten "
                   "FROM Sensors_Info INNER JOIN Sensors_Current_Condition "
                   "ON SeCC_SyI_Serialnumber = SeI_SyI_Serialnumber "
                   "AND SeCC_Sensornumber = SeI_Sensornumber "
                   "WHERE SeI_SyI_Serialnumber = ? AND SeI_Used = ?");
    q.bind(1, serial).bind(2, 1);
    while (q.step()) {
        const PagePosition cursor{q.integer(0), static_cast<int>(q.integer(1))};
        const PagePosition unit{q.integer(2), static_cast<int>(q.integer(3))};
        if (hasNewData(cursor, unit))
            return true;
    }
    return false;
}

} // namespace polling
