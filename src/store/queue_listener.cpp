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

QueueListener::QueueListener(QString conninfo, std::function<void(const QString&)> announced)
    : conninfo_(std::move(conninfo)), announced_(std::move(announced))
{
    if (::pipe2(stopPipe_, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot make the queue listener's stop pipe");
    thread_ = std::thread([this] { run(); });
}

QueueListener::~QueueListener()
{
    const char stop = 's';
    while (::write(stopPipe_[1], &stop, 1) < 0 && errno == EINTR) {
    }
    thread_.join();
    ::close(stopPipe_[0]);
    ::close(stopPipe_[1]);
}

bool QueueListener::stoppedWithin(int ms)
{
    pollfd fd{stopPipe_[0], POLLIN, 0};
    return ::poll(&fd, 1, ms) > 0;
}

void QueueListener::run()
{
    int pause = kFirstPauseMs;
    bool again = false;
    while (true) {
        if (listenOnce(again)) {
            pause = kFirstPauseMs;
            again = true;
        }
        if (stoppedWithin(pause))
            return;
        pause = std::min(pause * 2, kLongestPauseMs);
    }
}

// One connection: LISTEN, then announcements until the connection breaks (false when
// it never listened) or the stop (which ends the thread from run()'s next wait).
bool QueueListener::listenOnce(bool again)
{
    QString error;
    PGconn* conn = backend::openServerConnection(conninfo_, &error);
    if (!conn) {
        qCDebug(lcStore).noquote() << "queue listener cannot connect:" << error;
        return false;
    }
    const QByteArray listen = QByteArray("LISTEN ").append(kQueueChannel);
    PGresult* r = PQexec(conn, listen.constData());
    const bool listening = PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
    if (!listening) {
        qCWarning(lcStore).noquote() << "queue listener:" << PQerrorMessage(conn);
        PQfinish(conn);
        return false;
    }
    if (again) {
        announced_(QStringLiteral("terminal_requests"));
        announced_(QStringLiteral("terminal_ping_requests"));
    }
    while (true) {
        pollfd fds[2] = {{PQsocket(conn), POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            break;
        if (fds[1].revents != 0)
            break;
        if (PQconsumeInput(conn) == 0)
            break;
        while (PGnotify* n = PQnotifies(conn)) {
            announced_(QString::fromUtf8(n->extra));
            PQfreemem(n);
        }
    }
    PQfinish(conn);
    return true;
}

} // namespace store
