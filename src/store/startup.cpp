#include "store/startup.h"

#include "store/database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace store {

namespace {

Q_LOGGING_CATEGORY(lcStore, "veltrano.store")

// Work files of one start-up. Each is renamed into place only when whole, so a
// crash leaves at most these behind; the next start removes them first.
constexpr char kBackupPart[] = "vtdb.bak.part";
constexpr char kCompactPart[] = "vtdb.db.compact";
// Files SQLite keeps beside a database.
constexpr const char* kCompanions[] = {"-journal", "-wal", "-shm"};

[[noreturn]] void fail(const QString& what, const QString& path)
{
    throw StoreError(QStringLiteral("%1 %2: %3")
                         .arg(what, path, QString::fromLocal8Bit(std::strerror(errno)))
                         .toStdString());
}

class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    [[nodiscard]] int get() const { return fd_; }
    // Closes now, so that a failed close (a late write error) is seen.
    [[nodiscard]] bool close()
    {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

  private:
    int fd_;
};

void removeFile(const QString& path)
{
    if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT)
        fail(QStringLiteral("cannot remove"), path);
}

void removeWithCompanions(const QString& path)
{
    removeFile(path);
    for (const char* suffix : kCompanions)
        removeFile(path + QLatin1String(suffix));
}

// Clean-up on a failure that is already being reported; what stays, the next start removes.
void removeQuietly(const QString& path)
{
    try {
        removeWithCompanions(path);
    } catch (const StoreError&) {
    }
}

bool hasCompanion(const QString& path, const char* suffix)
{
    return QFileInfo::exists(path + QLatin1String(suffix));
}

void syncFile(const QString& path)
{
    Descriptor fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0 || ::fsync(fd.get()) != 0 || !fd.close())
        fail(QStringLiteral("cannot flush"), path);
}

// A rename is durable only once the folder that holds it is flushed.
void syncFolder(const QString& folder)
{
    Descriptor fd(
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0 || ::fsync(fd.get()) != 0 || !fd.close())
        fail(QStringLiteral("cannot flush"), folder);
}

void copyFlushed(const QString& from, const QString& to)
{
    Descriptor in(::open(QFile::encodeName(from).constData(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (in.get() < 0 || ::fstat(in.get(), &info) != 0)
        fail(QStringLiteral("cannot read"), from);
    Descriptor out(::open(QFile::encodeName(to).constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, info.st_mode & 0777));
    if (out.get() < 0)
        fail(QStringLiteral("cannot create"), to);
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(in.get(), buffer, sizeof buffer);
        if (got == 0)
            break;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            fail(QStringLiteral("cannot read"), from);
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(out.get(), buffer + done, size_t(got - done));
            if (put < 0) {
                if (errno == EINTR)
                    continue;
                fail(QStringLiteral("cannot write"), to);
            }
            done += put;
        }
    }
    if (::fsync(out.get()) != 0 || !out.close())
        fail(QStringLiteral("cannot flush"), to);
}

// Atomic on one file system: the target is at every instant the old or the new file.
void renameOver(const QString& from, const QString& to)
{
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        fail(QStringLiteral("cannot rename ") + from + QStringLiteral(" to"), to);
}

// Merges the write-ahead log into the database file, so that the file alone is the
// whole database. Throws when the database cannot be read or another program holds it.
void mergeLog(const QString& live)
{
    {
        Database db = Database::open(live);
        Statement checkpoint = db.prepare("PRAGMA wal_checkpoint(TRUNCATE)");
        if (checkpoint.step() && checkpoint.integer(0) != 0)
            throw StoreError(
                QStringLiteral("%1 is in use by another program").arg(live).toStdString());
    }
    // The last connection to close removes the log; a log still there belongs to someone else.
    if (hasCompanion(live, "-wal"))
        throw StoreError(QStringLiteral("%1 is in use by another program").arg(live).toStdString());
}

// Writes a compacted copy of source into target with the same key, user_version and journal.
void exportCompacted(const QString& source, const QString& target)
{
    std::int64_t version = 0;
    {
        Database from = Database::open(source);
        version = from.scalar("PRAGMA user_version");
        from.prepare("ATTACH DATABASE ? AS compacted KEY ?")
            .bind(1, target)
            .bind(2, QString::fromLatin1(kDatabasePassword))
            .run();
        from.prepare("SELECT sqlcipher_export('compacted')").run();
        from.exec("DETACH DATABASE compacted");
    }
    {
        // The export leaves a rollback journal and user_version 0: the open puts WAL back.
        Database copy = Database::open(target);
        copy.exec(
            QByteArray("PRAGMA user_version=").append(QByteArray::number(version)).constData());
        const QString check = copy.scalarText("PRAGMA quick_check");
        if (check != QLatin1String("ok"))
            throw StoreError(
                QStringLiteral("the compacted copy fails its check: %1").arg(check).toStdString());
    }
    if (hasCompanion(target, "-wal"))
        throw StoreError(
            QStringLiteral("the compacted copy %1 was left with a log").arg(target).toStdString());
    syncFile(target);
}

} // namespace

bool backupAndCompact(const QString& dataDir, QString* error)
{
    const QDir dir(dataDir);
    const QString live = dir.filePath(QLatin1String(kDatabaseFile));
    const QString backup = dir.filePath(QLatin1String(kBackupFile));
    const QString backupPart = dir.filePath(QLatin1String(kBackupPart));
    const QString compactPart = dir.filePath(QLatin1String(kCompactPart));
    if (error)
        error->clear();
    const auto refuse = [&](const StoreError& e) {
        const QString why = QString::fromStdString(e.what());
        qCWarning(lcStore).noquote() << "start-up compaction skipped:" << why;
        if (error)
            *error = why;
        return false;
    };

    try {
        removeWithCompanions(backupPart);
        removeWithCompanions(compactPart);
        if (!QFileInfo::exists(live)) {
            if (!QFileInfo::exists(backup))
                return true;
            // The database went missing but the previous run's copy is here. Starting
            // from an empty database would let the next start overwrite that copy.
            copyFlushed(backup, compactPart);
            renameOver(compactPart, live);
            syncFolder(dir.absolutePath());
            qCWarning(lcStore).noquote() << live << "was missing; restored from" << backup;
        }

        mergeLog(live);

        // The backup: the previous run's database byte for byte.
        copyFlushed(live, backupPart);
        // Files of an older backup must not be read as part of the new one.
        for (const char* suffix : kCompanions)
            removeFile(backup + QLatin1String(suffix));
        renameOver(backupPart, backup);
        syncFolder(dir.absolutePath());
    } catch (const StoreError& e) {
        removeQuietly(backupPart);
        return refuse(e);
    }

    try {
        exportCompacted(backup, compactPart);
        if (hasCompanion(live, "-wal"))
            throw StoreError(
                QStringLiteral("%1 is in use by another program").arg(live).toStdString());
        renameOver(compactPart, live);
        syncFolder(dir.absolutePath());
    } catch (const StoreError& e) {
        removeQuietly(compactPart);
        return refuse(e);
    }
    return true;
}

} // namespace store
