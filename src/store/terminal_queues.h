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

} // namespace store
