/*
 * Wraps a backend connection, either a SQLite file or a PostgreSQL server, behind Database,
 * Statement and Transaction, and converts times to and from the stored text form. Each call takes
 * the database's turn, a recursive mutex: most calls hold it only while they run, a Statement
 * holds it until it is destroyed, and a Transaction holds it from begin to commit or rollback.
 * Another thread therefore waits for the whole statement or transaction, while the thread that
 * holds the turn can keep issuing calls. Transactions nest through a savepoint and can start a
 * batch on the connection.
 */
#include "store/database.h"

#include "store/backend.h"
#include "store/postgres_backend.h"
#include "store/sqlite_backend.h"

namespace store {

namespace {

constexpr char kDateTimeFormat[] = "yyyy-MM-dd HH:mm:ss";

} // namespace

QString toDbDateTime(const QDateTime& t)
{
    // An invalid time is stored as an empty string.
    if (!t.isValid())
        return {};
    return t.toLocalTime().toString(QString::fromLatin1(kDateTimeFormat));
}

StoredTime readStoredTime(const QString& text)
{
    // Every stored time has exactly the stored form: read its digits in place, since
    // QDateTime::fromString costs several microseconds a call, and a year of records is
    // half a million of them. Any other text takes the general parser.
    constexpr char kShape[] = "dddd-dd-dd dd:dd:dd";
    // Nineteen characters. Each 'd' in kShape must be a digit and every other position must be
    // that exact character, so the date fields sit at offsets 0, 5 and 8 and the time fields at
    // 11, 14 and 17.
    bool plain = text.size() == qsizetype(sizeof(kShape) - 1);
    for (qsizetype i = 0; plain && i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        plain = kShape[i] == 'd' ? (c >= u'0' && c <= u'9') : c == char16_t(kShape[i]);
    }
    if (!plain) {
        const QDateTime t = QDateTime::fromString(text, QString::fromLatin1(kDateTimeFormat));
        return t.isValid() ? StoredTime{t.date(), t.time()} : StoredTime{};
    }
    const auto number = [&text](int from, int digits) {
        // Builds the value from left to right: the digits "3" then "7" give 3, then 3×10+7 = 37.
        int n = 0;
        for (int i = from; i < from + digits; ++i)
            n = n * 10 + (text[i].unicode() - u'0');
        return n;
    };
    const QDate date(number(0, 4), number(5, 2), number(8, 2));
    const int hour = number(11, 2);
    const int minute = number(14, 2);
    const int second = number(17, 2);
    // Text of the right shape with impossible values, such as month 13 or minute 61, yields an
    // empty StoredTime and is not passed to the general parser.
    if (!date.isValid() || !QTime::isValid(hour, minute, second))
        return {};
    return {date, QTime(hour, minute, second)};
}

QDateTime fromDbDateTime(const QString& text)
{
    const StoredTime stored = readStoredTime(text);
    if (!stored.date.isValid())
        return {};
    // A time that the computer's own zone skips is invalid, as the parser makes it.
    QDateTime t(stored.date, stored.time);
    // The QDateTime is built in the computer's local zone, which matches toDbDateTime converting
    // to local time before formatting.
    return t.isValid() ? t : QDateTime();
}

// --- Statement ---

Statement::Statement(std::unique_ptr<backend::Cursor> cursor,
                     std::unique_lock<std::recursive_mutex> turn)
    : turn_(std::move(turn)), cursor_(std::move(cursor))
{
}

// A move carries the held turn with it, so the connection stays locked until the last owner of the
// statement is destroyed.
Statement::Statement(Statement&& other) noexcept = default;

Statement::~Statement() = default;

Statement& Statement::bind(int index, const Value& value)
{
    cursor_->bind(index, value);
    return *this;
}

bool Statement::step()
{
    return cursor_->step();
}

void Statement::run()
{
    cursor_->run();
}

void Statement::reset()
{
    cursor_->reset();
}

bool Statement::isNull(int column) const
{
    return cursor_->isNull(column);
}

std::int64_t Statement::integer(int column) const
{
    return cursor_->integer(column);
}

double Statement::real(int column) const
{
    return cursor_->real(column);
}

QString Statement::text(int column) const
{
    return cursor_->text(column);
}

QByteArray Statement::blob(int column) const
{
    return cursor_->blob(column);
}

Value Statement::value(int column) const
{
    return cursor_->value(column);
}

int Statement::columnCount() const
{
    return cursor_->columnCount();
}

// --- Database ---

Database::Database(std::unique_ptr<backend::Connection> connection, QString path)
    : connection_(std::move(connection)), path_(std::move(path))
{
}

Database Database::open(const QString& path, const std::string& key, Sharing sharing)
{
    return Database(backend::openFile(path, key, sharing), path);
}

Database Database::connect(const QString& conninfo)
{
    auto connection = backend::connectServer(conninfo);
    QString name = backend::describe(*connection);
    return Database(std::move(connection), std::move(name));
}

Database::Database(Database&& other) noexcept = default;

Database& Database::operator=(Database&& other) noexcept = default;

Database::~Database() = default;

void Database::close()
{
    if (!connection_)
        return;
    // Waits for any statement or transaction that another thread still holds before the connection
    // is dropped. A second close returns at once.
    const auto turn = takeTurn();
    connection_.reset();
}

void Database::exec(const char* sql)
{
    const auto turn = takeTurn();
    connection_->exec(sql);
}

Statement Database::prepare(const char* sql)
{
    // The turn moves into the Statement, so this thread keeps the connection until the statement
    // is destroyed.
    auto turn = takeTurn();
    return Statement(connection_->prepare(sql), std::move(turn));
}

std::int64_t Database::scalar(const char* sql)
{
    Statement s = prepare(sql);
    // A query that returns no row reads as 0, so it cannot be told apart from a stored 0.
    return s.step() ? s.integer(0) : 0;
}

QString Database::scalarText(const char* sql)
{
    Statement s = prepare(sql);
    return s.step() ? s.text(0) : QString();
}

std::int64_t Database::lastInsertRowId()
{
    const auto turn = takeTurn();
    return connection_->lastInsertRowId();
}

int Database::changes() const
{
    const auto turn = takeTurn();
    return connection_->changes();
}

bool Database::inTransaction() const
{
    const auto turn = takeTurn();
    return connection_->inTransaction();
}

std::int64_t Database::roundTrips() const
{
    const auto turn = takeTurn();
    return connection_->roundTrips();
}

Backend Database::backend() const
{
    return connection_->kind();
}

bool Database::takeServerLock()
{
    const auto turn = takeTurn();
    return connection_->takeServerLock();
}

sqlite3* Database::handle() const
{
    // Null when the connection is closed or is not the SQLite file.
    if (!connection_ || connection_->kind() != Backend::File)
        return nullptr;
    return static_cast<sqlite3*>(connection_->nativeHandle());
}

// --- Transaction ---

Transaction::Transaction(Database& db, Batching batching)
    : db_(db), turn_(db.takeTurn()), nested_(db.inTransaction())
{
    // The whole begin runs under the turn taken in the initialiser list, so no other thread can
    // come between the batch and the BEGIN.
    backend::Connection& connection = *db_.connection_;
    // A batch is started, and later ended or abandoned, only by the transaction that began it. An
    // inner transaction leaves an outer one's batch alone.
    if (batching == Batching::On && !connection.batching()) {
        connection.beginBatch();
        ownsBatch_ = true;
    }
    try {
        // Inside an open transaction a savepoint keeps the same all-or-nothing promise.
        db_.exec(nested_ ? "SAVEPOINT nested_transaction" : connection.beginSql());
    } catch (const StoreError&) {
        // When the begin fails, the batch is undone before the error is rethrown, because the
        // destructor of an object whose constructor threw never runs.
        if (ownsBatch_)
            connection.abandonBatch();
        throw;
    }
}

Transaction::~Transaction()
{
    // Does nothing after a commit, or when the connection was closed.
    if (done_ || !db_.isOpen())
        return;
    try {
        if (ownsBatch_)
            db_.connection_->abandonBatch();
        // One statement each: a batch sends no more than one at a time.
        if (nested_) {
            db_.exec("ROLLBACK TO SAVEPOINT nested_transaction");
            db_.exec("RELEASE SAVEPOINT nested_transaction");
        } else if (db_.inTransaction()) {
            db_.exec("ROLLBACK");
        }
    } catch (const StoreError&) {
        // A destructor must not throw; the connection stays usable either way.
    }
}

void Transaction::commit()
{
    // Releasing the savepoint only folds its work into the outer transaction; nothing is durable
    // until the outermost COMMIT.
    db_.exec(nested_ ? "RELEASE SAVEPOINT nested_transaction" : "COMMIT");
    if (ownsBatch_)
        db_.connection_->endBatch();
    // Set last: if the commit throws, done_ stays false, and the destructor rolls back.
    done_ = true;
}

void checkpointPassive(Database& db)
{
    // Does nothing for PostgreSQL, or when the database's checkpoints() is false.
    if (db.backend() != Backend::File || !db.checkpoints())
        return;
    Statement checkpoint = db.prepare("PRAGMA wal_checkpoint(PASSIVE)");
    while (checkpoint.step()) {
    }
}

} // namespace store
