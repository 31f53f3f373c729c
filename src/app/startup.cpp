#include "app/startup.h"

#include "app/instance_lock.h"
#include "app/settings_store.h"
#include "link/fields.h"
#include "store/backup.h"
#include "store/schema.h"
#include "store/systems.h"

#include <QDir>
#include <QFileInfo>
#include <optional>

namespace app {

namespace {

constexpr int kOnlineColumn = 8;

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

void showUnusable(schedule::Face& face, const QString& cause)
{
    face.message(schedule::kAppTitle, kDatabaseUnusable + QStringLiteral("\r\n") + cause,
                 schedule::Icon::Critical);
}

// Start-up refuses the files as they are; both were left untouched.
void showRefusal(schedule::Face& face, const QDir& dir, const store::StartupFiles& files)
{
    using Verdict = store::StartupFiles::Verdict;
    if (files.verdict == Verdict::Unusable) {
        showUnusable(face, files.detail);
        return;
    }
    QStringList lines;
    if (files.verdict == Verdict::NotWritable) {
        lines << kDatabaseNotWritable;
    } else {
        const QString backup = dir.absoluteFilePath(QLatin1String(store::kBackupFile));
        const bool kept = QFileInfo::exists(backup);
        lines << kDatabaseDamaged << (kept ? kBackupKept : kNoBackup)
              << kDatabaseLabel + dir.absoluteFilePath(QLatin1String(store::kDatabaseFile));
        if (kept)
            lines << kBackupLabel + backup;
    }
    lines << files.detail;
    face.message(schedule::kAppTitle, lines.join(QStringLiteral("\r\n")), schedule::Icon::Critical);
}

// Marks the units in use off line, lists them, and checks their input rows.
// Returns whether each has the rows of its model.
bool listUnits(store::Database& db, schedule::Face& face)
{
    store::setAllUsedOffline(db);
    const std::vector<store::SystemInfo> units = store::usedSystems(db);
    bool sound = true;
    face.setGridRowCount(static_cast<int>(units.size()));
    for (int row = 0; row < static_cast<int>(units.size()); ++row) {
        const store::SystemInfo& unit = units[static_cast<std::size_t>(row)];
        if (const auto rows = requiredRows(unit.SyI_Model)) {
            if (store::sensorRowCount(db, unit.SyI_Serialnumber) != rows->sensors
                || store::mainsRowCount(db, unit.SyI_Serialnumber) != rows->mains)
                sound = false;
        }
        const QString cells[] = {
            unit.SyI_Serialnumber,
            unit.SyI_Model,
            unit.SyI_Softver,
            unit.SyI_Hardver,
            QString::number(unit.SyI_Commport),
            QString::number(unit.SyI_Baudrate),
            QString::number(unit.SyI_Locationnumber),
            unit.SyI_Systemname,
            schedule::text::kOffline,
        };
        for (int column = 0; column <= kOnlineColumn; ++column)
            face.setGridCell(row, column, cells[column]);
    }
    return sound;
}

} // namespace

QString baseCaption()
{
    return schedule::kAppTitle + u' '
           + schedule::versionCaption(kVersionMajor, kVersionMinor, kVersionRevision);
}

Server::Server(std::unique_ptr<QLockFile> lock, store::Database db, const Parts& parts,
               bool compactionOK, bool connectAllowed)
    : lock_(std::move(lock)), db_(std::move(db)),
      engine_(std::make_unique<schedule::Engine>(db_, parts.face, parts.timers, parts.lines,
                                                 parts.clock, baseCaption())),
      connectAllowed_(connectAllowed)
{
    engine_->setCompactionOK(compactionOK);
}

Server::~Server() = default;

Startup startServer(const QString& dataDir, const Server::Parts& parts, const StartupHooks& hooks)
{
    schedule::Face& face = parts.face;
    const QDir dir(dataDir);
    if (!QDir().mkpath(dir.absolutePath())) {
        showUnusable(face, QStringLiteral("cannot create the data folder %1").arg(dataDir));
        return {};
    }

    InstanceLock lock = lockDataFolder(dataDir);
    if (lock.state == InstanceLock::State::AlreadyRunning)
        return {StartupStatus::AlreadyRunning, nullptr};
    if (lock.state == InstanceLock::State::Failed) {
        face.message(schedule::kAppTitle, kLockUnusable + QStringLiteral("\r\n") + lock.problem,
                     schedule::Icon::Critical);
        return {};
    }

    if (hooks.showAutoConnect)
        hooks.showAutoConnect(readAutoConnect());
    face.setCaption(baseCaption());
    face.setGridRowCount(0);
    if (hooks.showWindow)
        hooks.showWindow();

    // A failed backup or compaction leaves the previous database in place and is not shown.
    const store::StartupFiles files = store::backupAndCompact(dataDir);
    if (files.verdict != store::StartupFiles::Verdict::Ready) {
        showRefusal(face, dir, files);
        return {};
    }

    std::optional<store::Database> db;
    bool sound = false;
    bool anyUnit = false;
    try {
        db.emplace(store::Database::open(dir.filePath(QLatin1String(store::kDatabaseFile))));
        store::createSchema(*db);
        store::emptyLiveTables(*db);
        sound = listUnits(*db, face);
        anyUnit = face.gridRowCount() > 0;
    } catch (const store::StoreError& e) {
        showUnusable(face, QString::fromUtf8(e.what()));
        return {};
    }

    if (!sound) {
        face.message(schedule::kAppTitle,
                     kDatabaseProblem + face.detectCaption() + QStringLiteral(">>"),
                     schedule::Icon::Critical);
    }
    const bool connectAllowed = anyUnit && sound;
    auto server = std::make_unique<Server>(std::move(lock.lock), std::move(*db), parts,
                                           files.compactionOK, connectAllowed);
    if (connectAllowed)
        face.setConnectEnabled(true);
    face.setStatus(QString());
    face.setDetectVisible(true);
    face.setConnectVisible(true);
    return {StartupStatus::Running, std::move(server)};
}

bool autoConnect(Server& server, schedule::Face& face)
{
    if (!readAutoConnect() || !face.connectEnabled())
        return false;
    server.engine().cmd_Connect_Click();
    return true;
}

} // namespace app
