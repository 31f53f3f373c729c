/*
 * Serves the terminals' request and ping queues, and also provides the terminal's side of them.
 * Terminals may store any type in a column, so numeric fields are read back through wholeNumber,
 * which accepts only integer cells. Completing a request and serving pings are conditional
 * updates: a row a terminal changed or removed in between is left alone, and db.changes() reports
 * how many rows were touched.
 */
#include "store/terminal_queues.h"

namespace store {

namespace {

// Terminals may write anything into a number column: only a whole number counts.
std::optional<std::int64_t> wholeNumber(const Statement& s, int column)
{
    // Only an INTEGER cell passes: a REAL 3.0, the text "3" and NULL all give nullopt.
    const Value value = s.value(column);
    if (const auto* whole = std::get_if<std::int64_t>(&value))
        return *whole;
    return std::nullopt;
}

} // namespace

int servePings(Database& db)
{
    Statement update = db.prepare(
        "UPDATE Terminal_Ping_Requests SET TrmPingReq_Served = ? WHERE TrmPingReq_Served = ?");
    // Only rows whose value equals 0 are served, and the count comes from changes() read right
    // after this statement.
    update.bind(1, 1).bind(2, 0);
    update.run();
    return db.changes();
}

bool hasOpenTerminalRequest(Database& db)
{
    Statement query = db.prepare(
        "SELECT TrmReq_Requestcompleted FROM Terminal_Requests WHERE TrmReq_Requestcompleted = ?");
    query.bind(1, 0);
    // One matching row is enough, so the query is not stepped further.
    return query.step();
}

std::vector<TerminalRequest> openRequests(Database& db, const QString& serial)
{
    Statement query = db.prepare(
        "SELECT TrmReq_Id, TrmReq_Requesttype, TrmReq_Attributes FROM Terminal_Requests"
        " WHERE TrmReq_SyI_Serialnumber = ? AND TrmReq_Requestcompleted = ? ORDER BY TrmReq_Id");
    // TrmReq_Id order is the order the requests were queued.
    query.bind(1, serial).bind(2, 0);
    std::vector<TerminalRequest> requests;
    while (query.step()) {
        TerminalRequest request;
        request.TrmReq_Id = query.integer(0);
        request.TrmReq_Requesttype = wholeNumber(query, 1);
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
    // The Requestcompleted = 0 condition makes this a test-and-set. For a request already
    // completed or deleted, 0 rows change and the result is false.
    return db.changes() > 0;
}

std::int64_t queueTerminalRequest(Database& db, const QString& serial, int type,
                                  const QString& attributes)
{
    db.prepare("INSERT INTO Terminal_Requests (TrmReq_SyI_Serialnumber, TrmReq_Requesttype, "
               "TrmReq_Attributes, TrmReq_Requestcompleted) VALUES (?, ?, ?, ?)")
        .bind(1, serial)
        .bind(2, type)
        .bind(3, attributes)
        .bind(4, 0)
        .run();
    // Read straight after the insert, on the same connection.
    return db.lastInsertRowId();
}

std::optional<TerminalRequestState> terminalRequestState(Database& db, std::int64_t id)
{
    Statement query = db.prepare("SELECT TrmReq_SyI_Serialnumber, TrmReq_Requesttype, "
                                 "TrmReq_Requestcompleted, TrmReq_Requestreply "
                                 "FROM Terminal_Requests WHERE TrmReq_Id = ?");
    query.bind(1, id);
    if (!query.step())
        return std::nullopt;
    TerminalRequestState state;
    state.serial = query.text(0);
    state.type = wholeNumber(query, 1);
    // A cell that holds no whole number counts as not completed.
    state.completed = wholeNumber(query, 2).value_or(0) != 0;
    state.reply = wholeNumber(query, 3);
    return state;
}

std::int64_t queueTerminalPing(Database& db)
{
    db.prepare("INSERT INTO Terminal_Ping_Requests (TrmPingReq_Served) VALUES (?)")
        .bind(1, 0)
        .run();
    return db.lastInsertRowId();
}

std::optional<bool> terminalPingServed(Database& db, std::int64_t id)
{
    Statement query =
        db.prepare("SELECT TrmPingReq_Served FROM Terminal_Ping_Requests WHERE TrmPingReq_Id = ?");
    query.bind(1, id);
    if (!query.step())
        return std::nullopt;
    // A Served cell that holds no whole number counts as not served.
    return wholeNumber(query, 0).value_or(0) != 0;
}

void removeTerminalPing(Database& db, std::int64_t id)
{
    // A missing id deletes nothing and is not an error.
    db.prepare("DELETE FROM Terminal_Ping_Requests WHERE TrmPingReq_Id = ?").bind(1, id).run();
}

} // namespace store
