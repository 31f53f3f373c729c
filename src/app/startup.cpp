#include "app/startup.h"

#include "app/settings_store.h"
#include "face/texts.h"
#include "link/models.h"
#include "schedule/unit_rows.h"
#include "store/schema.h"
#include "store/startup.h"
#include "store/systems.h"

#include <QDir>
#include <optional>

namespace app {

namespace {

constexpr char kLockFile[] = "veltrano-server.lock";

struct InputRows {
    int sensors;
    int mains;
};

// The input rows a registered unit of this model must have; none are required of a
// model of neither family.
std::optional<InputRows> requiredRows(const QString& model)
{
    if (link::isFamily1(model))
        return InputRows{20, 4};
    if (link::isFamily2(model))
        return InputRows{8, 2};
    return std::nullopt;
}

void showUnusable(face::Messages& messages, const QString& cause)
{
    messages.message(face::kAppTitle, kDatabaseUnusable + QStringLiteral("\r\n") + cause,
                     face::Icon::Critical);
}

// Marks the units in use off line, lists them, and checks their input rows.
// Returns whether each has the rows of its model.
bool listUnits(store::Database& db, face::UnitBoard& board)
{
    store::setAllUsedOffline(db);
    const std::vector<store::SystemInfo> units = store::usedSystems(db);
    bool sound = true;
    for (const store::SystemInfo& unit : units) {
        if (const auto rows = requiredRows(unit.SyI_Model)) {
            if (store::sensorRowCount(db, unit.SyI_Serialnumber) != rows->sensors
                || store::mainsRowCount(db, unit.SyI_Serialnumber) != rows->mains)
                sound = false;
        }
    }
    board.show(schedule::unitRows(units));
    return sound;
}

} // namespace

QString baseCaption()
{
    return face::kAppTitle + u' '
           + schedule::versionCaption(kVersionMajor, kVersionMinor, kVersionRevision);
}

Server::Server(std::unique_ptr<QLockFile> lock, store::Database db, const Parts& parts,
               bool compactionOK)
    : lock_(std::move(lock)), db_(std::move(db)), board_(parts.face), problems_(parts.face),
      poller_(db_, board_, parts.face, problems_, parts.lines, parts.clock),
      engine_({db_, parts.face, board_, problems_, parts.timers, poller_, parts.clock},
              baseCaption()),
      detection_({db_, engine_, parts.face, parts.face, board_, parts.lines})
{
    engine_.setCompactionOK(compactionOK);
}

Server::~Server() = default;

Startup startServer(const QString& dataDir, const Server::Parts& parts, const StartupHooks& hooks)
{
    face::Face& face = parts.face;
    const QDir dir(dataDir);
    if (!QDir().mkpath(dir.absolutePath())) {
        showUnusable(face, QStringLiteral("cannot create the data folder %1").arg(dataDir));
        return {};
    }

    // One running copy per data folder. A lock is never taken for stale while its
    // process lives, however long the server runs.
    auto lock = std::make_unique<QLockFile>(dir.filePath(QLatin1String(kLockFile)));
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) {
        if (lock->error() == QLockFile::LockFailedError)
            return {StartupStatus::AlreadyRunning, nullptr};
        showUnusable(face, QStringLiteral("cannot create the lock file in %1").arg(dataDir));
        return {};
    }

    if (hooks.showAutoConnect)
        hooks.showAutoConnect(readAutoConnect());
    face::Controls controls;
    controls.caption = baseCaption();
    face.showControls(controls);
    face.showUnits({});
    if (hooks.showWindow)
        hooks.showWindow();

    // A failed compaction leaves the previous database in place and is not shown.
    const bool compactionOK = store::backupAndCompact(dataDir);

    std::unique_ptr<Server> server;
    bool sound = false;
    try {
        store::Database db =
            store::Database::open(dir.filePath(QLatin1String(store::kDatabaseFile)));
        store::createSchema(db);
        store::emptyLiveTables(db);
        server = std::make_unique<Server>(std::move(lock), std::move(db), parts, compactionOK);
        sound = listUnits(server->database(), server->board());
    } catch (const store::StoreError& e) {
        showUnusable(face, QString::fromUtf8(e.what()));
        return {};
    }

    if (!sound) {
        face.message(face::kAppTitle, kDatabaseProblem + face::text::kDetect + QStringLiteral(">>"),
                     face::Icon::Critical);
    }
    server->setConnectAllowed(server->board().size() > 0 && sound);
    face.setStatus(QString());
    server->engine().showOffline(server->connectAllowed());
    return {StartupStatus::Running, std::move(server)};
}

bool autoConnect(Server& server)
{
    if (!readAutoConnect() || !server.connectAllowed())
        return false;
    server.engine().cmd_Connect_Click();
    return true;
}

} // namespace app
