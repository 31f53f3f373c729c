#include "app/queue_wakeups.h"

#include <QMetaObject>

namespace app {

QueueWakeups::QueueWakeups(const QString& conninfo, schedule::Engine& engine)
    : listener_(conninfo, [this, &engine](const QString& table) {
          const bool pings = table == QLatin1String("terminal_ping_requests");
          QMetaObject::invokeMethod(
              &context_,
              [&engine, pings] {
                  if (pings)
                      engine.pingsQueued();
                  else
                      engine.requestsQueued();
              },
              Qt::QueuedConnection);
      })
{
}

std::unique_ptr<QueueWakeups> listenToQueues(const QString& databaseUrl, schedule::Engine& engine)
{
    if (databaseUrl.isEmpty())
        return nullptr;
    return std::make_unique<QueueWakeups>(databaseUrl, engine);
}

} // namespace app
