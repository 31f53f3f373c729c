#pragma once
// On PostgreSQL, the terminals' queues announce each insert (see kQueueChannel) and
// the live and registration tables each change (kLiveChannel). A listener waits for
// those announcements on a connection and a thread of its own, so that the
// connection that reads and writes never waits, and makes its connection again after
// a pause that grows while the database server is away.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <thread>

namespace store {

// A thread that keeps a connection of its own: `session` runs on it, and runs again
// after a pause that grows from 1 s to 60 s while it cannot connect, until the stop.
class SessionThread {
  public:
    // session(thread, again) returns false when it could not connect, and otherwise
    // once its connection breaks or thread.stoppedWithin() says so. `again` is true for
    // every session but the first: its connection missed what happened meanwhile.
    using Session = std::function<bool(const SessionThread& thread, bool again)>;
    explicit SessionThread(Session session);
    SessionThread(const SessionThread&) = delete;
    SessionThread& operator=(const SessionThread&) = delete;
    // Stops the thread and waits for it.
    ~SessionThread();

    // Waits for the stop or for `ms` to pass (-1: no limit); true when stopped.
    [[nodiscard]] bool stoppedWithin(int ms) const;
    // Readable once the thread is to stop, for a session that waits in poll().
    [[nodiscard]] int stopDescriptor() const { return stopPipe_[0]; }

  private:
    void run();

    Session session_;
    int stopPipe_[2] = {-1, -1};
    std::thread thread_;
};

// The announcements of one PostgreSQL channel.
class ChannelListener {
  public:
    // `announced` runs on the listener's thread with the payloads that arrived
    // together, in order: the names of the tables of the connection's own schema (the
    // announcements of the database's other schemas are left out). `reconnected` runs there when a
    // connection made again listens, since what was announced meanwhile was lost.
    ChannelListener(QString conninfo, QByteArray channel,
                    std::function<void(const QStringList& payloads)> announced,
                    std::function<void()> reconnected);

  private:
    bool listenOnce(const SessionThread& thread, bool again);

    QString conninfo_;
    QByteArray channel_;
    std::function<void(const QStringList&)> announced_;
    std::function<void()> reconnected_;
    SessionThread thread_; // last: it starts with everything above in place
};

class QueueListener {
  public:
    // `announced` runs on the listener's thread with the table's name in lower case
    // ("terminal_requests", "terminal_ping_requests"); after the connection is made
    // again it runs once for each queue, since inserts meanwhile were not announced.
    QueueListener(QString conninfo, std::function<void(const QString& table)> announced);

  private:
    ChannelListener listener_;
};

} // namespace store
