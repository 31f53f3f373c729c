#include "store/live_state.h"

namespace store {

std::vector<RecordsProgress> recordsProgress(Database& db, const QString& serial)
{
    Statement q = db.prepare("SELECT SeI_Sensornumber, SeI_RecordsTable_Lastpagesn, "
                             "SeI_RecordsTable_Pagebyteswritten, SeCC_Lastpagesn, "
                             "SeCC_Pagebyteswritten "
                             "FROM Sensors_Info INNER JOIN Sensors_Current_Condition "
                             "ON SeCC_SyI_Serialnumber = SeI_SyI_Serialnumber "
                             "AND SeCC_Sensornumber = SeI_Sensornumber "
                             "WHERE SeI_SyI_Serialnumber = ? AND SeI_Used = ? "
                             "ORDER BY SeI_Sensornumber");
    q.bind(1, serial).bind(2, 1);
    std::vector<RecordsProgress> rows;
    while (q.step()) {
        rows.push_back({static_cast<int>(q.integer(0)),
                        {q.integer(1), static_cast<int>(q.integer(2))},
                        {q.integer(3), static_cast<int>(q.integer(4))}});
    }
    return rows;
}

} // namespace store
