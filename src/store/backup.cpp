#include "store/backup.h"

#include "store/database.h"
#include "store/log.h"
#include "store/schema.h"

#include <sqlcipher/sqlite3.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <optional>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace store {

namespace {

// Work files of one start-up. Each is renamed into place only when whole, so a
// crash leaves at most these behind; the next start removes them first.
constexpr char kBackupPart[] = "vtdb.bak.part";
constexpr char kRestorePart[] = "vtdb.db.part";
// Files SQLite keeps beside a database.
constexpr const char* kCompanions[] = {"-journal", "-wal", "-shm"};
// Lines of a failed check that are worth reading.
constexpr int kProblemsShown = 3;

using Verdict = StartupFiles::Verdict;

// Start-up must not go on with the files as they are; both stay untouched.
struct Refusal {
    Verdict verdict;
    QString why;
};

struct Folder {
    explicit Folder(const QString& dataDir) : dir(dataDir) {}
    [[nodiscard]] QString file(const char* name) const { return dir.filePath(QLatin1String(name)); }
    QDir dir;
    QString live = file(kDatabaseFile);
    QString backup = file(kBackupFile);
    QString backupPart = file(kBackupPart);
    QString restorePart = file(kRestorePart);
};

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

// Copies and has the disk start writing the copy; syncFile() waits until it is there.
void copyFile(const QString& from, const QString& to)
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
    // Only a hint to start now; a write error shows at the fsync.
    ::sync_file_range(out.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
    if (!out.close())
        fail(QStringLiteral("cannot write"), to);
}

// Atomic on one file system: the target is at every instant the old or the new file.
void renameOver(const QString& from, const QString& to)
{
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        fail(QStringLiteral("cannot rename ") + from + QStringLiteral(" to"), to);
}

void requireWritable(const QString& path)
{
    // As this process may write, not as its real user.
    if (::faccessat(AT_FDCWD, QFile::encodeName(path).constData(), W_OK, AT_EACCESS) != 0)
        throw Refusal{Verdict::NotWritable,
                      QStringLiteral("%1 is not writable: %2")
                          .arg(path, QString::fromLocal8Bit(std::strerror(errno)))};
}

[[noreturn]] void refuseDamaged(const QString& path, const QString& problems)
{
    throw Refusal{Verdict::Damaged, QStringLiteral("%1 fails its check: %2").arg(path, problems)};
}

// The keyed open reads the schema: where that fails the file is damaged.
Database openToCheck(const QString& path, Sharing sharing)
{
    try {
        return Database::open(path, kDatabasePassword, sharing);
    } catch (const CorruptError& e) {
        refuseDamaged(path, QString::fromUtf8(e.what()));
    }
}

// A whole database reads through and has every table of the schema.
void requireWhole(Database& db)
{
    QStringList problems;
    try {
        Statement check = db.prepare("PRAGMA quick_check");
        while (problems.size() < kProblemsShown && check.step())
            problems << check.text(0);
        if (problems == QStringList{QStringLiteral("ok")})
            problems.clear();
        const QStringList missing = missingTables(db);
        if (!missing.isEmpty())
            problems
                << QStringLiteral("missing tables: %1").arg(missing.join(QStringLiteral(", ")));
    } catch (const StoreError& e) {
        problems << QString::fromUtf8(e.what());
    }
    if (!problems.isEmpty())
        refuseDamaged(db.path(), problems.join(QStringLiteral("; ")));
}

// The database went missing but the previous run's copy is here. Starting from an
// empty database would let the next start overwrite that copy.
void restore(const Folder& f)
{
    try {
        // Files of the database that is gone would be read as part of the restored one.
        for (const char* suffix : kCompanions)
            removeFile(f.live + QLatin1String(suffix));
        copyFile(f.backup, f.restorePart);
        syncFile(f.restorePart);
        renameOver(f.restorePart, f.live);
        syncFolder(f.dir.absolutePath());
    } catch (const StoreError&) {
        removeQuietly(f.restorePart);
        throw;
    }
    qCWarning(lcStore).noquote() << f.live << "was missing; restored from" << f.backup;
}

// Renames the new backup into place once it is on the disk.
void installBackup(const Folder& f)
{
    syncFile(f.backupPart);
    // Files of an older backup must not be read as part of the new one.
    for (const char* suffix : kCompanions)
        removeFile(f.backup + QLatin1String(suffix));
    renameOver(f.backupPart, f.backup);
    syncFolder(f.dir.absolutePath());
}

// A page-by-page copy of what the source's open read transaction sees: consistent
// while other connections write. Same key, so each page is decrypted and encrypted again.
void writeSnapshot(Database& source, const QString& target)
{
    Database copy = Database::open(target, kDatabasePassword, Sharing::Exclusive);
    // A work file: it is renamed into place only when whole.
    copy.exec("PRAGMA journal_mode=OFF");
    sqlite3_backup* backup = sqlite3_backup_init(copy.handle(), "main", source.handle(), "main");
    const int stepped = backup ? sqlite3_backup_step(backup, -1) : SQLITE_ERROR;
    const int finished = sqlite3_backup_finish(backup);
    if (stepped != SQLITE_DONE || finished != SQLITE_OK)
        throw StoreError(
            QStringLiteral("cannot copy %1 to %2: %3")
                .arg(source.path(), target, QString::fromUtf8(sqlite3_errmsg(copy.handle())))
                .toStdString());
}

void compactIfWorthIt(Database& db)
{
    const std::int64_t free = db.scalar("PRAGMA freelist_count");
    const std::int64_t pages = db.scalar("PRAGMA page_count");
    if (static_cast<double>(free) <= kCompactionFreeShare * static_cast<double>(pages))
        return;
    db.exec("VACUUM");
    db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    qCInfo(lcStore).noquote() << db.path() << "compacted;" << free << "of" << pages
                              << "pages were free";
}

// The backup or the compaction failed: the database is the previous one, unchanged.
StartupFiles failed(const Folder& f, const char* what, const StoreError& e)
{
    removeQuietly(f.backupPart);
    const QString why =
        QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromUtf8(e.what()));
    qCWarning(lcStore).noquote() << why;
    return {Verdict::Ready, false, why};
}

// A terminal has the file open: its snapshot is the backup; compacting would need it alone.
StartupFiles backUpBesideOthers(const Folder& f)
{
    Database db = openToCheck(f.live, Sharing::Shared);
    // One read transaction: the check and the copy see the same state of the file.
    db.exec("BEGIN");
    requireWhole(db);
    try {
        writeSnapshot(db, f.backupPart);
        db.exec("COMMIT");
        installBackup(f);
    } catch (const StoreError& e) {
        return failed(f, "start-up backup failed", e);
    }
    qCInfo(lcStore).noquote() << f.live << "is in use by another program: not compacted";
    return {};
}

StartupFiles backUp(const Folder& f)
{
    std::optional<Database> alone;
    try {
        alone.emplace(openToCheck(f.live, Sharing::Exclusive));
    } catch (const InUseError&) {
        return backUpBesideOthers(f);
    }
    // With the log merged the file alone is the whole database, and while this
    // connection is open no one else can change it. The copy comes first so that the
    // disk writes it while the check reads; it becomes the backup only after the check.
    std::optional<StoreError> copyError;
    try {
        alone->exec("PRAGMA wal_checkpoint(TRUNCATE)");
        copyFile(f.live, f.backupPart);
    } catch (const StoreError& e) {
        copyError = e;
    }
    try {
        requireWhole(*alone);
    } catch (const Refusal&) {
        removeQuietly(f.backupPart);
        throw;
    }
    if (copyError)
        return failed(f, "start-up backup failed", *copyError);
    try {
        installBackup(f);
    } catch (const StoreError& e) {
        return failed(f, "start-up backup failed", e);
    }
    try {
        compactIfWorthIt(*alone);
    } catch (const StoreError& e) {
        return failed(f, "start-up compaction failed", e);
    }
    return {};
}

} // namespace

StartupFiles backupAndCompact(const QString& dataDir)
{
    const Folder f(dataDir);
    try {
        requireWritable(f.dir.absolutePath());
        removeWithCompanions(f.backupPart);
        removeWithCompanions(f.restorePart);
        if (!QFileInfo::exists(f.live)) {
            if (!QFileInfo::exists(f.backup))
                return {};
            restore(f);
        }
        // What a full disk or a failed copy leaves; opened, it would pass for a new database.
        if (QFileInfo(f.live).size() == 0)
            throw Refusal{Verdict::Damaged, QStringLiteral("%1 is empty").arg(f.live)};
        requireWritable(f.live);
        for (const char* suffix : kCompanions) {
            if (QFileInfo::exists(f.live + QLatin1String(suffix)))
                requireWritable(f.live + QLatin1String(suffix));
        }
        return backUp(f);
    } catch (const Refusal& r) {
        qCWarning(lcStore).noquote() << "start-up refused:" << r.why;
        return {r.verdict, true, r.why};
    } catch (const StoreError& e) {
        const QString why = QString::fromUtf8(e.what());
        qCWarning(lcStore).noquote() << "start-up refused:" << why;
        return {Verdict::Unusable, true, why};
    }
}

} // namespace store
