#pragma once
// Start-up of the server, shared by the window and the headless service: one
// running copy per data folder (and per PostgreSQL database), the backup and
// compaction of the file database, the database, the live tables emptied, the
// journal of requests carried out read, every unit in use marked off line and
// listed, the check of each unit's input rows, and the automatic connection.

#include "detect/detection.h"
#include "face/face.h"
#include "face/problems.h"
#include "face/unit_board.h"
#include "link/clock.h"
#include "link/line_factory.h"
#include "polling/poller.h"
#include "schedule/engine.h"
#include "schedule/timers.h"
#include "settings/procedure.h"
#include "store/database.h"
#include "store/request_journal.h"

#include <QLockFile>
#include <QString>
#include <functional>
#include <memory>

namespace app {
namespace link = veltrano::link;

inline constexpr int kVersionMajor = 1;
inline constexpr int kVersionMinor = 1;
inline constexpr int kVersionRevision = 2;

// "VELTRANO Server plus v1.12"
[[nodiscard]] QString baseCaption();

// Shown when a unit in use lacks input rows of its model; the caption of the search
// button and ">>" follow.
inline const QString kDatabaseProblem = QStringLiteral(
    "Εντοπίστικαν προβλήματα στη βάση δεδομένων της εφαρμογής. Παρακαλώ εκτελέστε την <<");
// Shown when the database file cannot be opened or its folder cannot be used; the
// cause follows on the next line.
inline const QString kDatabaseUnusable =
    QStringLiteral("Δεν είναι δυνατό να ανοίξει η βάση δεδομένων της εφαρμογής.");
// Shown when the database is empty or fails its check at start-up; what happened to
// the backup, where both files are and the cause follow, one to a line.
inline const QString kDatabaseDamaged =
    QStringLiteral("Η βάση δεδομένων της εφαρμογής είναι κατεστραμμένη.");
inline const QString kBackupKept =
    QStringLiteral("Το αντίγραφο ασφαλείας της προηγούμενης εκτέλεσης διατηρείται αμετάβλητο.");
inline const QString kNoBackup =
    QStringLiteral("Δεν υπάρχει αντίγραφο ασφαλείας της προηγούμενης εκτέλεσης.");
inline const QString kDatabaseLabel = QStringLiteral("Βάση δεδομένων: ");
inline const QString kBackupLabel = QStringLiteral("Αντίγραφο ασφαλείας: ");
// Shown when the database, its log or its folder cannot be written; the cause follows.
inline const QString kDatabaseNotWritable =
    QStringLiteral("Δεν επιτρέπεται η εγγραφή στη βάση δεδομένων της εφαρμογής.");
// Shown when the lock file that keeps a second copy out cannot be used; the cause,
// naming the file, follows.
inline const QString kLockUnusable =
    QStringLiteral("Δεν είναι δυνατή η χρήση του αρχείου κλειδώματος της εφαρμογής.");

// What the window shows besides the face, called at their place in the start-up.
struct StartupHooks {
    std::function<void(bool)> showAutoConnect; // check mark of AutoConnect_setting
    std::function<void()> showWindow;
};

// Everything that lives for the whole run. Members are destroyed in reverse
// order: the engine before the polling and the database they use, the lock last.
class Server {
  public:
    struct Parts {
        face::Face& face;
        schedule::Timers& timers;
        link::LineFactory& lines;
        link::Clock& clock;
    };
    // Reads the journal of requests carried out in the data folder: a JournalError when
    // it cannot be read.
    Server(std::unique_ptr<QLockFile> lock, store::Database db, const QString& dataDir,
           const Parts& parts);
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;
    ~Server();

    [[nodiscard]] schedule::Engine& engine() { return engine_; }
    [[nodiscard]] polling::Poller& poller() { return poller_; }
    [[nodiscard]] detect::Detection& detection() { return detection_; }
    [[nodiscard]] settings::Procedure& settings() { return settings_; }
    [[nodiscard]] face::UnitBoard& board() { return board_; }
    [[nodiscard]] store::Database& database() { return db_; }
    // At least one unit is in use and each has the input rows of its model.
    [[nodiscard]] bool connectAllowed() const { return connectAllowed_; }
    void setConnectAllowed(bool allowed) { connectAllowed_ = allowed; }

  private:
    std::unique_ptr<QLockFile> lock_;
    store::Database db_;
    store::RequestJournal journal_;
    face::UnitBoard board_;
    face::ProblemLog problems_;
    polling::Poller poller_;
    schedule::Engine engine_;
    detect::Detection detection_;
    settings::Procedure settings_;
    bool connectAllowed_ = false;
};

enum class StartupStatus {
    Running,        // the server exists; the program goes on
    AlreadyRunning, // another copy serves this data folder: end silently, status 0
    Failed, // the data folder or the database cannot be used (told through the face): status 1
};

struct Startup {
    StartupStatus status = StartupStatus::Failed;
    std::unique_ptr<Server> server; // only when Running
};

// Runs the start-up up to the point where the operator may act (everything but the
// automatic connection). The parts must outlive the server. With a database URL the
// database is that PostgreSQL database instead of the file in the data folder: no
// backup or compaction, and a second server on the same database ends as a second
// copy on the same folder does.
[[nodiscard]] Startup startServer(const QString& dataDir, const Server::Parts& parts,
                                  const StartupHooks& hooks = {}, const QString& databaseUrl = {});

// The last step of the window's start-up: with the option "AutoConnect" on and the
// connect button enabled, connects exactly as a click on it would. Returns whether it did.
bool autoConnect(Server& server);

} // namespace app
