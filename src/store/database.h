#pragma once
// The server's database: one connection, prepared statements with bound parameters
// only, and transactions. Either the keyed SQLCipher file (the default, one machine)
// or a PostgreSQL server (terminals on other computers); the SQL of the store is
// written for both. Errors are thrown as StoreError.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <concepts>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <variant>

struct sqlite3;

namespace store {

namespace backend {
class Connection;
class Cursor;
} // namespace backend

enum class Backend {
    File,     // the keyed SQLCipher file in the data folder
    Postgres, // a PostgreSQL database reached through libpq
};

// The key of every open of the server's database.
inline constexpr char kDatabasePassword[] = "q4m9xvt2hd7rw0pz";
inline constexpr char kDatabaseFile[] = "vtdb.db";
inline constexpr char kBackupFile[] = "vtdb.bak";

class StoreError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The connection to the database server is gone. Nothing of the failed transaction
// was kept; the connection is tried again after a pause that grows with each failure.
class ConnectionLostError : public StoreError {
  public:
    using StoreError::StoreError;
};

// The key reads the file but its pages do not hold together.
class CorruptError : public StoreError {
  public:
    using StoreError::StoreError;
};

// An exclusive open found the file open in another connection.
class InUseError : public StoreError {
  public:
    using StoreError::StoreError;
};

enum class Sharing {
    // Write-ahead log and a busy timeout: terminals read and queue rows beside it.
    Shared,
    // No other connection may use the file while this one is open: refused at once
    // (InUseError) when another has it open. The file keeps its journal mode.
    Exclusive,
};

// A value bound to or read from a statement. Booleans are stored as 0/1 and
// date-times as text "YYYY-MM-DD HH:MM:SS" (local time); bytes as a BLOB (BYTEA on
// PostgreSQL).
using Value = std::variant<std::monostate, std::int64_t, double, QString, QByteArray>;

// Why a PostgreSQL connection string cannot be used: libpq cannot read it, or it holds
// a password (which belongs in PGPASSWORD or ~/.pgpass, not on a command line that
// every user of the computer can list). Empty when it can be used.
[[nodiscard]] QString connectionStringProblem(const QString& conninfo);

[[nodiscard]] QString toDbDateTime(const QDateTime& t);
[[nodiscard]] QDateTime fromDbDateTime(const QString& text); // invalid on bad text

// A stored time's date and time of day as written, without the QDateTime of the
// computer's own zone that fromDbDateTime makes (a time-zone look-up each): for rows
// read by the hundred thousand. Both invalid on bad text.
struct StoredTime {
    QDate date;
    QTime time;
};
[[nodiscard]] StoredTime readStoredTime(const QString& text);

class Statement {
  public:
    // A statement keeps its connection's turn while it lives.
    Statement(std::unique_ptr<backend::Cursor> cursor, std::unique_lock<std::recursive_mutex> turn);
    Statement(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement& operator=(Statement&&) = delete;
    ~Statement();

    // Parameters are numbered from 1, as SQL's "?" placeholders.
    Statement& bind(int index, const Value& value);
    // Every integer type (int, qint64, quint8 ...) binds as a 64-bit integer.
    template <std::integral T>
    requires(!std::same_as<T, bool>) Statement& bind(int index, T v)
    {
        return bind(index, Value{static_cast<std::int64_t>(v)});
    }
    Statement& bind(int index, bool v) { return bind(index, Value{std::int64_t{v ? 1 : 0}}); }
    Statement& bind(int index, double v) { return bind(index, Value{v}); }
    Statement& bind(int index, const QString& v) { return bind(index, Value{v}); }
    Statement& bind(int index, const char* v) { return bind(index, Value{QString::fromUtf8(v)}); }
    Statement& bind(int index, const QByteArray& v) { return bind(index, Value{v}); }
    Statement& bindNull(int index) { return bind(index, Value{}); }
    Statement& bind(int index, const QDateTime& t)
    {
        return t.isValid() ? bind(index, Value{toDbDateTime(t)}) : bindNull(index);
    }

    // Columns are numbered from 0.
    // Steps once: true when a row is ready, false when done. Throws on error.
    bool step();
    // Runs a statement that returns no rows to its end. In a batched transaction on
    // PostgreSQL it is only sent: its failure is thrown later (see Batching).
    void run();
    void reset(); // clears bindings too

    [[nodiscard]] bool isNull(int column) const;
    [[nodiscard]] std::int64_t integer(int column) const;
    [[nodiscard]] double real(int column) const;
    [[nodiscard]] QString text(int column) const;
    // The bytes of a BLOB column (empty for NULL).
    [[nodiscard]] QByteArray blob(int column) const;
    [[nodiscard]] Value value(int column) const;
    [[nodiscard]] int columnCount() const;

  private:
    // Released after the cursor is finalized (members go in reverse order).
    std::unique_lock<std::recursive_mutex> turn_;
    std::unique_ptr<backend::Cursor> cursor_;
};

class Transaction;

// One connection that threads may share (the serial lines' workers and the main
// thread): each takes the connection's turn for the whole of a transaction or a
// statement, so one thread's statements never land in another's transaction and no
// thread waits longer than the other's database work. A thread never holds the turn
// across a serial exchange: nothing keeps a statement open while it waits on a line.
class Database {
  public:
    // Opens (creating when missing) and keys the file, checks that the key reads it,
    // and, shared, switches to WAL with a busy timeout. A wrong key or a file that is
    // not a database throws StoreError with a clear message and leaves the file
    // untouched. ":memory:" gives a private in-memory database (tests).
    static Database open(const QString& path, const std::string& key = kDatabasePassword,
                         Sharing sharing = Sharing::Shared);
    // Connects to PostgreSQL: a URL (postgresql://user@host:port/dbname) or any libpq
    // connection string. The password comes from libpq's own sources (PGPASSWORD,
    // ~/.pgpass). Throws StoreError when the server cannot be reached or refuses.
    static Database connect(const QString& conninfo);

    Database(Database&& other) noexcept;
    Database& operator=(Database&& other) noexcept;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    ~Database();

    void exec(const char* sql); // several statements, no parameters
    [[nodiscard]] Statement prepare(const char* sql);
    // First column of the first row as an integer (0 when there is no row).
    [[nodiscard]] std::int64_t scalar(const char* sql);
    // First column of the first row as text (null when there is no row).
    [[nodiscard]] QString scalarText(const char* sql);
    // The id the last INSERT gave in this connection.
    [[nodiscard]] std::int64_t lastInsertRowId();
    // Rows changed by the last INSERT, UPDATE or DELETE (in a batch: waits for it).
    [[nodiscard]] int changes() const;
    [[nodiscard]] bool inTransaction() const;
    [[nodiscard]] Backend backend() const;
    // The SQLCipher handle of a file database; null on PostgreSQL.
    [[nodiscard]] sqlite3* handle() const;
    // The requests this connection waited for the database server to answer: each
    // costs a network round trip, whatever it carried. Always 0 on the file.
    [[nodiscard]] std::int64_t roundTrips() const;
    // The file, or the PostgreSQL database as "dbname on host" (never the password).
    [[nodiscard]] const QString& path() const { return path_; }
    void close();
    [[nodiscard]] bool isOpen() const { return connection_ != nullptr; }

    // One server per database: on PostgreSQL a lock of this session that a second
    // server cannot take (taken again after a reconnection). Returns false when
    // another server holds it. The file database is kept by the data folder's lock
    // file instead: always true.
    [[nodiscard]] bool takeServerLock();

    // Whether checkpointPassive() runs. Off after a failed start-up backup or
    // compaction: the write-ahead log then stays as it is until the next start.
    void setCheckpoints(bool on) { checkpoints_ = on; }
    [[nodiscard]] bool checkpoints() const { return checkpoints_; }

  private:
    friend class Transaction;
    Database(std::unique_ptr<backend::Connection> connection, QString path);
    [[nodiscard]] std::unique_lock<std::recursive_mutex> takeTurn() const
    {
        return std::unique_lock(*turn_);
    }
    // Recursive: a transaction's own statements and nested transactions take it again.
    std::unique_ptr<std::recursive_mutex> turn_ = std::make_unique<std::recursive_mutex>();
    std::unique_ptr<backend::Connection> connection_;
    QString path_;
    bool checkpoints_ = true;
};

// A passive checkpoint of the write-ahead log: lets other readers (the terminals)
// see what was written without waiting for them. Nothing to do on PostgreSQL or
// while the database's checkpoints are off.
void checkpointPassive(Database& db);

// Whether the writes of a transaction wait for the database server one by one.
// On: a write (a statement's run(), the BEGIN, savepoints, the COMMIT) is sent without
// waiting for its answer; whatever needs an answer (a step() of a query, changes(),
// lastInsertRowId(), the commit) waits for every write sent before it at once, in one
// round trip, and throws the first failure among them. The server skips all that
// came after that failure, so the whole batch is undone, as a transaction that throws
// is: a failed write cannot be caught and stepped over inside a batch. Transactions
// nested in a batched one are part of its batch; a batched one nested in a transaction
// without a batch is a savepoint of its own as ever. The file waits on no network: its
// writes run one by one either way, at its own speed.
enum class Batching { Off, On };

// Begins a transaction that writes (BEGIN IMMEDIATE on the file); commits on
// commit(), rolls back when destroyed without it.
// Inside an open transaction it becomes a savepoint, so helpers that write
// together can be called from a caller's transaction.
class Transaction {
  public:
    explicit Transaction(Database& db, Batching batching = Batching::Off);
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();
    void commit();

  private:
    Database& db_;
    std::unique_lock<std::recursive_mutex> turn_;
    bool nested_;
    bool ownsBatch_ = false; // began the connection's batch, so ends it
    bool done_ = false;
};

} // namespace store
