#pragma once
// Typed access to the terminals' queues: Terminal_Requests and
// Terminal_Ping_Requests.

#include "store/database.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace store {

// Marks every waiting ping as served; returns how many.
int servePings(Database& db);
[[nodiscard]] bool hasOpenTerminalRequest(Database& db);

// A request as a terminal queued it. Terminals may write anything into its columns.
struct TerminalRequest {
    std::int64_t TrmReq_Id = 0;
    // nullopt when the column holds no whole number (NULL, text, a fraction).
    std::optional<std::int64_t> TrmReq_Requesttype;
    QString TrmReq_Attributes; // empty for NULL
};

// The open requests of a unit, in the order they were queued.
[[nodiscard]] std::vector<TerminalRequest> openRequests(Database& db, const QString& serial);

// Writes the reply and marks the request completed. False, with nothing written, when
// the request is no longer open (the terminal withdrew it, or it was served already).
[[nodiscard]] bool completeRequest(Database& db, std::int64_t id, int reply);

// ---- the terminal's side of the queues ----

// Queues a request for a unit as a terminal does (TrmReq_Requestcompleted = 0);
// returns its id (TrmReq_Id).
[[nodiscard]] std::int64_t queueTerminalRequest(Database& db, const QString& serial, int type,
                                                const QString& attributes);

// A queued request as the terminal that queued it reads it back.
struct TerminalRequestState {
    QString serial;
    std::optional<std::int64_t> type;
    bool completed = false;
    std::optional<std::int64_t> reply; // TrmReq_Requestreply; nullopt while NULL
};
// nullopt when no request has that id (served requests stay until the server's next
// start empties the queue).
[[nodiscard]] std::optional<TerminalRequestState> terminalRequestState(Database& db,
                                                                       std::int64_t id);

// Queues a liveness ping (TrmPingReq_Served = 0); returns its id (TrmPingReq_Id).
[[nodiscard]] std::int64_t queueTerminalPing(Database& db);
// Whether the ping was answered; nullopt when the row is gone (a server's start
// empties the queue).
[[nodiscard]] std::optional<bool> terminalPingServed(Database& db, std::int64_t id);
// Takes back a ping of this terminal once it has its answer, so that the queue does not
// grow with one row a few seconds for as long as the terminal runs.
void removeTerminalPing(Database& db, std::int64_t id);

} // namespace store
