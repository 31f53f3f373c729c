#pragma once
// Tells a terminal that the server wrote something, without the terminal reading the
// tables again and again: on the file, the database's data version seen from a
// connection of the watch's own (it changes with every commit of another
// connection); on PostgreSQL, the announcements that triggers on the live tables
// and on the registration tables make on kLiveChannel. The watch runs on a thread of
// its own and makes its connection again after a pause when it breaks.

#include "store/database.h"

#include <QString>
#include <functional>
#include <memory>

namespace store {

// Where the watched database is: the file's path, or a PostgreSQL connection string.
struct DatabaseAddress {
    Backend backend = Backend::File;
    QString location;
};

class ChangeWatch {
  public:
    // `changed` runs on the watch's thread, at most every `intervalMs` on the file
    // and at once on PostgreSQL, after each commit of another connection; once also
    // after a lost connection was made again.
    ChangeWatch(DatabaseAddress address, std::function<void()> changed, int intervalMs = 250);
    ChangeWatch(const ChangeWatch&) = delete;
    ChangeWatch& operator=(const ChangeWatch&) = delete;
    // Stops the thread and waits for it.
    ~ChangeWatch();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace store
