/*
 * Wraps a SQLCipher handle behind the Connection and Cursor interfaces and opens the keyed file.
 * openFile opens the handle and keys it, can take an exclusive lock, and proves the key with a
 * first read. It then switches shared files to write-ahead logging and hands the handle to a
 * FileConnection that owns it. Each FileCursor owns one prepared statement and borrows the
 * connection's raw handle, and reports SQLite errors as StoreError using that handle's message. A
 * cursor is bound, stepped, read and reset in that order, and the reset also clears its bindings.
 */
#include "store/sqlite_backend.h"

#include <sqlcipher/sqlite3.h>

#include <QFile>

namespace store::backend {

namespace {

// How long a shared connection waits on a lock held elsewhere before SQLite gives up with
// SQLITE_BUSY.
constexpr int kBusyTimeoutMs = 5000;

// Puts the handle's latest error text after the caller's description, so it has to run before
// anything else uses the handle.
[[noreturn]] void fail(sqlite3* db, const QString& what)
{
    throw StoreError(
        QStringLiteral("%1: %2").arg(what, QString::fromUtf8(sqlite3_errmsg(db))).toStdString());
}

// Runs one statement on a raw handle; used while the connection object does not exist yet.
int execRaw(sqlite3* db, const char* sql)
{
    // Only the result code comes back and no error text is captured, so the caller maps the code
    // itself.
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

class FileCursor final : public Cursor {
  public:
    FileCursor(sqlite3* db, const char* sql) : db_(db)
    {
        if (sqlite3_prepare_v2(db_, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
            // On failure SQLite leaves stmt_ null, and finalizing a null statement does nothing.
            sqlite3_finalize(stmt_);
            fail(db_, QStringLiteral("cannot prepare \"%1\"").arg(QString::fromUtf8(sql)));
        }
        // SQL that is empty or only a comment prepares with SQLITE_OK but yields no statement. It
        // is rejected here so every later call has a statement to work on.
        if (!stmt_)
            throw StoreError(std::string("no statement in \"") + sql + "\"");
    }
    FileCursor(const FileCursor&) = delete;
    FileCursor& operator=(const FileCursor&) = delete;
    ~FileCursor() override { sqlite3_finalize(stmt_); }

    // Parameter indexes start at 1, as SQLite numbers them. A std::monostate binds NULL, and the
    // QString case is the one alternative left for the last branch.
    void bind(int index, const Value& value) override
    {
        int rc = SQLITE_OK;
        if (std::holds_alternative<std::monostate>(value)) {
            rc = sqlite3_bind_null(stmt_, index);
        } else if (const auto* i = std::get_if<std::int64_t>(&value)) {
            rc = sqlite3_bind_int64(stmt_, index, *i);
        } else if (const auto* d = std::get_if<double>(&value)) {
            rc = sqlite3_bind_double(stmt_, index, *d);
        } else if (const auto* bytes = std::get_if<QByteArray>(&value)) {
            // No bytes at all are an empty BLOB, not NULL (which a null pointer binds).
            rc = bytes->isEmpty() ? sqlite3_bind_zeroblob(stmt_, index, 0)
                                  : sqlite3_bind_blob(stmt_, index, bytes->constData(),
                                                      int(bytes->size()), SQLITE_TRANSIENT);
        } else {
            // SQLITE_TRANSIENT makes SQLite copy the bytes, so this temporary UTF-8 buffer, like
            // the caller's byte array, may go away once the call returns.
            const QByteArray utf8 = std::get<QString>(value).toUtf8();
            rc = sqlite3_bind_text(stmt_, index, utf8.constData(), int(utf8.size()),
                                   SQLITE_TRANSIENT);
        }
        if (rc != SQLITE_OK)
            fail(db_, QStringLiteral("cannot bind parameter %1 of \"%2\"")
                          .arg(index)
                          .arg(QString::fromUtf8(sqlite3_sql(stmt_))));
    }

    bool step() override
    {
        // Returns true for each row and false once the statement is done; any other code throws.
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        const QString message = QString::fromUtf8(sqlite3_errmsg(db_));
        // The message is read first. The reset then rewinds the statement so it can be stepped
        // again or finalized.
        sqlite3_reset(stmt_);
        throw StoreError(QStringLiteral("\"%1\" failed: %2")
                             .arg(QString::fromUtf8(sqlite3_sql(stmt_)), message)
                             .toStdString());
    }

    void reset() override
    {
        sqlite3_reset(stmt_);
        // Clearing the bindings sets every parameter back to NULL, so a reused cursor carries
        // nothing over from its last run.
        sqlite3_clear_bindings(stmt_);
    }

    bool isNull(int column) const override
    {
        return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
    }
    std::int64_t integer(int column) const override { return sqlite3_column_int64(stmt_, column); }
    double real(int column) const override { return sqlite3_column_double(stmt_, column); }
    QString text(int column) const override
    {
        // The text pointer is fetched before the byte count, as SQLite requires for the count to
        // match the converted text. The count keeps embedded zero bytes, and a NULL cell gives an
        // empty string.
        const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
        if (!data)
            return {};
        return QString::fromUtf8(data, sqlite3_column_bytes(stmt_, column));
    }
    QByteArray blob(int column) const override
    {
        const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt_, column));
        if (!data)
            return {};
        return QByteArray(data, sqlite3_column_bytes(stmt_, column));
    }
    Value value(int column) const override
    {
        // Maps the stored type of this row's cell to the matching Value alternative; SQLITE_TEXT
        // falls to the default branch.
        switch (sqlite3_column_type(stmt_, column)) {
        case SQLITE_NULL:
            return {};
        case SQLITE_INTEGER:
            return integer(column);
        case SQLITE_FLOAT:
            return real(column);
        case SQLITE_BLOB:
            return blob(column);
        default:
            return text(column);
        }
    }
    int columnCount() const override { return sqlite3_column_count(stmt_); }

  private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

class FileConnection final : public Connection {
  public:
    explicit FileConnection(sqlite3* db) : db_(db) {}
    FileConnection(const FileConnection&) = delete;
    FileConnection& operator=(const FileConnection&) = delete;
    // Deferred close: a statement still alive elsewhere keeps the handle until it goes.
    ~FileConnection() override { sqlite3_close_v2(db_); }

    Backend kind() const override { return Backend::File; }

    void exec(const char* sql) override
    {
        char* error = nullptr;
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
            // exec's own message is preferred over the handle's, and sqlite3_free on a null
            // pointer does nothing.
            const QString message = QString::fromUtf8(error ? error : sqlite3_errmsg(db_));
            sqlite3_free(error);
            throw StoreError(QStringLiteral("\"%1\" failed: %2")
                                 .arg(QString::fromUtf8(sql), message)
                                 .toStdString());
        }
    }
    std::unique_ptr<Cursor> prepare(const char* sql) override
    {
        // The cursor borrows db_ and never closes it.
        return std::make_unique<FileCursor>(db_, sql);
    }
    int changes() override { return sqlite3_changes(db_); }
    std::int64_t lastInsertRowId() override { return sqlite3_last_insert_rowid(db_); }
    // SQLite leaves autocommit mode while a transaction is open, so 0 means one is open.
    bool inTransaction() const override { return sqlite3_get_autocommit(db_) == 0; }
    // Takes the write lock at once, so that a terminal's write cannot make the
    // transaction fail half way.
    const char* beginSql() const override { return "BEGIN IMMEDIATE"; }
    void* nativeHandle() const override { return db_; }

  private:
    sqlite3* db_;
};

// Returns the first column of the first row as text, or an empty string when there is no row.
QString scalarText(sqlite3* db, const char* sql)
{
    FileCursor cursor(db, sql);
    return cursor.step() ? cursor.text(0) : QString();
}

} // namespace

std::unique_ptr<Connection> openFile(const QString& path, const std::string& key, Sharing sharing)
{
    sqlite3* db = nullptr;
    const QByteArray name = QFile::encodeName(path);
    // With OPEN_CREATE a missing file is created empty; nothing is written to it until the key is
    // set.
    if (sqlite3_open_v2(name.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr)
        != SQLITE_OK) {
        // SQLite returns no handle only when it could not allocate one.
        const QString message =
            db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
        // A failed open can still leave a handle that must be closed; closing a null handle does
        // nothing.
        sqlite3_close(db);
        throw StoreError(QStringLiteral("cannot open %1: %2").arg(path, message).toStdString());
    }
    const bool exclusive = sharing == Sharing::Exclusive;
    // An exclusive open gets no timeout, so a lock held elsewhere shows up at once as SQLITE_BUSY
    // and is turned into InUseError below.
    if (!exclusive)
        sqlite3_busy_timeout(db, kBusyTimeoutMs);
    // The key must come before anything reads the file. Reading sqlite_master is the
    // first read: with a wrong key or a foreign file it fails before anything is written.
    // An exclusive lock is taken by that read when the mode is set before it.
    int rc = sqlite3_key(db, key.data(), int(key.size()));
    if (rc == SQLITE_OK && exclusive)
        rc = execRaw(db, "PRAGMA locking_mode=EXCLUSIVE");
    if (rc == SQLITE_OK)
        rc = execRaw(db, "SELECT count(*) FROM sqlite_master");
    // Only an exclusive open turns BUSY into InUseError. A shared open that still finds the file
    // busy after its timeout falls through to StoreError.
    if (rc == SQLITE_BUSY && exclusive) {
        sqlite3_close(db);
        throw InUseError(QStringLiteral("%1 is in use by another program").arg(path).toStdString());
    }
    if (rc != SQLITE_OK) {
        // A wrong key and a file that is no database both report SQLITE_NOTADB, so one message
        // covers both.
        const QString message = (rc == SQLITE_NOTADB)
                                    ? QStringLiteral("wrong key or not a database")
                                    : QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_close(db);
        const std::string what =
            QStringLiteral("cannot read %1: %2").arg(path, message).toStdString();
        // Corruption gets its own exception type so callers can tell it apart from other read
        // failures.
        if (rc == SQLITE_CORRUPT)
            throw CorruptError(what);
        throw StoreError(what);
    }
    // The connection takes ownership before the journal switch, so a throw there still closes the
    // handle through its destructor.
    auto connection = std::make_unique<FileConnection>(db);
    // Terminals read and queue rows while the server writes: write-ahead log. A private
    // in-memory database (for tests) and an exclusive connection share the file with no
    // one and keep the journal it has.
    const bool inMemory = path == QLatin1String(":memory:");
    // journal_mode answers with the mode now in force, compared case-insensitively; any answer but
    // wal means the switch did not take.
    if (!inMemory && !exclusive
        && scalarText(db, "PRAGMA journal_mode=WAL")
                   .compare(QLatin1String("wal"), Qt::CaseInsensitive)
               != 0)
        throw StoreError(
            QStringLiteral("cannot switch %1 to write-ahead logging").arg(path).toStdString());
    return connection;
}

} // namespace store::backend
