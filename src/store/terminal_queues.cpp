#include "store/terminal_queues.h"

namespace store {

int servePings(Database& db)
{
    Statement update = db.prepare(
        "UPDATE Terminal_Ping_Requests SET TrmPingReq_Served = ? WHERE TrmPingReq_Served = ?");
    update.bind(1, 1).bind(2, 0);
    update.run();
    return db.changes();
}

bool hasOpenTerminalRequest(Database& db)
{
    Statement query = db.prepare(
        "SELECT TrmReq_Requestcompleted FROM Terminal_Requests WHERE TrmReq_Requestcompleted = ?");
    query.bind(1, 0);
    return query.step();
}

} // namespace store
