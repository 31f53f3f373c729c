#include "app/instance_lock.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace app {

namespace {

constexpr char kLockFile[] = "veltrano-server.lock";
// Another copy may take over the same stale lock at the same moment; one of the two
// then finds it held.
constexpr int kAttempts = 3;

QString lastError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

struct Probe {
    bool held = false; // by a live copy
    QString problem;   // set when the file is in the way
};

// A copy of this program holds its lock file with flock() for as long as it runs, so
// a lock that can be taken is stale, whatever the file says. Removes a stale one.
Probe probeLock(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ENOENT)
            return {};
        return {false, QStringLiteral("cannot read %1: %2").arg(path, lastError())};
    }
    Probe probe;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        probe.problem = QStringLiteral("%1 is in the way: it is not a lock file").arg(path);
    } else if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            probe.held = true;
        else
            probe.problem = QStringLiteral("cannot lock %1: %2").arg(path, lastError());
    } else if (::unlink(name.constData()) != 0 && errno != ENOENT) {
        probe.problem =
            QStringLiteral("cannot remove the stale lock file %1: %2").arg(path, lastError());
    }
    ::close(fd);
    return probe;
}

} // namespace

InstanceLock lockDataFolder(const QString& dataDir)
{
    const QString path = QDir(dataDir).absoluteFilePath(QLatin1String(kLockFile));
    auto lock = std::make_unique<QLockFile>(path);
    // Never stale by age, however long the server runs; liveness is probed instead.
    lock->setStaleLockTime(0);
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (lock->tryLock(0))
            return {InstanceLock::State::Taken, std::move(lock), {}};
        if (lock->error() != QLockFile::LockFailedError)
            return {InstanceLock::State::Failed, nullptr,
                    QStringLiteral("cannot create %1: %2")
                        .arg(path, lock->error() == QLockFile::PermissionError
                                       ? QStringLiteral("permission denied")
                                       : lastError())};
        const Probe probe = probeLock(path);
        if (!probe.problem.isEmpty())
            return {InstanceLock::State::Failed, nullptr, probe.problem};
        if (probe.held)
            return {InstanceLock::State::AlreadyRunning, nullptr, {}};
    }
    return {InstanceLock::State::Failed, nullptr, QStringLiteral("cannot take %1").arg(path)};
}

} // namespace app
