#include "store/change_watch.h"

#include "store/log.h"
#include "store/queue_listener.h"
#include "store/schema.h"

#include <QFile>
#include <optional>
#include <sys/stat.h>

namespace store {

namespace {

// The file's identity: a restore from the backup at the server's start puts another
// file in its place, which a connection to the old one would never see change.
std::optional<ino_t> fileIdentity(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return info.st_ino;
}

} // namespace

struct ChangeWatch::State {
    State(DatabaseAddress where, std::function<void()> onChange, int interval)
        : address(std::move(where)), changed(std::move(onChange)), intervalMs(interval)
    {
    }

    DatabaseAddress address;
    std::function<void()> changed;
    int intervalMs;
    // Last: each starts a thread that uses what is above.
    std::optional<ChannelListener> listener; // PostgreSQL
    std::optional<SessionThread> thread;     // the file

    bool watchFile(const SessionThread& thread, bool again);
};

// One connection to the file: its data version read every interval until the stop,
// a read that fails or another file in its place (true), or no file to read (false).
bool ChangeWatch::State::watchFile(const SessionThread& watcher, bool again)
{
    // Opening would create a missing file; the watch waits for the server to make it.
    const std::optional<ino_t> identity = fileIdentity(address.location);
    if (!identity)
        return false;
    std::optional<Database> db;
    std::int64_t version = 0;
    try {
        // On a file the server keeps, the open changes nothing: it is in WAL already.
        db.emplace(Database::open(address.location));
        version = db->scalar("PRAGMA data_version");
    } catch (const StoreError& e) {
        qCDebug(lcStore).noquote()
            << "change watch cannot read" << address.location << ":" << e.what();
        return false;
    }
    if (again)
        changed();
    while (!watcher.stoppedWithin(intervalMs)) {
        if (fileIdentity(address.location) != identity)
            return true;
        try {
            const std::int64_t now = db->scalar("PRAGMA data_version");
            if (now != version) {
                version = now;
                changed();
            }
        } catch (const StoreError& e) {
            qCDebug(lcStore).noquote()
                << "change watch lost" << address.location << ":" << e.what();
            return true;
        }
    }
    return true;
}

ChangeWatch::ChangeWatch(DatabaseAddress address, std::function<void()> changed, int intervalMs)
    : state_(std::make_unique<State>(std::move(address), std::move(changed), intervalMs))
{
    State* state = state_.get();
    if (state->address.backend == Backend::Postgres)
        state->listener.emplace(
            state->address.location, kLiveChannel,
            [state](const QStringList& /*tables*/) { state->changed(); },
            [state] { state->changed(); });
    else
        state->thread.emplace([state](const SessionThread& thread, bool again) {
            return state->watchFile(thread, again);
        });
}

ChangeWatch::~ChangeWatch() = default;

} // namespace store
