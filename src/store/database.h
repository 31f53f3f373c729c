#pragma once
// The SQLCipher database: one keyed connection, prepared statements with bound
// parameters only, and transactions. Errors are thrown as StoreError.

#include <QDateTime>
#include <QString>
#include <concepts>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <variant>

struct sqlite3;
struct sqlite3_stmt;

namespace store {

// The key of every open of the server's database.
inline constexpr char kDatabasePassword[] = "q4m9xvt2hd7rw0pz";
inline constexpr char kDatabaseFile[] = "vtdb.db";
inline constexpr char kBackupFile[] = "vtdb.bak";

class StoreError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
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
// date-times as text "YYYY-MM-DD HH:MM:SS" (local time).
using Value = std::variant<std::monostate, std::int64_t, double, QString>;

[[nodiscard]] QString toDbDateTime(const QDateTime& t);
[[nodiscard]] QDateTime fromDbDateTime(const QString& text); // invalid on bad text

class Statement {
  public:
    Statement(sqlite3* db, const char* sql); // throws StoreError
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
    Statement& bindNull(int index) { return bind(index, Value{}); }
    Statement& bind(int index, const QDateTime& t)
    {
        return t.isValid() ? bind(index, Value{toDbDateTime(t)}) : bindNull(index);
    }

    // Columns are numbered from 0, as SQLite numbers them.
    // Steps once: true when a row is ready, false when done. Throws on error.
    bool step();
    // Runs a statement that returns no rows to its end.
    void run();
    void reset(); // clears bindings too

    [[nodiscard]] bool isNull(int column) const;
    [[nodiscard]] std::int64_t integer(int column) const;
    [[nodiscard]] double real(int column) const;
    [[nodiscard]] QString text(int column) const;
    [[nodiscard]] Value value(int column) const;
    [[nodiscard]] int columnCount() const;

  private:
    sqlite3* db_;
    sqlite3_stmt* stmt_;
};

class Database {
  public:
    // Opens (creating when missing) and keys the file, checks that the key reads it,
    // and, shared, switches to WAL with a busy timeout. A wrong key or a file that is
    // not a database throws StoreError with a clear message and leaves the file
    // untouched. ":memory:" gives a private in-memory database (tests).
    static Database open(const QString& path, const std::string& key = kDatabasePassword,
                         Sharing sharing = Sharing::Shared);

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
    [[nodiscard]] std::int64_t lastInsertRowId() const;
    [[nodiscard]] int changes() const;
    [[nodiscard]] bool inTransaction() const;
    [[nodiscard]] sqlite3* handle() const { return db_; }
    [[nodiscard]] const QString& path() const { return path_; }
    void close();
    [[nodiscard]] bool isOpen() const { return db_ != nullptr; }

  private:
    Database(sqlite3* db, QString path) : db_(db), path_(std::move(path)) {}
    sqlite3* db_ = nullptr;
    QString path_;
};

// A passive checkpoint of the write-ahead log: lets other readers (the terminals)
// see what was written without waiting for them.
void checkpointPassive(Database& db);

// BEGIN IMMEDIATE; commits on commit(), rolls back when destroyed without it.
// Inside an open transaction it becomes a savepoint, so helpers that write
// together can be called from a caller's transaction.
class Transaction {
  public:
    explicit Transaction(Database& db);
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();
    void commit();

  private:
    Database& db_;
    bool nested_;
    bool done_ = false;
};

} // namespace store
