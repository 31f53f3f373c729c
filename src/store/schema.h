#pragma once
// The tables and columns every terminal relies on, the server's history of the
// changes it made to the units (append-only, see change_history.h), and the indexes
// for the lookups the server and the terminals make.

#include "store/database.h"

#include <QStringList>

namespace store {

// Kept in the file's user_version (in the table Schema_Version on PostgreSQL), so that
// a later program can tell what it opens.
inline constexpr int kSchemaVersion = 1;

// The PostgreSQL channel on which an insert into a terminals' queue is announced; the
// payload is the table's name in lower case.
inline constexpr char kQueueChannel[] = "veltrano_queue";
// The PostgreSQL channel on which each statement that changes a live or a registration
// table (or answers a terminal's request) is announced, so that a terminal shows the
// change without reading the tables again and again; the payload is the table's name
// in lower case.
inline constexpr char kLiveChannel[] = "veltrano_live";

// Creates every missing table, index and guard of the history (idempotent), in one
// transaction.
// A database of a newer schema version throws StoreError.
void createSchema(Database& db);

// The terminals' tables that the database lacks (empty for a database this program
// made). The history's tables are not among them: a database from before the history
// is whole, and the server adds them when it starts.
[[nodiscard]] QStringList missingTables(Database& db);

// Tables that only hold live state; emptied at every start-up, in this order.
[[nodiscard]] const QStringList& liveTables();
// In one transaction; the registration tables and the logs stay.
void emptyLiveTables(Database& db);

} // namespace store
