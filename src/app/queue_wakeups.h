#pragma once
// On PostgreSQL a terminal's request or ping is served as soon as the database server
// announces it, instead of at the engine's next tick (the file database has only the
// ticks). The announcements arrive on the listener's thread and are handed to the
// engine on the thread of the event loop.

#include "schedule/engine.h"
#include "store/queue_listener.h"

#include <QObject>
#include <QString>
#include <memory>

namespace app {

class QueueWakeups {
  public:
    QueueWakeups(const QString& conninfo, schedule::Engine& engine);

  private:
    // Calls posted to it are dropped once it is gone.
    QObject context_;
    store::QueueListener listener_;
};

// Null for the file database (an empty URL).
[[nodiscard]] std::unique_ptr<QueueWakeups> listenToQueues(const QString& databaseUrl,
                                                           schedule::Engine& engine);

} // namespace app
