#include "store/postgres_backend.h"

#include "store/log.h"

#include <libpq-fe.h>

#include <QHash>
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

namespace store::backend {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kFirstPause = std::chrono::seconds(1);
constexpr auto kLongestPause = std::chrono::seconds(60);

// Type oids of the server's built-in types (pg_type), for value().
constexpr Oid kBoolOid = 16;
constexpr Oid kByteaOid = 17;
constexpr Oid kInt8Oid = 20;
constexpr Oid kInt2Oid = 21;
constexpr Oid kInt4Oid = 23;
constexpr Oid kFloat4Oid = 700;
constexpr Oid kFloat8Oid = 701;
constexpr Oid kNumericOid = 1700;

// Both numbers of the session lock: a constant for this program and the schema's
// name, so that one database may hold the tables of several installations.
constexpr char kLockSql[] = "SELECT pg_try_advisory_lock(1447382100, hashtext(current_schema()))";

// Timestamps read back as "YYYY-MM-DD HH:MM:SS", as the file database stores them;
// bytes in the hex form that blob() reads; the notices of "IF NOT EXISTS" stay out of
// the log.
constexpr char kSessionSql[] = "SET DateStyle = ISO, YMD; SET client_encoding = UTF8; "
                               "SET bytea_output = hex; SET client_min_messages = warning";

QString lostMessage(const QString& name)
{
    return QStringLiteral("the connection to the database %1 is lost; it is tried again").arg(name);
}

void logNotice(void* /*arg*/, const char* message)
{
    qCDebug(lcStore) << "server notice:" << message;
}

QString describeConn(PGconn* conn)
{
    return QStringLiteral("%1 on %2:%3")
        .arg(QString::fromUtf8(PQdb(conn)), QString::fromUtf8(PQhost(conn)),
             QString::fromUtf8(PQport(conn)));
}

struct ResultDeleter {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

bool succeeded(const PGresult* r)
{
    const ExecStatusType status = PQresultStatus(r);
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_EMPTY_QUERY;
}

class ServerConnection;

class ServerCursor final : public Cursor {
  public:
    ServerCursor(ServerConnection& connection, const char* sql);

    void bind(int index, const Value& value) override;
    bool step() override;
    void run() override;
    void reset() override
    {
        result_.reset();
        std::fill(params_.begin(), params_.end(), std::nullopt);
    }
    bool isNull(int column) const override { return PQgetisnull(current(), row_, column) != 0; }
    std::int64_t integer(int column) const override;
    double real(int column) const override;
    QString text(int column) const override;
    QByteArray blob(int column) const override;
    Value value(int column) const override;
    int columnCount() const override { return result_ ? PQnfields(result_.get()) : 0; }

  private:
    const PGresult* current() const;
    const char* raw(int column) const { return PQgetvalue(current(), row_, column); }
    std::vector<const char*> values() const;

    ServerConnection& connection_;
    QByteArray sql_;
    std::vector<std::optional<QByteArray>> params_;
    Result result_;
    int row_ = -1;
};

class ServerConnection final : public Connection {
  public:
    explicit ServerConnection(PGconn* conn) : conn_(conn), name_(describeConn(conn)) {}
    ServerConnection(const ServerConnection&) = delete;
    ServerConnection& operator=(const ServerConnection&) = delete;
    ~ServerConnection() override { PQfinish(conn_); }

    Backend kind() const override { return Backend::Postgres; }

    void exec(const char* sql) override
    {
        ensureConnected();
        if (batching_) {
            sent(PQsendQueryParams(conn_, sql, 0, nullptr, nullptr, nullptr, nullptr, 0), sql);
            return;
        }
        countChanges(execNow(sql).get());
    }

    std::unique_ptr<Cursor> prepare(const char* sql) override
    {
        return std::make_unique<ServerCursor>(*this, sql);
    }

    int changes() override
    {
        if (!sent_.empty())
            sync();
        return changes_;
    }

    std::int64_t lastInsertRowId() override
    {
        constexpr char kSql[] = "SELECT lastval()";
        ensureConnected();
        Result r;
        if (batching_) {
            sent(PQsendQueryParams(conn_, kSql, 0, nullptr, nullptr, nullptr, nullptr, 0), kSql);
            r = sync();
        } else {
            r = execNow(kSql);
        }
        return PQntuples(r.get()) > 0 ? std::atoll(PQgetvalue(r.get(), 0, 0)) : 0;
    }

    bool inTransaction() const override
    {
        // Active: a batch's BEGIN is sent and not answered yet.
        const PGTransactionStatusType status = PQtransactionStatus(conn_);
        return status == PQTRANS_INTRANS || status == PQTRANS_INERROR || status == PQTRANS_ACTIVE;
    }

    const char* beginSql() const override { return "BEGIN"; }
    void* nativeHandle() const override { return conn_; }

    bool takeServerLock() override
    {
        ensureConnected();
        if (!lockSession())
            return false;
        locked_ = true;
        return true;
    }

    void beginBatch() override
    {
        ensureConnected();
        if (PQenterPipelineMode(conn_) != 1)
            check(nullptr, "entering pipeline mode");
        batching_ = true;
    }

    void endBatch() override
    {
        try {
            if (!sent_.empty())
                sync();
        } catch (const StoreError&) {
            leaveBatch();
            throw;
        }
        leaveBatch();
    }

    void abandonBatch() noexcept override
    {
        try {
            if (!sent_.empty())
                sync();
        } catch (const StoreError&) {
            // Already on its way out: the caller rolls the transaction back.
        }
        leaveBatch();
    }

    bool batching() const override { return batching_; }
    std::int64_t roundTrips() const override { return roundTrips_; }

    [[nodiscard]] const QString& name() const { return name_; }

    // Runs a statement with its parameters and returns the result, whose rows the
    // cursor reads. Prepared on the server at its first use in this session.
    Result run(const QByteArray& sql, int paramCount, const std::vector<const char*>& values)
    {
        if (batching_) {
            send(sql, paramCount, values);
            return sync();
        }
        ensureConnected();
        QByteArray& statement = prepared_[sql];
        if (statement.isEmpty()) {
            const QByteArray name = nextName();
            ++roundTrips_;
            Result made(PQprepare(conn_, name.constData(), sql.constData(), paramCount, nullptr));
            check(made.get(), sql.constData());
            statement = name;
        }
        ++roundTrips_;
        Result r(PQexecPrepared(conn_, statement.constData(), paramCount, values.data(), nullptr,
                                nullptr, 0));
        check(r.get(), sql.constData());
        countChanges(r.get());
        return r;
    }

    // Runs a statement that returns no rows: in a batch only sends it (and its
    // preparation at its first use), to be answered at the next sync point.
    void send(const QByteArray& sql, int paramCount, const std::vector<const char*>& values)
    {
        if (!batching_) {
            run(sql, paramCount, values);
            return;
        }
        ensureConnected();
        QByteArray& statement = prepared_[sql];
        if (statement.isEmpty()) {
            const QByteArray name = nextName();
            sent(PQsendPrepare(conn_, name.constData(), sql.constData(), paramCount, nullptr), sql,
                 Sent::Preparation);
            statement = name;
        }
        sent(PQsendQueryPrepared(conn_, statement.constData(), paramCount, values.data(), nullptr,
                                 nullptr, 0),
             sql);
    }

    // Sets the session up after a connection is made (again).
    void setUpSession() { execNow(kSessionSql); }

  private:
    // A request of a batch whose answer is still due.
    struct Sent {
        enum Kind { Statement, Preparation };
        QByteArray sql;
        Kind kind = Statement;
    };

    QByteArray nextName() { return "s" + QByteArray::number(++statements_); }

    // Runs SQL without parameters, outside a batch, and waits for its result.
    Result execNow(const char* sql)
    {
        ++roundTrips_;
        Result r(PQexec(conn_, sql));
        check(r.get(), sql);
        return r;
    }

    // Notes a request given to libpq in a batch; `queued` is what libpq said.
    void sent(int queued, const QByteArray& sql, Sent::Kind kind = Sent::Statement)
    {
        if (queued != 1)
            check(nullptr, sql.constData());
        sent_.push_back({sql, kind});
    }

    // The sync point of a batch: waits once for the answers of everything sent since
    // the last one, reads them in order and returns the last. Throws the first
    // failure: the server skipped what came after it.
    Result sync()
    {
        std::vector<Sent> sent = std::exchange(sent_, {});
        ++roundTrips_;
        if (PQpipelineSync(conn_) != 1)
            check(nullptr, "sync");
        Result last;
        QString failure;
        for (const Sent& request : sent) {
            Result r(PQgetResult(conn_));
            if (r) {
                // Each request's answer ends with a null result.
                while (PGresult* rest = PQgetResult(conn_))
                    PQclear(rest);
            }
            const bool ok = r && succeeded(r.get());
            if (!ok && request.kind == Sent::Preparation)
                prepared_.remove(request.sql);
            if (!ok && failure.isEmpty()
                && !(r && PQresultStatus(r.get()) == PGRES_PIPELINE_ABORTED))
                failure = failedMessage(r.get(), request.sql.constData());
            if (request.kind == Sent::Statement) {
                if (ok)
                    countChanges(r.get());
                last = std::move(r);
            }
        }
        const Result end(PQgetResult(conn_));
        if (PQstatus(conn_) == CONNECTION_BAD)
            lost();
        if (!end || PQresultStatus(end.get()) != PGRES_PIPELINE_SYNC)
            throw StoreError(failedMessage(end.get(), "sync").toStdString());
        if (!failure.isEmpty())
            throw StoreError(failure.toStdString());
        return last;
    }

    void leaveBatch()
    {
        sent_.clear();
        if (!batching_)
            return;
        batching_ = false;
        if (PQexitPipelineMode(conn_) != 1) {
            // Answers still due that were never read: the session is not trusted but
            // made again, as after a lost connection.
            qCWarning(lcStore).noquote()
                << "cannot end a batch on the database" << name_ << ":" << PQerrorMessage(conn_);
            drop();
        }
    }

    void countChanges(PGresult* r)
    {
        const char* affected = PQcmdTuples(r);
        changes_ = (affected && *affected) ? std::atoi(affected) : 0;
    }

    QString failedMessage(const PGresult* r, const char* sql) const
    {
        const QString message =
            QString::fromUtf8(r ? PQresultErrorMessage(r) : PQerrorMessage(conn_)).trimmed();
        return QStringLiteral("\"%1\" failed: %2").arg(QString::fromUtf8(sql), message);
    }

    // A failed result throws; one that leaves the connection broken throws
    // ConnectionLostError and arms the next attempt.
    void check(const PGresult* r, const char* sql)
    {
        if (r && succeeded(r))
            return;
        if (PQstatus(conn_) == CONNECTION_BAD)
            lost();
        throw StoreError(failedMessage(r, sql).toStdString());
    }

    [[noreturn]] void lost()
    {
        qCWarning(lcStore).noquote()
            << "lost the database" << name_ << ":" << PQerrorMessage(conn_);
        broken();
    }

    [[noreturn]] void broken()
    {
        drop();
        throw ConnectionLostError(lostMessage(name_).toStdString());
    }

    // Gives the session up: the next use after a pause makes a new one.
    void drop()
    {
        prepared_.clear();
        // Nothing more comes of a batch on a lost connection; a new one starts without.
        sent_.clear();
        if (batching_) {
            batching_ = false;
            PQexitPipelineMode(conn_);
        }
        down_ = true;
        const auto pause =
            std::min<Clock::duration>(kFirstPause * (1LL << std::min(failures_, 6)), kLongestPause);
        ++failures_;
        nextAttempt_ = Clock::now() + pause;
    }

    void ensureConnected()
    {
        if (!down_ && PQstatus(conn_) == CONNECTION_OK)
            return;
        if (!down_)
            broken();
        if (Clock::now() < nextAttempt_)
            throw ConnectionLostError(lostMessage(name_).toStdString());
        PQreset(conn_);
        if (PQstatus(conn_) != CONNECTION_OK)
            broken();
        down_ = false;
        try {
            setUpSession();
            if (locked_ && !lockSession())
                throw StoreError(
                    QStringLiteral("another server took the database %1 while it was away")
                        .arg(name_)
                        .toStdString());
        } catch (const ConnectionLostError&) {
            throw;
        } catch (const StoreError& e) {
            // A session that cannot be set up is of no use: the next attempt makes a new one.
            qCWarning(lcStore).noquote() << e.what();
            broken();
        }
        failures_ = 0;
        qCInfo(lcStore).noquote() << "connected again to the database" << name_;
    }

    bool lockSession()
    {
        const Result r = execNow(kLockSql);
        return PQntuples(r.get()) == 1 && PQgetvalue(r.get(), 0, 0)[0] == 't';
    }

    PGconn* conn_;
    QString name_;
    QHash<QByteArray, QByteArray> prepared_;
    int statements_ = 0; // names given to prepared statements in this connection
    std::vector<Sent> sent_;
    bool batching_ = false;
    std::int64_t roundTrips_ = 0;
    int changes_ = 0;
    bool down_ = false;
    bool locked_ = false;
    int failures_ = 0;
    Clock::time_point nextAttempt_{};
};

ServerCursor::ServerCursor(ServerConnection& connection, const char* sql) : connection_(connection)
{
    int count = 0;
    sql_ = numberPlaceholders(sql, count);
    params_.resize(static_cast<std::size_t>(count));
}

void ServerCursor::bind(int index, const Value& value)
{
    if (index < 1 || index > static_cast<int>(params_.size()))
        throw StoreError(QStringLiteral("cannot bind parameter %1 of \"%2\": it has %3")
                             .arg(index)
                             .arg(QString::fromUtf8(sql_))
                             .arg(params_.size())
                             .toStdString());
    auto& param = params_[static_cast<std::size_t>(index - 1)];
    if (std::holds_alternative<std::monostate>(value))
        param.reset();
    else if (const auto* i = std::get_if<std::int64_t>(&value))
        param = QByteArray::number(static_cast<qlonglong>(*i));
    else if (const auto* d = std::get_if<double>(&value))
        param = QByteArray::number(*d, 'g', 17);
    else if (const auto* bytes = std::get_if<QByteArray>(&value))
        param = "\\x" + bytes->toHex(); // BYTEA's text form
    else
        param = std::get<QString>(value).toUtf8();
}

std::vector<const char*> ServerCursor::values() const
{
    std::vector<const char*> values;
    values.reserve(params_.size());
    for (const auto& p : params_)
        values.push_back(p ? p->constData() : nullptr);
    return values;
}

bool ServerCursor::step()
{
    if (!result_) {
        result_ = connection_.run(sql_, static_cast<int>(params_.size()), values());
        row_ = -1;
    }
    if (++row_ < PQntuples(result_.get()))
        return true;
    // As a finished statement of the file database: the next step runs it again.
    result_.reset();
    return false;
}

void ServerCursor::run()
{
    result_.reset();
    connection_.send(sql_, static_cast<int>(params_.size()), values());
}

const PGresult* ServerCursor::current() const
{
    if (!result_ || row_ < 0 || row_ >= PQntuples(result_.get()))
        throw StoreError(
            QStringLiteral("no row to read in \"%1\"").arg(QString::fromUtf8(sql_)).toStdString());
    return result_.get();
}

std::int64_t ServerCursor::integer(int column) const
{
    if (isNull(column))
        return 0;
    const char* text = raw(column);
    if (PQftype(current(), column) == kBoolOid)
        return text[0] == 't' ? 1 : 0;
    char* end = nullptr;
    const long long whole = std::strtoll(text, &end, 10);
    if (end && *end != '\0')
        return static_cast<std::int64_t>(std::strtod(text, nullptr));
    return whole;
}

double ServerCursor::real(int column) const
{
    if (isNull(column))
        return 0.0;
    // from_chars: several times faster than strtod on the long digits of stored
    // readings, and blind to the program's locale. What it refuses (out of range)
    // strtod reads as before.
    const char* text = raw(column);
    double value = 0.0;
    const auto read = std::from_chars(text, text + PQgetlength(current(), row_, column), value);
    return read.ec == std::errc() ? value : std::strtod(text, nullptr);
}

QString ServerCursor::text(int column) const
{
    if (isNull(column))
        return {};
    return QString::fromUtf8(raw(column), PQgetlength(current(), row_, column));
}

QByteArray ServerCursor::blob(int column) const
{
    if (isNull(column))
        return {};
    // BYTEA in the session's hex form: "\x", then two digits a byte.
    const QByteArray text =
        QByteArray::fromRawData(raw(column), PQgetlength(current(), row_, column));
    return QByteArray::fromHex(text.mid(2));
}

Value ServerCursor::value(int column) const
{
    if (isNull(column))
        return {};
    switch (PQftype(current(), column)) {
    case kByteaOid:
        return blob(column);
    case kBoolOid:
    case kInt2Oid:
    case kInt4Oid:
    case kInt8Oid:
        return integer(column);
    case kFloat4Oid:
    case kFloat8Oid:
    case kNumericOid:
        return real(column);
    default:
        return text(column);
    }
}

} // namespace

QByteArray numberPlaceholders(const char* sql, int& count)
{
    QByteArray out;
    count = 0;
    char quote = 0;
    bool comment = false;
    for (const char* p = sql; *p; ++p) {
        const char c = *p;
        if (comment) {
            comment = c != '\n';
        } else if (quote) {
            quote = (c == quote) ? 0 : quote; // a doubled quote closes and opens again
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '-' && p[1] == '-') {
            comment = true;
        } else if (c == '?') {
            out.append('$').append(QByteArray::number(++count));
            continue;
        }
        out.append(c);
    }
    return out;
}

ConnectParameters connectParameters(const QString& conninfo)
{
    ConnectParameters p;
    const auto add = [&p](const char* keyword, const QByteArray& value) {
        p.keywords.emplace_back(keyword);
        p.values.push_back(value);
    };
    add("connect_timeout", "5");
    add("keepalives_idle", "10");
    add("keepalives_interval", "5");
    add("keepalives_count", "3");
    add("tcp_user_timeout", "15000");
    add("fallback_application_name", "veltrano-server");
    add("dbname", conninfo.toUtf8());
    return p;
}

PGconn* openServerConnection(const QString& conninfo, QString* error)
{
    const ConnectParameters p = connectParameters(conninfo);
    std::vector<const char*> keywords;
    std::vector<const char*> values;
    for (std::size_t i = 0; i < p.keywords.size(); ++i) {
        keywords.push_back(p.keywords[i].constData());
        values.push_back(p.values[i].constData());
    }
    keywords.push_back(nullptr);
    values.push_back(nullptr);
    PGconn* conn = PQconnectdbParams(keywords.data(), values.data(), 1);
    if (!conn) {
        *error = QStringLiteral("out of memory");
        return nullptr;
    }
    if (PQstatus(conn) != CONNECTION_OK) {
        *error = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
        PQfinish(conn);
        return nullptr;
    }
    // Kept across PQreset. Without it libpq prints what the server says outside a
    // query on standard error, such as the end of an idle session at its shutdown.
    PQsetNoticeProcessor(conn, logNotice, nullptr);
    return conn;
}

std::unique_ptr<Connection> connectServer(const QString& conninfo)
{
    QString error;
    PGconn* conn = openServerConnection(conninfo, &error);
    if (!conn)
        throw StoreError(
            QStringLiteral("cannot connect to the database server: %1").arg(error).toStdString());
    auto connection = std::make_unique<ServerConnection>(conn);
    connection->setUpSession();
    return connection;
}

} // namespace store::backend

namespace store {

QString connectionStringProblem(const QString& conninfo)
{
    if (conninfo.trimmed().isEmpty())
        return QStringLiteral("the database connection string is empty");
    char* error = nullptr;
    const QByteArray text = conninfo.toUtf8();
    PQconninfoOption* options = PQconninfoParse(text.constData(), &error);
    if (!options) {
        const QString why =
            error ? QString::fromUtf8(error).trimmed() : QStringLiteral("out of memory");
        PQfreemem(error);
        return QStringLiteral("cannot read the database connection string: %1").arg(why);
    }
    bool password = false;
    for (const PQconninfoOption* o = options; o->keyword; ++o) {
        if (qstrcmp(o->keyword, "password") == 0 && o->val && *o->val)
            password = true;
    }
    PQconninfoFree(options);
    if (password)
        return QStringLiteral(
            "the database connection string holds a password; give it in PGPASSWORD or "
            "~/.pgpass instead");
    return {};
}

} // namespace store

namespace store::backend {

QString describe(const Connection& connection)
{
    return static_cast<const ServerConnection&>(connection).name();
}

} // namespace store::backend
