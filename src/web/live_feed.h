#pragma once
// The pages' live updates: a version number that grows with every change the
// database watch or the liveness check reports, and waits for the next one. Each
// server-sent events connection waits here on its own thread.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

namespace web {

class LiveFeed {
  public:
    void changed();
    // The version after `seen` once there is one; nullopt after `timeout` (time for a
    // keep-alive line) or once the feed is closed (closed() tells which).
    [[nodiscard]] std::optional<std::uint64_t> waitBeyond(std::uint64_t seen,
                                                          std::chrono::milliseconds timeout);
    [[nodiscard]] std::uint64_t version();
    // Wakes every waiting connection for good: the program is ending.
    void close();
    [[nodiscard]] bool closed();

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::uint64_t version_ = 0;
    bool closed_ = false;
};

} // namespace web
