/*
 * Brings the server up in order: the data folder is created, its lock taken, the window's controls
 * shown, the database backed up and compacted (file) or connected and locked (URL), its schema
 * created and live tables emptied, and the Server built from it and the caller's parts. A failure
 * is told through the face and ends as Failed, except the two second-copy cases, which end
 * silently as AlreadyRunning. listUnits then decides whether connecting is allowed, the flag
 * autoConnect later reads.
 */
#include "app/startup.h"

#include "app/instance_lock.h"
#include "app/preferences.h"
#include "face/texts.h"
#include "link/models.h"
#include "schedule/unit_rows.h"
#include "store/backup.h"
#include "store/schema.h"
#include "store/systems.h"

#include <QDir>
#include <QFileInfo>
#include <optional>

namespace app {

namespace {

// The counts of sensor rows and mains rows a registered unit is expected to have.
struct InputRows {
    int sensors;
    int mains;
};

// The input rows a registered unit of this model must have; none are required of a
// model of neither family.
std::optional<InputRows> requiredRows(const QString& model)
{
    // Family 1 is tested first, so a model both tests accept expects 20 sensor rows and 4 mains
    // rows.
    if (link::isFamily1(model))
        return InputRows{20, 4};
    if (link::isFamily2(model))
        return InputRows{8, 2};
    return std::nullopt;
}

void showUnusable(face::Messages& messages, const QString& cause)
{
    // The fixed text and the cause are joined by CRLF, so the cause stands on its own line.
    messages.message(face::kAppTitle, kDatabaseUnusable + QStringLiteral("\r\n") + cause,
                     face::Icon::Critical);
}

// Start-up refuses the files as they are; both were left untouched.
void showRefusal(face::Messages& messages, const QDir& dir, const store::StartupFiles& files)
{
    using Verdict = store::StartupFiles::Verdict;
    if (files.verdict == Verdict::Unusable) {
        showUnusable(messages, files.detail);
        return;
    }
    QStringList lines;
    if (files.verdict == Verdict::NotWritable) {
        lines << kDatabaseNotWritable;
    } else {
        // The backup is looked for on disk at this moment, so the message says whether one exists
        // and, if so, where it is.
        const QString backup = dir.absoluteFilePath(QLatin1String(store::kBackupFile));
        const bool kept = QFileInfo::exists(backup);
        lines << kDatabaseDamaged << (kept ? kBackupKept : kNoBackup)
              << kDatabaseLabel + dir.absoluteFilePath(QLatin1String(store::kDatabaseFile));
        if (kept)
            lines << kBackupLabel + backup;
    }
    // The detail ends the message in both cases, after the fixed lines.
    lines << files.detail;
    messages.message(face::kAppTitle, lines.join(QStringLiteral("\r\n")), face::Icon::Critical);
}

// Marks the units in use off line, lists them, and checks their input rows.
// Returns whether each has the rows of its model.
bool listUnits(store::Database& db, face::UnitBoard& board)
{
    store::setAllUsedOffline(db);
    const std::vector<store::RegisteredUnit> units = store::unitsInUse(db);
    bool sound = true;
    for (const store::RegisteredUnit& unit : units) {
        // A model of neither family never counts against the result; with no units at all the
        // result stays true.
        if (const auto rows = requiredRows(unit.model)) {
            if (store::sensorRowCount(db, unit.serialNumber) != rows->sensors
                || store::mainsRowCount(db, unit.serialNumber) != rows->mains)
                sound = false;
        }
    }
    // The table is shown even when a unit's rows are wrong.
    board.show(schedule::unitRows(units));
    return sound;
}

} // namespace

QString baseCaption()
{
    return face::kAppTitle + u' '
           + schedule::versionCaption(kVersionMajor, kVersionMinor, kVersionRevision);
}

Server::Server(std::unique_ptr<QLockFile> lock, store::Database db, const QString& dataDir,
               const Parts& parts)
    : lock_(std::move(lock)), db_(std::move(db)),
      journal_(QDir(dataDir).filePath(QLatin1String(store::kRequestJournalFile))),
      board_(parts.face), problems_(parts.face),
      poller_(db_, board_, parts.face, problems_, parts.lines, parts.clock, journal_),
      engine_({db_, parts.face, board_, problems_, parts.timers, poller_, parts.clock},
              baseCaption()),
      detection_({db_, engine_, parts.face, parts.face, board_, parts.lines}),
      settings_({db_, engine_, parts.face, parts.lines, parts.clock})
{
}

Server::~Server() = default;

Startup startServer(const QString& dataDir, const Server::Parts& parts, const StartupHooks& hooks,
                    const QString& databaseUrl)
{
    face::Face& face = parts.face;
    const QDir dir(dataDir);
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(dir.absolutePath())) {
        showUnusable(face, QStringLiteral("cannot create the data folder %1").arg(dataDir));
        // An empty Startup means Failed with no server.
        return {};
    }

    // The lock comes before any database step, so a second copy returns before it backs up,
    // compacts or opens anything.
    InstanceLock lock = lockDataFolder(dataDir);
    if (lock.state == InstanceLock::State::AlreadyRunning)
        return {StartupStatus::AlreadyRunning, nullptr};
    if (lock.state == InstanceLock::State::Failed) {
        face.message(face::kAppTitle, kLockUnusable + QStringLiteral("\r\n") + lock.problem,
                     face::Icon::Critical);
        return {};
    }

    // Each hook is optional; an empty one is skipped.
    if (hooks.showAutoConnect)
        hooks.showAutoConnect(readAutoConnect());
    face::Controls controls;
    controls.caption = baseCaption();
    face.showControls(controls);
    // The unit table starts empty until listUnits fills it.
    face.showUnits({});
    if (hooks.showWindow)
        hooks.showWindow();

    std::unique_ptr<Server> server;
    bool sound = false;
    try {
        std::optional<store::Database> db;
        if (databaseUrl.isEmpty()) {
            // A failed backup or compaction leaves the previous database in place and is
            // not shown.
            const store::StartupFiles files = store::backupAndCompact(dataDir);
            if (files.verdict != store::StartupFiles::Verdict::Ready) {
                showRefusal(face, dir, files);
                return {};
            }
            db = store::Database::open(dir.filePath(QLatin1String(store::kDatabaseFile)));
            db->setCheckpoints(files.compactionOK);
        } else {
            // The database server keeps its own backups; one server per database.
            db = store::Database::connect(databaseUrl);
            // Losing the database's server lock ends like a second copy on the folder:
            // AlreadyRunning, with no message.
            if (!db->takeServerLock())
                return {StartupStatus::AlreadyRunning, nullptr};
        }
        store::createSchema(*db);
        store::emptyLiveTables(*db);
        // The lock moves into the Server, so it is held for as long as the server lives.
        server = std::make_unique<Server>(std::move(lock.lock), std::move(*db), dataDir, parts);
        if (!databaseUrl.isEmpty())
            server->poller().setLineConnections(
                [databaseUrl] { return store::Database::connect(databaseUrl); });
        sound = listUnits(server->database(), server->board());
    } catch (const store::StoreError& e) {
        showUnusable(face, QString::fromUtf8(e.what()));
        return {};
    }

    if (!sound) {
        // The message continues with the caption of the search button and ">>".
        face.message(face::kAppTitle, kDatabaseProblem + face::text::kDetect + QStringLiteral(">>"),
                     face::Icon::Critical);
    }
    // Zero units with sound rows still keeps connecting off, since the board is empty.
    server->setConnectAllowed(server->board().size() > 0 && sound);
    face.setStatus(QString());
    server->engine().showOffline(server->connectAllowed());
    return {StartupStatus::Running, std::move(server)};
}

bool autoConnect(Server& server)
{
    // The stored option is read again here, so a change made since start-up counts.
    if (!readAutoConnect() || !server.connectAllowed())
        return false;
    server.engine().connect();
    return true;
}

} // namespace app
