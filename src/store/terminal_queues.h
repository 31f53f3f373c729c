#pragma once
// Typed access to the terminals' queues: Terminal_Requests and
// Terminal_Ping_Requests.

#include "store/database.h"

namespace store {

// Marks every waiting ping as served; returns how many.
int servePings(Database& db);
[[nodiscard]] bool hasOpenTerminalRequest(Database& db);

} // namespace store
