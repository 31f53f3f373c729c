#pragma once
// Whether a server serves the database right now, found out the way every terminal
// can: queue a ping and see whether it is answered within a few seconds. A server
// answers pings while it is on line.

#include "web/read_pool.h"

#include <QDateTime>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace web {

struct ServerLiveness {
    std::optional<bool> alive;               // nullopt: no answer and no time-out yet
    std::optional<std::int64_t> downSinceMs; // when it stopped answering (UTC ms)
};

class Liveness {
  public:
    // `changed` runs on the checker's thread whenever `alive` changes.
    Liveness(ReadPool& pool, std::function<void()> changed);
    Liveness(const Liveness&) = delete;
    Liveness& operator=(const Liveness&) = delete;
    ~Liveness();

    [[nodiscard]] ServerLiveness state();

    static constexpr int kAnswerWithinMs = 5000;

  private:
    void run();
    void update(bool alive, std::int64_t pingQueuedMs);
    // Waits `ms` unless stopped; true when stopped.
    bool pause(int ms);

    ReadPool& pool_;
    std::function<void()> changed_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    ServerLiveness state_;
    std::thread thread_;
};

} // namespace web
