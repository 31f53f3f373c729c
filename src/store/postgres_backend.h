#pragma once
// A PostgreSQL database through libpq: the SQL of the store with "?" placeholders,
// numbered for the server; statements prepared once per connection; a lost
// connection made again after a pause that grows with each failure.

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
