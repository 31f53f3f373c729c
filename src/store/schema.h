#pragma once
// The tables and columns every terminal relies on, and the indexes for the
// lookups the server and the terminals make.

#include "store/database.h"

#include <QStringList>

namespace store {

// Creates every missing table and index (idempotent).
void createSchema(Database& db);

// Tables that only hold live state; emptied at every start-up, in this order.
[[nodiscard]] const QStringList& liveTables();
void emptyLiveTables(Database& db);

} // namespace store
