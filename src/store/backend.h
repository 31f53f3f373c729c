#pragma once
// What a database engine gives the store: a connection that prepares cursors and
// runs plain SQL. Database, Statement and Transaction (database.h) are the only users;
// the rest of the store and the engine never see which engine runs.

#include "store/database.h"

#include <memory>

namespace store::backend {

class Cursor {
  public:
    virtual ~Cursor() = default;
    virtual void bind(int index, const Value& value) = 0;
    virtual bool step() = 0;
    // Runs a statement that returns no rows to its end; in a batch it is only sent.
    virtual void run()
    {
        while (step()) {
        }
    }
    virtual void reset() = 0;
    [[nodiscard]] virtual bool isNull(int column) const = 0;
    [[nodiscard]] virtual std::int64_t integer(int column) const = 0;
    [[nodiscard]] virtual double real(int column) const = 0;
    [[nodiscard]] virtual QString text(int column) const = 0;
    [[nodiscard]] virtual QByteArray blob(int column) const = 0;
    [[nodiscard]] virtual Value value(int column) const = 0;
    [[nodiscard]] virtual int columnCount() const = 0;
};

class Connection {
  public:
    virtual ~Connection() = default;
    [[nodiscard]] virtual Backend kind() const = 0;
    virtual void exec(const char* sql) = 0;
    [[nodiscard]] virtual std::unique_ptr<Cursor> prepare(const char* sql) = 0;
    // Rows changed by the last INSERT, UPDATE or DELETE.
    [[nodiscard]] virtual int changes() = 0;
    [[nodiscard]] virtual std::int64_t lastInsertRowId() = 0;
    [[nodiscard]] virtual bool inTransaction() const = 0;
    // The statement that opens a transaction of the store.
    [[nodiscard]] virtual const char* beginSql() const = 0;
    [[nodiscard]] virtual bool takeServerLock() { return true; }
    // The engine's own handle, for what only one engine has (the file copy).
    [[nodiscard]] virtual void* nativeHandle() const = 0;

    // A batch (see Batching in database.h): until it ends, exec() and Cursor::run()
    // send their statement without waiting (exec: one statement then); whatever needs
    // an answer waits for all sent before it and throws the first failure. An engine
    // that waits on no network keeps none.
    virtual void beginBatch() {}
    // Waits for the answers still due and ends the batch; throws the first failure.
    virtual void endBatch() {}
    // Ends the batch on the way out of a failure, throwing nothing.
    virtual void abandonBatch() noexcept {}
    [[nodiscard]] virtual bool batching() const { return false; }
    // See Database::roundTrips.
    [[nodiscard]] virtual std::int64_t roundTrips() const { return 0; }
};

} // namespace store::backend
