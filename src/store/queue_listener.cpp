#include "store/queue_listener.h"

#include "store/log.h"
#include "store/postgres_backend.h"
#include "store/schema.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <unistd.h>

namespace store {

namespace {

constexpr int kFirstPauseMs = 1000;
constexpr int kLongestPauseMs = 60000;

} // namespace

SessionThread::SessionThread(Session session) : session_(std::move(session))
{
    if (::pipe2(stopPipe_, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot make the stop pipe of a listening thread");
    thread_ = std::thread([this] { run(); });
}

SessionThread::~SessionThread()
{
    const char stop = 's';
    while (::write(stopPipe_[1], &stop, 1) < 0 && errno == EINTR) {
    }
    thread_.join();
    ::close(stopPipe_[0]);
    ::close(stopPipe_[1]);
}

bool SessionThread::stoppedWithin(int ms) const
{
    pollfd fd{stopPipe_[0], POLLIN, 0};
    return ::poll(&fd, 1, ms) > 0;
}

void SessionThread::run()
{
    int pause = kFirstPauseMs;
    bool again = false;
    while (true) {
        if (session_(*this, again))
            pause = kFirstPauseMs;
        again = true;
        // The stop byte is never read, so once written every later wait ends at once.
        if (stoppedWithin(pause))
            return;
        pause = std::min(pause * 2, kLongestPauseMs);
    }
}

ChannelListener::ChannelListener(QString conninfo, QByteArray channel,
                                 std::function<void(const QStringList&)> announced,
                                 std::function<void()> reconnected)
    : conninfo_(std::move(conninfo)), channel_(std::move(channel)),
      announced_(std::move(announced)), reconnected_(std::move(reconnected)),
      thread_([this](const SessionThread& thread, bool again) { return listenOnce(thread, again); })
{
}

// One connection: LISTEN, then announcements until the connection breaks (false when
// it never listened) or the stop.
bool ChannelListener::listenOnce(const SessionThread& thread, bool again)
{
    QString error;
    PGconn* conn = backend::openServerConnection(conninfo_, &error);
    if (!conn) {
        qCDebug(lcStore).noquote() << "listener on" << channel_ << "cannot connect:" << error;
        return false;
    }
    const QByteArray listen = QByteArray("LISTEN ").append(channel_);
    PGresult* r = PQexec(conn, listen.constData());
    const bool listening = PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
    if (!listening) {
        qCWarning(lcStore).noquote() << "listener on" << channel_ << ":" << PQerrorMessage(conn);
        PQfinish(conn);
        return false;
    }
    // Announcements name "schema.table"; those of other schemas of the database (other
    // servers' tables) are not this listener's.
    QString ownPrefix;
    r = PQexec(conn, "SELECT current_schema()");
    if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1 && !PQgetisnull(r, 0, 0))
        ownPrefix = QString::fromUtf8(PQgetvalue(r, 0, 0)) + u'.';
    PQclear(r);
    if (again)
        reconnected_();
    while (true) {
        pollfd fds[2] = {{PQsocket(conn), POLLIN, 0}, {thread.stopDescriptor(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            break;
        if (fds[1].revents != 0)
            break;
        if (PQconsumeInput(conn) == 0)
            break;
        QStringList payloads;
        while (PGnotify* n = PQnotifies(conn)) {
            const QString payload = QString::fromUtf8(n->extra);
            if (!ownPrefix.isEmpty() && payload.startsWith(ownPrefix))
                payloads << payload.mid(ownPrefix.size());
            else if (!payload.contains(u'.'))
                payloads << payload; // a trigger made before schemas were named
            PQfreemem(n);
        }
        if (!payloads.isEmpty())
            announced_(payloads);
    }
    PQfinish(conn);
    return true;
}

QueueListener::QueueListener(QString conninfo, std::function<void(const QString&)> announced)
    : listener_(
        std::move(conninfo), kQueueChannel,
        [announced](const QStringList& tables) {
            for (const QString& table : tables)
                announced(table);
        },
        [announced] {
            announced(QStringLiteral("terminal_requests"));
            announced(QStringLiteral("terminal_ping_requests"));
        })
{
}

} // namespace store
