#include "store/database.h"

#include <sqlcipher/sqlite3.h>

#include <QFile>

namespace store {

namespace {

constexpr int kBusyTimeoutMs = 5000;
constexpr char kDateTimeFormat[] = "yyyy-MM-dd HH:mm:ss";

[[noreturn]] void fail(sqlite3* db, const QString& what)
{
    throw StoreError(
        QStringLiteral("%1: %2").arg(what, QString::fromUtf8(sqlite3_errmsg(db))).toStdString());
}

// Runs one statement on a raw handle; used while the Database object does not exist yet.
int execRaw(sqlite3* db, const char* sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

} // namespace

QString toDbDateTime(const QDateTime& t)
{
    if (!t.isValid())
        return {};
    return t.toLocalTime().toString(QString::fromLatin1(kDateTimeFormat));
}

QDateTime fromDbDateTime(const QString& text)
{
    QDateTime t = QDateTime::fromString(text, QString::fromLatin1(kDateTimeFormat));
    return t.isValid() ? t : QDateTime();
}

// --- Statement ---

Statement::Statement(sqlite3* db, const char* sql) : db_(db), stmt_(nullptr)
{
    if (sqlite3_prepare_v2(db_, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt_);
        fail(db_, QStringLiteral("cannot prepare \"%1\"").arg(QString::fromUtf8(sql)));
    }
    if (!stmt_)
        throw StoreError(std::string("no statement in \"") + sql + "\"");
}

Statement::Statement(Statement&& other) noexcept : db_(other.db_), stmt_(other.stmt_)
{
    other.stmt_ = nullptr;
}

Statement::~Statement()
{
    sqlite3_finalize(stmt_);
}

Statement& Statement::bind(int index, const Value& value)
{
    int rc = SQLITE_OK;
    if (std::holds_alternative<std::monostate>(value)) {
        rc = sqlite3_bind_null(stmt_, index);
    } else if (const auto* i = std::get_if<std::int64_t>(&value)) {
        rc = sqlite3_bind_int64(stmt_, index, *i);
    } else if (const auto* d = std::get_if<double>(&value)) {
        rc = sqlite3_bind_double(stmt_, index, *d);
    } else {
        const QByteArray utf8 = std::get<QString>(value).toUtf8();
        rc = sqlite3_bind_text(stmt_, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }
    if (rc != SQLITE_OK)
        fail(db_, QStringLiteral("cannot bind parameter %1 of \"%2\"")
                      .arg(index)
                      .arg(QString::fromUtf8(sqlite3_sql(stmt_))));
    return *this;
}

bool Statement::step()
{
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    const QString message = QString::fromUtf8(sqlite3_errmsg(db_));
    sqlite3_reset(stmt_);
    throw StoreError(QStringLiteral("\"%1\" failed: %2")
                         .arg(QString::fromUtf8(sqlite3_sql(stmt_)), message)
                         .toStdString());
}

void Statement::run()
{
    while (step()) {
    }
}

void Statement::reset()
{
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

bool Statement::isNull(int column) const
{
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

std::int64_t Statement::integer(int column) const
{
    return sqlite3_column_int64(stmt_, column);
}

double Statement::real(int column) const
{
    return sqlite3_column_double(stmt_, column);
}

QString Statement::text(int column) const
{
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    if (!data)
        return {};
    return QString::fromUtf8(data, sqlite3_column_bytes(stmt_, column));
}

Value Statement::value(int column) const
{
    switch (sqlite3_column_type(stmt_, column)) {
    case SQLITE_NULL:
        return {};
    case SQLITE_INTEGER:
        return integer(column);
    case SQLITE_FLOAT:
        return real(column);
    default:
        return text(column);
    }
}

int Statement::columnCount() const
{
    return sqlite3_column_count(stmt_);
}

// --- Database ---

Database Database::open(const QString& path, const std::string& key, Sharing sharing)
{
    sqlite3* db = nullptr;
    const QByteArray name = QFile::encodeName(path);
    if (sqlite3_open_v2(name.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr)
        != SQLITE_OK) {
        const QString message =
            db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
        sqlite3_close(db);
        throw StoreError(QStringLiteral("cannot open %1: %2").arg(path, message).toStdString());
    }
    const bool exclusive = sharing == Sharing::Exclusive;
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
    if (rc == SQLITE_BUSY && exclusive) {
        sqlite3_close(db);
        throw InUseError(QStringLiteral("%1 is in use by another program").arg(path).toStdString());
    }
    if (rc != SQLITE_OK) {
        const QString message = (rc == SQLITE_NOTADB)
                                    ? QStringLiteral("wrong key or not a database")
                                    : QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_close(db);
        const std::string what =
            QStringLiteral("cannot read %1: %2").arg(path, message).toStdString();
        if (rc == SQLITE_CORRUPT)
            throw CorruptError(what);
        throw StoreError(what);
    }
    Database result(db, path);
    // Terminals read and queue rows while the server writes: write-ahead log. A private
    // in-memory database (for tests) and an exclusive connection share the file with no
    // one and keep the journal it has.
    const bool inMemory = path == QLatin1String(":memory:");
    if (!inMemory && !exclusive
        && result.scalarText("PRAGMA journal_mode=WAL")
                   .compare(QLatin1String("wal"), Qt::CaseInsensitive)
               != 0)
        throw StoreError(
            QStringLiteral("cannot switch %1 to write-ahead logging").arg(path).toStdString());
    return result;
}

Database::Database(Database&& other) noexcept : db_(other.db_), path_(std::move(other.path_))
{
    other.db_ = nullptr;
}

Database& Database::operator=(Database&& other) noexcept
{
    if (this != &other) {
        close();
        db_ = other.db_;
        path_ = std::move(other.path_);
        other.db_ = nullptr;
    }
    return *this;
}

Database::~Database()
{
    close();
}

void Database::close()
{
    if (db_) {
        // Deferred close: a statement still alive elsewhere keeps the handle until it goes.
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
}

void Database::exec(const char* sql)
{
    char* error = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const QString message = QString::fromUtf8(error ? error : sqlite3_errmsg(db_));
        sqlite3_free(error);
        throw StoreError(
            QStringLiteral("\"%1\" failed: %2").arg(QString::fromUtf8(sql), message).toStdString());
    }
}

Statement Database::prepare(const char* sql)
{
    return Statement(db_, sql);
}

std::int64_t Database::scalar(const char* sql)
{
    Statement s(db_, sql);
    return s.step() ? s.integer(0) : 0;
}

QString Database::scalarText(const char* sql)
{
    Statement s(db_, sql);
    return s.step() ? s.text(0) : QString();
}

std::int64_t Database::lastInsertRowId() const
{
    return sqlite3_last_insert_rowid(db_);
}

int Database::changes() const
{
    return sqlite3_changes(db_);
}

bool Database::inTransaction() const
{
    return sqlite3_get_autocommit(db_) == 0;
}

// --- Transaction ---

Transaction::Transaction(Database& db) : db_(db), nested_(db.inTransaction())
{
    // Inside an open transaction a savepoint keeps the same all-or-nothing promise.
    db_.exec(nested_ ? "SAVEPOINT nested_transaction" : "BEGIN IMMEDIATE");
}

Transaction::~Transaction()
{
    if (done_ || !db_.isOpen())
        return;
    try {
        if (nested_)
            db_.exec(
                "ROLLBACK TO SAVEPOINT nested_transaction; RELEASE SAVEPOINT nested_transaction");
        else if (db_.inTransaction())
            db_.exec("ROLLBACK");
    } catch (const StoreError&) {
        // A destructor must not throw; the connection stays usable either way.
    }
}

void Transaction::commit()
{
    db_.exec(nested_ ? "RELEASE SAVEPOINT nested_transaction" : "COMMIT");
    done_ = true;
}

void checkpointPassive(Database& db)
{
    Statement checkpoint = db.prepare("PRAGMA wal_checkpoint(PASSIVE)");
    while (checkpoint.step()) {
    }
}

} // namespace store
