#pragma once
// The browser terminal's connections to the database: a few of its own, handed to
// one request at a time. They read beside the server (the file's write-ahead log,
// or a PostgreSQL session each) and write nothing but the terminals' two queues.
// A connection that broke, or a file that was replaced under it (a restore from the
// backup), is made again for the next request.

#include "store/change_watch.h"
#include "store/database.h"

#include <QString>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace web {

class ReadPool {
  public:
    // Opens one connection at once, so that a wrong key, a missing schema or an
    // unreachable server is known before the program listens (StoreError).
    ReadPool(store::DatabaseAddress address, int size);
    ReadPool(const ReadPool&) = delete;
    ReadPool& operator=(const ReadPool&) = delete;
    ~ReadPool();

    // Runs `work` with a connection of its own; waits while all are in use. A
    // StoreError from `work` passes on, and the connection is made again next time;
    // any other exception passes on and the connection is kept.
    void with(const std::function<void(store::Database&)>& work);

    [[nodiscard]] const store::DatabaseAddress& address() const { return address_; }

  private:
    struct Slot;
    std::unique_ptr<Slot> take();
    void give(std::unique_ptr<Slot> slot);
    [[nodiscard]] std::unique_ptr<Slot> open() const;

    store::DatabaseAddress address_;
    int size_;
    int opened_ = 0;
    std::mutex mutex_;
    std::condition_variable returned_;
    std::vector<std::unique_ptr<Slot>> idle_;
};

// Opens the database a terminal reads: the file must exist and hold the server's
// tables (this program never creates either). Throws StoreError with a message for
// a person.
[[nodiscard]] store::Database openTerminalConnection(const store::DatabaseAddress& address);

} // namespace web
