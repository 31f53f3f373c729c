#include "web/read_pool.h"

#include "store/schema.h"

#include <QFileInfo>
#include <sys/stat.h>

namespace web {

namespace {

// The file's identity: a restore puts another file in its place.
ino_t inodeOf(const QString& path)
{
    struct stat s {};
    return ::stat(QFile::encodeName(path).constData(), &s) == 0 ? s.st_ino : 0;
}

} // namespace

store::Database openTerminalConnection(const store::DatabaseAddress& address)
{
    // An empty file is no database either: opening it would make one (the switch to the
    // write-ahead log writes a first page).
    const QFileInfo file(address.location);
    if (address.backend == store::Backend::File && (!file.isFile() || file.size() == 0))
        throw store::StoreError(QStringLiteral("there is no database %1: start veltrano-server "
                                               "once with this data folder to make it")
                                    .arg(address.location)
                                    .toStdString());
    store::Database db = address.backend == store::Backend::File
                             ? store::Database::open(address.location)
                             : store::Database::connect(address.location);
    const QStringList missing = store::missingTables(db);
    if (!missing.isEmpty())
        throw store::StoreError(QStringLiteral("%1 lacks the server's tables (%2): start "
                                               "veltrano-server once with it to make them")
                                    .arg(db.path(), missing.join(QStringLiteral(", ")))
                                    .toStdString());
    return db;
}

struct ReadPool::Slot {
    store::Database db;
    ino_t inode = 0;
};

ReadPool::ReadPool(store::DatabaseAddress address, int size)
    : address_(std::move(address)), size_(std::max(size, 1))
{
    idle_.push_back(open());
    opened_ = 1;
}

ReadPool::~ReadPool() = default;

std::unique_ptr<ReadPool::Slot> ReadPool::open() const
{
    auto slot = std::make_unique<Slot>(Slot{openTerminalConnection(address_), 0});
    if (address_.backend == store::Backend::File)
        slot->inode = inodeOf(address_.location);
    return slot;
}

std::unique_ptr<ReadPool::Slot> ReadPool::take()
{
    std::unique_lock lock(mutex_);
    returned_.wait(lock, [this] { return !idle_.empty() || opened_ < size_; });
    if (!idle_.empty()) {
        std::unique_ptr<Slot> slot = std::move(idle_.back());
        idle_.pop_back();
        return slot;
    }
    ++opened_;
    return nullptr; // the caller opens a new one outside the lock
}

void ReadPool::give(std::unique_ptr<Slot> slot)
{
    {
        std::lock_guard lock(mutex_);
        if (slot)
            idle_.push_back(std::move(slot));
        else
            --opened_;
    }
    returned_.notify_one();
}

void ReadPool::with(const std::function<void(store::Database&)>& work)
{
    std::unique_ptr<Slot> slot = take();
    try {
        if (slot && address_.backend == store::Backend::File
            && inodeOf(address_.location) != slot->inode)
            slot.reset();
        if (!slot)
            slot = open();
        work(slot->db);
    } catch (const store::StoreError&) {
        // A failed statement may leave the connection in any state: a new one next time.
        give(nullptr);
        throw;
    } catch (...) {
        // The caller's own refusals (an unknown unit, say) leave the connection as it was.
        give(std::move(slot));
        throw;
    }
    give(std::move(slot));
}

} // namespace web
