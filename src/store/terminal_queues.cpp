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

std::vector<TerminalRequest> openRequests(Database& db, const QString& serial)
{
    Statement query = db.prepare(
        "SELECT TrmReq_Id, TrmReq_Requesttype, TrmReq_Attributes FROM Terminal_Requests"
        " WHERE TrmReq_SyI_Serialnumber = ? AND TrmReq_Requestcompleted = ? ORDER BY TrmReq_Id");
    query.bind(1, serial).bind(2, 0);
    std::vector<TerminalRequest> requests;
    while (query.step()) {
        TerminalRequest request;
        request.TrmReq_Id = query.integer(0);
        const Value type = query.value(1);
        if (const auto* whole = std::get_if<std::int64_t>(&type))
            request.TrmReq_Requesttype = *whole;
        request.TrmReq_Attributes = query.text(2);
        requests.push_back(std::move(request));
    }
    return requests;
}

bool completeRequest(Database& db, std::int64_t id, int reply)
{
    db.prepare("UPDATE Terminal_Requests SET TrmReq_Requestreply = ?, TrmReq_Requestcompleted = ?"
               " WHERE TrmReq_Id = ? AND TrmReq_Requestcompleted = ?")
        .bind(1, reply)
        .bind(2, 1)
        .bind(3, id)
        .bind(4, 0)
        .run();
    return db.changes() > 0;
}

} // namespace store
