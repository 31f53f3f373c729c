#pragma once
// On PostgreSQL, the terminals' queues announce each insert (see kQueueChannel). The
// listener waits for those announcements on a connection and a thread of its own,
// so that the server's connection never waits, and makes its connection again after
// a pause that grows while the database server is away.

#include <QString>
#include <functional>
#include <thread>

namespace store {

class QueueListener {
  public:
    // `announced` runs on the listener's thread with the table's name in lower case
    // ("terminal_requests", "terminal_ping_requests"); after the connection is made
    // again it runs once for each queue, since inserts meanwhile were not announced.
    QueueListener(QString conninfo, std::function<void(const QString& table)> announced);
    QueueListener(const QueueListener&) = delete;
    QueueListener& operator=(const QueueListener&) = delete;
    // Stops the thread and waits for it.
    ~QueueListener();

  private:
    void run();
    // Waits for the stop or for `ms` to pass; true when stopped.
    bool stoppedWithin(int ms);
    bool listenOnce(bool again);

    QString conninfo_;
    std::function<void(const QString&)> announced_;
    int stopPipe_[2] = {-1, -1};
    std::thread thread_;
};

} // namespace store
