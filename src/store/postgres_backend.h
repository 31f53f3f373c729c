#pragma once
// A PostgreSQL database through libpq: the SQL of the store with "?" placeholders,
// numbered for the server; statements prepared once per connection; a lost
// connection made again after a pause that grows with each failure.
//
// Batches (Batching::On) use libpq's pipeline mode: every write of the transaction is
// sent at once, each as its own prepared statement with its own parameters, and one
// sync point collects the answers. A half page of records and its cursor take one
// round trip whatever their rows, and so do all the half pages of a visit: BEGIN, the
// rows, each cursor's UPDATE with the server's own check that its row is there (a
// cursor row that is gone takes the rows back with it, see logs.cpp), the COMMIT. A
// visit's live tables take one too: nothing in them is read before the COMMIT. Why
// the pipeline rather than one INSERT of many rows:
// - the SQL and the statements stay those of the file, prepared once per connection
//   and reused; each value keeps the type the server infers for its own column
//   (TIMESTAMP(0), DOUBLE PRECISION, TEXT, NULL), with no text form of arrays to
//   write and escape (unnest($1::timestamp(0)[], ...)) and no statement text that
//   changes with the count of rows (VALUES (...), (...): a new statement to parse
//   and plan for each count, and 65535 parameters at most);
// - it carries every write, not only the inserts: the BEGIN, the cursor, the COMMIT
//   and the live tables' DELETE, INSERT and UPDATE of a visit, which a bulk INSERT
//   alone would leave one round trip each;
// - a failure is still that of one statement, with its message; the server skips
//   everything after it up to the sync point, the COMMIT with it, so the transaction
//   rolls back whole as before.
// A bulk INSERT costs the server less per row (measured on the unix socket, half pages
// of 101 rows with BEGIN, cursor and COMMIT: 150,000 to 240,000 rows/s with unnest in
// four round trips, 85,000 to 130,000 with the pipeline in two, 70,000 one row a
// round trip), but across a network the round trips decide: two of 10 ms are 20 ms a
// half page, the pipeline's extra server time under 1 ms. The answers of a batch
// (some 20 bytes a statement) stay far below what a socket buffers, so writing it all
// before reading cannot stall.

#include "store/backend.h"

#include <QByteArray>
#include <vector>

struct pg_conn;

namespace store::backend {

// Connects; see Database::connect.
[[nodiscard]] std::unique_ptr<Connection> connectServer(const QString& conninfo);

// "dbname on host:port", for messages and the log (never the password).
[[nodiscard]] QString describe(const Connection& connection);

// The SQL with each "?" outside quotes and comments replaced by $1, $2 ...; the
// count of placeholders is returned through `count`.
[[nodiscard]] QByteArray numberPlaceholders(const char* sql, int& count);

// libpq's connection keywords and values with the server's defaults (bounded connect
// and dead-peer detection, so that a lost network never hangs the program) before the
// operator's string, which overrides any of them.
struct ConnectParameters {
    std::vector<QByteArray> keywords;
    std::vector<QByteArray> values;
};
[[nodiscard]] ConnectParameters connectParameters(const QString& conninfo);

// A new libpq connection made with those parameters; null, with the reason in
// `error`, when the server cannot be reached or refuses.
[[nodiscard]] pg_conn* openServerConnection(const QString& conninfo, QString* error);

} // namespace store::backend
