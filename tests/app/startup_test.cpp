/*
 * Runs app::startServer against a temporary data folder and a simulated plant, then checks what
 * each start leaves on the recording face, in the database file and its backup, the lock file and
 * the request journal. The Startup fixture gives each test fresh preferences, a DataFolder and a
 * Plant, and start() passes the folder path and the plant's parts, wired to a Face, into
 * startServer. Face keeps every printed line, so a test can require that no message, or exactly
 * one, was shown. Each test then reads the returned status and server, the grid and buttons on the
 * face, and the database, either through the running server or through a copied file.
 */
#include "app/startup.h"

#include "app/preferences.h"
#include "schedule/engine.h"
#include "store/change_history.h"
#include "store/request_journal.h"
#include "support/qt_app.h"
#include "support/server_fixture.h"
#include "support/terminal_requests.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSysInfo>
#include <functional>
#include <gtest/gtest.h>

namespace {

using testsupport::DataFolder;
using testsupport::fileBytes;
using testsupport::InputRows;
using testsupport::Plant;
using testsupport::unit;
using testsupport::writeFile;

// The whole text expected, printed once, when a listed unit's sensor or mains row counts do not
// match its model's family; InputRowCheck compares f.lines with exactly this one entry.
const QString kProblemMessage = QStringLiteral(
    "VELTRANO Server plus: Εντοπίστικαν προβλήματα στη βάση δεδομένων της εφαρμογής. "
    "Παρακαλώ εκτελέστε την <<Αναζήτηση συστημάτων>>");

// The recording face, with its boxes kept as the headless service prints them.
struct Face {
    // The constructor points the face's print callback at this Face, so each printed message
    // becomes one entry in lines.
    Face()
    {
        // The lambda holds this, so the callback keeps writing into the lines of the Face that set
        // it up.
        face.print = [this](const QString& line) { lines << line; };
    }
    // Holds the grid, caption, status, connect button and other widget state that the code under
    // test sets.
    testsupport::RecordingFace face;
    // Every message printed during a start, one entry per message; multi-line messages stay one
    // entry and are split on '\n' by the tests.
    QStringList lines;
};

// Members are built in declaration order, so preferences exist before the folder and plant that a
// start reads.
class Startup : public ::testing::Test, private testsupport::WithApplication {
  protected:
    // Uses default hooks, so nothing is shown from a hook; each call makes a new server on the
    // same folder, so a call made while an earlier server is alive meets its lock.
    app::Startup start(Face& f) { return app::startServer(folder.path(), plant.parts(f.face)); }

    // The system name that a database file holds for a unit, read from a copy so
    // that the file itself is not touched.
    QString systemNameIn(const QString& path, const QString& serial)
    {
        // A fixed name inside the test folder, so repeated calls reuse one scratch file.
        const QString copy = folder.path() + QStringLiteral("/inspect.db");
        // QFile::copy does not overwrite an existing file, so the previous scratch copy must go
        // first or the copy fails.
        QFile::remove(copy);
        EXPECT_TRUE(QFile::copy(path, copy));
        // Opening the copy leaves the inspected file's bytes untouched for later byte comparisons,
        // even while a running server has it open.
        store::Database db = store::Database::open(copy);
        const auto row = store::findRegisteredUnit(db, serial);
        return row ? row->name : QStringLiteral("<none>");
    }

    testsupport::PrivatePreferences preferences;
    DataFolder folder;
    Plant plant;
};

TEST_F(Startup, SecondCopyEndsSilentlyBeforeShowingAnything)
{
    // The second argument is the unit's port, which the grid shows in column 4.
    folder.addUnit(unit("A1000001"), 1);
    Face first;
    app::Startup running = start(first);
    ASSERT_EQ(running.status, app::StartupStatus::Running);
    // Snapshot of the database bytes, compared after the refused start to prove it neither wrote
    // to nor rewrote the file.
    const QByteArray before = fileBytes(folder.databasePath());

    Face second;
    bool shown = false;
    app::StartupHooks hooks;
    // Both hooks only set a flag, so any display at all during the second start is caught.
    hooks.showWindow = [&shown] { shown = true; };
    hooks.showAutoConnect = [&shown](bool) { shown = true; };
    const app::Startup again = app::startServer(folder.path(), plant.parts(second.face), hooks);

    EXPECT_EQ(again.status, app::StartupStatus::AlreadyRunning);
    EXPECT_EQ(again.server, nullptr);
    EXPECT_FALSE(shown);
    EXPECT_TRUE(second.lines.isEmpty()) << second.lines.join('\n').toStdString();
    EXPECT_TRUE(second.face.caption.isEmpty());
    // The refused start must not have written to the database file.
    EXPECT_EQ(fileBytes(folder.databasePath()), before);

    // Once the first copy is gone the folder is free again.
    running.server.reset();
    // Destroying the first server releases the lock, so the same folder now starts normally,
    // reusing the second Face.
    EXPECT_EQ(start(second).status, app::StartupStatus::Running);
}

TEST_F(Startup, BackupHoldsTheDatabaseAsThePreviousRunLeftIt)
{
    const QString serial = QStringLiteral("A1000001");
    folder.addUnit(unit(serial), 1);
    // Each run renames the unit after it starts; the backup a run takes reflects only the runs
    // before it.
    for (const QString& name : {QStringLiteral("first run"), QStringLiteral("second run")}) {
        Face f;
        app::Startup run = start(f);
        ASSERT_EQ(run.status, app::StartupStatus::Running);
        // Written through the running server, so the change is what the next start must find and
        // back up.
        run.server->database()
            .prepare("UPDATE Systems_Info SET SyI_Systemname = ? WHERE SyI_Serialnumber = ?")
            .bind(1, name)
            .bind(2, serial)
            .run();
    }
    // After the loop the second run's backup was taken before it wrote, so the backup still holds
    // the first run's name.
    EXPECT_EQ(systemNameIn(folder.backupPath(), serial), QStringLiteral("first run"));

    Face f;
    // The third start backs up the file as the second run left it, and the live database keeps
    // that same value.
    app::Startup third = start(f);
    ASSERT_EQ(third.status, app::StartupStatus::Running);
    EXPECT_EQ(systemNameIn(folder.backupPath(), serial), QStringLiteral("second run"));
    EXPECT_EQ(store::findRegisteredUnit(third.server->database(), serial)->name,
              QStringLiteral("second run"));
    EXPECT_TRUE(third.server->database().checkpoints());
}

TEST_F(Startup, ListsEveryUnitInUseOffLine)
{
    // Three sensor and four mains defaults apply where no row counts are given; the third unit is
    // marked not in use.
    folder.addUnit(unit("A1000001"), 3);
    folder.addUnit(unit("B2000002", "VELTRANO-2E"), 7, {8, 2});
    folder.addUnit(unit("C3000003"), 4, {0, 0}, /*used=*/false);
    {
        // A text column that holds no value is shown empty.
        store::Database db = folder.open();
        // Clears the name directly in the file, before any server holds it.
        db.exec(
            "UPDATE Systems_Info SET SyI_Systemname = NULL WHERE SyI_Serialnumber = 'B2000002'");
    }
    Face f;
    const app::Startup run = start(f);
    ASSERT_EQ(run.status, app::StartupStatus::Running);

    // Only the two units in use are listed, in this order.
    ASSERT_EQ(f.face.gridRowCount(), 2);
    // Column 4 is the port passed to addUnit and column 8 shows the off-line flag that start sets
    // for each listed unit.
    const QStringList first = {"A1000001", "VELTRANO-1C", "1.22",     "1.0", "3",
                               "115200",   "1",           "Ψυγείο 3", "ΟΧΙ"};
    const QStringList second = {"B2000002", "VELTRANO-2E", "1.22", "1.0", "7",
                                "115200",   "1",           "",     "ΟΧΙ"};
    // All nine columns are compared; the trailing << c names the failing column.
    for (int c = 0; c < 9; ++c) {
        EXPECT_EQ(f.face.gridCell(0, c), first[c]) << c;
        EXPECT_EQ(f.face.gridCell(1, c), second[c]) << c;
    }
    store::Database& db = run.server->database();
    // Start writes the on-line field to 0 for each unit in use.
    EXPECT_EQ(store::findRegisteredUnit(db, "A1000001")->online, 0);
    EXPECT_EQ(store::findRegisteredUnit(db, "B2000002")->online, 0);
    // A unit not in use is neither listed nor touched, and its rows do not count.
    EXPECT_EQ(store::findRegisteredUnit(db, "C3000003")->online, 1);

    EXPECT_TRUE(f.lines.isEmpty()) << f.lines.join('\n').toStdString();
    // With sound rows and at least one unit in use, connecting is offered but not done, since auto
    // connect was never turned on here.
    EXPECT_TRUE(f.face.connectOn);
    EXPECT_TRUE(run.server->connectAllowed());
    EXPECT_EQ(f.face.caption, QStringLiteral("VELTRANO Server plus v1.12"));
    EXPECT_TRUE(f.face.status.isEmpty());
    EXPECT_FALSE(run.server->engine().linkActive());
}

TEST_F(Startup, NoUnitInUseShowsTheHeaderOnlyAndNeverConnects)
{
    // The unit is not in use, so its non-default row counts are never checked and no problem is
    // printed.
    folder.addUnit(unit("C3000003"), 4, {20, 4}, /*used=*/false);
    // Turned on to show that even with the option set, no unit in use means no connection.
    app::writeAutoConnect(true);
    Face f;
    app::Startup run = start(f);
    ASSERT_EQ(run.status, app::StartupStatus::Running);

    EXPECT_EQ(f.face.gridRowCount(), 0);
    EXPECT_TRUE(f.lines.isEmpty()) << f.lines.join('\n').toStdString();
    EXPECT_FALSE(f.face.connectOn);
    // autoConnect returns false rather than connecting when connecting is not allowed.
    EXPECT_FALSE(app::autoConnect(*run.server));
    EXPECT_EQ(f.face.connectText, QStringLiteral("Σύνδεση"));
    EXPECT_FALSE(run.server->engine().linkActive());
}

// One row of the table below: the model written for unit B, its sensor and mains row counts, and
// whether start must report the database problem.
struct RowsCase {
    const char* model;
    InputRows rows;
    bool problem;
};

class InputRowCheck : public Startup, public ::testing::WithParamInterface<RowsCase> {};

TEST_P(InputRowCheck, ComparesTheRowsWithTheModelsFamily)
{
    const RowsCase c = GetParam();
    // The sound unit on port 1 shows that one bad unit alone blocks connecting.
    folder.addUnit(unit("A1000001"), 1); // a sound unit beside it
    folder.addUnit(unit("B2000002", QString::fromLatin1(c.model)), 2, c.rows);
    // Turned on so that a problem case also proves auto connect is refused.
    app::writeAutoConnect(true);
    Face f;
    app::Startup run = start(f);
    ASSERT_EQ(run.status, app::StartupStatus::Running);

    // The unit is listed whatever its rows.
    ASSERT_EQ(f.face.gridRowCount(), 2);
    // Column 1 of the second grid row holds the model exactly as written.
    EXPECT_EQ(f.face.gridCell(1, 1), QString::fromLatin1(c.model));
    EXPECT_EQ(f.face.gridCell(1, 8), QStringLiteral("ΟΧΙ"));
    // A problem prints one message, disables connecting and keeps the engine off line even with
    // auto connect on.
    if (c.problem) {
        EXPECT_EQ(f.lines, QStringList{kProblemMessage});
        EXPECT_FALSE(f.face.connectOn);
        EXPECT_FALSE(run.server->connectAllowed());
        EXPECT_FALSE(app::autoConnect(*run.server));
        EXPECT_FALSE(run.server->engine().linkActive());
    } else {
        EXPECT_TRUE(f.lines.isEmpty()) << f.lines.join('\n').toStdString();
        EXPECT_TRUE(f.face.connectOn);
    }
}

// Traced from the cases: models ending 1C, 1 or 1F pass only with 20 sensor and 4 mains rows,
// those ending 2, 2D or 2E only with 8 and 2, so {19, 4}, {21, 4}, {20, 3}, {20, 4} for 2D and {8,
// 0} fail; a model of neither family passes with any counts.
INSTANTIATE_TEST_SUITE_P(
    Models, InputRowCheck,
    ::testing::Values(RowsCase{"VELTRANO-1C", {19, 4}, true},
                      RowsCase{"VELTRANO-1C", {21, 4}, true}, RowsCase{"VELTRANO-1", {20, 3}, true},
                      RowsCase{"VELTRANO-1F", {20, 4}, false},
                      RowsCase{"VELTRANO-2", {8, 2}, false}, RowsCase{"VELTRANO-2D", {20, 4}, true},
                      RowsCase{"VELTRANO-2E", {8, 0}, true}, RowsCase{"DATALOG-7", {0, 0}, false},
                      // The family test is case-sensitive: this is a model of neither family.
                      RowsCase{"veltrano-1c", {3, 1}, false}));

TEST_F(Startup, EmptiesTheLiveTablesAndKeepsTheLogs)
{
    folder.addUnit(unit("A1000001"), 1);
    {
        store::Database db = folder.open();
        // Seeds one row in each live table and in the two log tables, and two in Records, before
        // any server opens the file.
        db.exec("INSERT INTO Systems_Current_Condition (SyCC_SyI_Serialnumber) VALUES ('A1000001');"
                "INSERT INTO Systems_Faults (SyF_SyI_Serialnumber, SyF_Faulttype, SyF_Faultinfo) "
                "VALUES ('A1000001', 0, '3');"
                "INSERT INTO Sensors_Current_Condition (SeCC_SyI_Serialnumber, SeCC_Sensornumber) "
                "VALUES ('A1000001', 1);"
                "INSERT INTO Sensors_Events (SeE_SyI_Serialnumber, SeE_Sensornumber, "
                "SeE_Eventnumber) VALUES ('A1000001', 1, 1);"
                "INSERT INTO Powermonitoring_Current_Condition (PmCC_SyI_Serialnumber, "
                "PmCC_Powernumber) VALUES ('A1000001', 1);"
                "INSERT INTO Powermonitoring_Events (PmE_SyI_Serialnumber, PmE_Eventnumber) VALUES "
                "('A1000001', 1);"
                "INSERT INTO Terminal_Requests (TrmReq_SyI_Serialnumber, TrmReq_Requesttype, "
                "TrmReq_Requestcompleted) VALUES ('A1000001', 3, 0);"
                "INSERT INTO Terminal_Ping_Requests (TrmPingReq_Served) VALUES (0);"
                "INSERT INTO Events (Event_SyI_Serialnumber, Event_SystemEventSN) VALUES "
                "('A1000001', 1);"
                "INSERT INTO Records (Rec_SyI_Serialnumber, Rec_SeI_Sensornumber, Rec_SensRecSN) "
                "VALUES ('A1000001', 1, 1);"
                "INSERT INTO Records (Rec_SyI_Serialnumber, Rec_SeI_Sensornumber, Rec_SensRecSN) "
                "VALUES ('A1000001', 1, 2);");
    }
    Face f;
    app::Startup run = start(f);
    ASSERT_EQ(run.status, app::StartupStatus::Running);
    store::Database& db = run.server->database();
    // Each table holding current state or pending requests must be empty after start; the table
    // name is attached to any failure.
    for (const char* table :
         {"Systems_Current_Condition", "Systems_Faults", "Sensors_Current_Condition",
          "Sensors_Events", "Powermonitoring_Current_Condition", "Powermonitoring_Events",
          "Terminal_Requests", "Terminal_Ping_Requests"}) {
        EXPECT_EQ(db.scalar((std::string("SELECT COUNT(*) FROM ") + table).c_str()), 0) << table;
    }
    // Log tables keep their rows: one event and both records.
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM Events"), 1);
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM Records"), 2);
    // Registration rows stay: the unit's default 20 sensor and 4 mains rows.
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM Sensors_Info"), 20);
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM Powermonitoring_Info"), 4);
}

TEST_F(Startup, CreatesAMissingDatabaseAndItsFolder)
{
    // A nested path that does not exist yet, so start must create every folder on the way.
    const QString dataDir = folder.path() + QStringLiteral("/new/data");
    Face f;
    app::Startup run = app::startServer(dataDir, plant.parts(f.face));
    ASSERT_EQ(run.status, app::StartupStatus::Running);

    EXPECT_TRUE(QFile::exists(dataDir + QStringLiteral("/vtdb.db")));
    // A new database has nothing before it, so no backup file is made.
    EXPECT_FALSE(QFile::exists(dataDir + QStringLiteral("/vtdb.bak")));
    EXPECT_EQ(f.face.gridRowCount(), 0);
    EXPECT_TRUE(f.lines.isEmpty()) << f.lines.join('\n').toStdString();
    EXPECT_FALSE(f.face.connectOn);
    // The new schema holds no units and no requests.
    EXPECT_EQ(run.server->database().scalar("SELECT COUNT(*) FROM Systems_Info"), 0);
    EXPECT_EQ(run.server->database().scalar("SELECT COUNT(*) FROM Terminal_Requests"), 0);
}

TEST_F(Startup, RefusesADatabaseItCannotOpenAndLeavesItAlone)
{
    struct Case {
        const char* what;
        std::function<void(const QString& path)> make;
    };
    // Two ways a file can exist yet not open: bytes that are no database, and a database made with
    // a key other than the server's.
    const Case cases[] = {
        {"not a database",
         [](const QString& path) {
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write(QByteArray(8192, 'x'));
         }},
        {"another key",
         [](const QString& path) {
             // Creates a real schema under a different key, so only the key differs from a sound
             // file.
             store::Database db = store::Database::open(path, "not the server's key");
             store::createSchema(db);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh folder per case, so the first case's file cannot affect the second.
        DataFolder bad;
        c.make(bad.databasePath());
        // Snapshot taken after the bad file is made, to prove start leaves it byte for byte.
        const QByteArray before = fileBytes(bad.databasePath());
        Face f;
        const app::Startup run = app::startServer(bad.path(), plant.parts(f.face));

        EXPECT_EQ(run.status, app::StartupStatus::Failed);
        EXPECT_EQ(run.server, nullptr);
        ASSERT_EQ(f.lines.size(), 1);
        // Only the first line is fixed; the detail after the newline depends on the case.
        EXPECT_TRUE(f.lines[0].startsWith(QStringLiteral(
            "VELTRANO Server plus: Δεν είναι δυνατό να ανοίξει η βάση δεδομένων της εφαρμογής.\n")))
            << f.lines[0].toStdString();
        EXPECT_EQ(fileBytes(bad.databasePath()), before);
        EXPECT_FALSE(f.face.connectOn);
    }
}

// What a failed disk or copy leaves in place of the database: start-up refuses, says
// where both files are, and leaves them exactly as they were.
TEST_F(Startup, DamagedDatabaseIsRefusedAndTheBackupKept)
{
    // Each damage kind gets its own folder holding a damaged database and a good backup.
    for (const testsupport::Damage& damage : testsupport::kDamages) {
        SCOPED_TRACE(damage.what);
        DataFolder data;
        // Returns the bytes of both files, so each can be checked unchanged afterwards.
        const testsupport::DamagedFiles files = testsupport::damageDatabase(data, damage);
        // Turned on to show a refused start never connects, even with the option set.
        app::writeAutoConnect(true);

        Face f;
        const app::Startup run = app::startServer(data.path(), plant.parts(f.face));

        EXPECT_EQ(run.status, app::StartupStatus::Failed);
        ASSERT_EQ(f.lines.size(), 1);
        // The single message is split on newlines: heading, backup status, database path, backup
        // path, then at least one detail line.
        const QStringList lines = f.lines[0].split(u'\n');
        ASSERT_GE(lines.size(), 5) << f.lines[0].toStdString();
        EXPECT_EQ(lines[0], QStringLiteral("VELTRANO Server plus: Η βάση δεδομένων της εφαρμογής "
                                           "είναι κατεστραμμένη."));
        EXPECT_EQ(lines[1], QStringLiteral("Το αντίγραφο ασφαλείας της προηγούμενης εκτέλεσης "
                                           "διατηρείται αμετάβλητο."));
        EXPECT_EQ(lines[2], QStringLiteral("Βάση δεδομένων: ") + data.databasePath());
        EXPECT_EQ(lines[3], QStringLiteral("Αντίγραφο ασφαλείας: ") + data.backupPath());
        EXPECT_EQ(fileBytes(data.databasePath()), files.damaged);
        EXPECT_EQ(fileBytes(data.backupPath()), files.good);
        // Exactly these two files remain in the folder after the refusal.
        EXPECT_EQ(QDir(data.path()).entryList(QDir::Files), QStringList({"vtdb.bak", "vtdb.db"}));
        EXPECT_FALSE(f.face.connectOn);
    }
}

TEST_F(Startup, DamagedDatabaseWithoutABackupSaysSo)
{
    folder.addUnit(unit("A1000001"), 1);
    // Zero bytes at the database path, with no backup beside it.
    writeFile(folder.databasePath(), QByteArray());
    Face f;
    EXPECT_EQ(start(f).status, app::StartupStatus::Failed);
    ASSERT_EQ(f.lines.size(), 1);
    const QStringList lines = f.lines[0].split(u'\n');
    ASSERT_GE(lines.size(), 4) << f.lines[0].toStdString();
    // The second line changes to say there is no backup, instead of saying it is kept.
    EXPECT_EQ(lines[1],
              QStringLiteral("Δεν υπάρχει αντίγραφο ασφαλείας της προηγούμενης εκτέλεσης."));
    EXPECT_EQ(lines[2], QStringLiteral("Βάση δεδομένων: ") + folder.databasePath());
    // The detail line carries the underlying reason, here that the file is empty.
    EXPECT_TRUE(lines[3].contains(QLatin1String("is empty"))) << lines[3].toStdString();
    // A damaged file is never copied into a backup.
    EXPECT_FALSE(QFile::exists(folder.backupPath()));
}

TEST_F(Startup, MissingDatabaseIsRestoredFromTheBackupAndListed)
{
    folder.addUnit(unit("A1000001"), 1);
    // Moving the database to the backup path leaves only the backup, which start must restore
    // before listing.
    ASSERT_TRUE(QFile::rename(folder.databasePath(), folder.backupPath()));
    Face f;
    const app::Startup run = start(f);
    ASSERT_EQ(run.status, app::StartupStatus::Running);
    EXPECT_EQ(f.face.gridRowCount(), 1);
    EXPECT_TRUE(f.face.connectOn);
    EXPECT_TRUE(f.lines.isEmpty()) << f.lines.join('\n').toStdString();
}

// Only a live copy of the server keeps the next one out; any other lock file is
// taken over, and what cannot be is named.
TEST_F(Startup, LockFileNoLiveCopyHoldsIsTakenOver)
{
    folder.addUnit(unit("A1000001"), 1);
    const QString lockPath = folder.path() + QStringLiteral("/veltrano-server.lock");
    // Three lock files no live server holds: empty, unreadable, and one naming this test's own
    // live process id with the server name and this host.
    const QByteArray contents[] = {
        QByteArray(),
        QByteArray("garbage\x01\x02 not a lock\n"),
        // A process id that is alive (this test) but does not hold the lock.
        QByteArray::number(QCoreApplication::applicationPid()) + "\nveltrano-server\n"
            + QSysInfo::machineHostName().toUtf8() + "\n",
    };
    for (const QByteArray& content : contents) {
        SCOPED_TRACE(content.toStdString());
        writeFile(lockPath, content);
        Face f;
        // Kept alive to the end of the iteration so its lock is held during the second start;
        // destroying it releases the lock before the next content is written.
        app::Startup run = start(f);
        EXPECT_EQ(run.status, app::StartupStatus::Running);
        EXPECT_TRUE(f.lines.isEmpty()) << f.lines.join('\n').toStdString();
        // Now held: a second start ends silently.
        Face second;
        EXPECT_EQ(start(second).status, app::StartupStatus::AlreadyRunning);
        EXPECT_TRUE(second.lines.isEmpty()) << second.lines.join('\n').toStdString();
    }
}

TEST_F(Startup, FolderInPlaceOfTheLockFileIsNamed)
{
    folder.addUnit(unit("A1000001"), 1);
    const QString lockPath = folder.path() + QStringLiteral("/veltrano-server.lock");
    // A directory with a child, so the lock path is taken by something that is not a file and is
    // not empty.
    ASSERT_TRUE(QDir().mkpath(lockPath + QStringLiteral("/inside")));
    const QByteArray before = fileBytes(folder.databasePath());
    Face f;
    const app::Startup run = start(f);
    EXPECT_EQ(run.status, app::StartupStatus::Failed);
    ASSERT_EQ(f.lines.size(), 1);
    // The message names the path and why it cannot be used as a lock.
    EXPECT_EQ(f.lines[0], QStringLiteral("VELTRANO Server plus: Δεν είναι δυνατή η χρήση του "
                                         "αρχείου κλειδώματος της εφαρμογής.\n")
                              + lockPath + QStringLiteral(" is in the way: it is not a lock file"));
    // Start leaves the directory, the database and the absence of a backup as they were, so the
    // lock is checked before any backup is taken.
    EXPECT_TRUE(QFileInfo(lockPath).isDir());
    EXPECT_EQ(fileBytes(folder.databasePath()), before);
    EXPECT_FALSE(QFile::exists(folder.backupPath()));
}

// A server that died between a unit's answer to a code and the request's completion
// left the answer in its journal: the next start completes it without an exchange.
TEST_F(Startup, ACodeAnsweredBeforeTheServerDiedIsRecordedWithoutSendingItAgain)
{
    const QString serial = QStringLiteral("A1000001");
    const sim::UnitConfig cfg = unit(serial);
    folder.addUnit(cfg, 1);
    // The unit on the simulated bus records any terminal command it receives.
    const sim::Unit& simulated = plant.bus.attach(1, cfg);
    const QString journal = QDir(folder.path()).filePath(QLatin1String(store::kRequestJournalFile));
    // A fixed answer time, so the replayed outcome time can be compared exactly.
    constexpr std::int64_t kAnsweredAtMs = 1'700'000'000'000;
    std::int64_t change = 0;
    {
        store::Database db = folder.open();
        // Queues one code request for the unit; the returned id ties the attempt and the journal
        // entry to it.
        const auto id = testsupport::queueRequest(db, serial, 1, QStringLiteral("1234;1"));
        // Records an attempt as sent, returning the change id the history later shows.
        change = store::recordRequestAttempt(db, {serial, id, 1, QStringLiteral(";1"), 0});
        // Journal entry with the unit's reply 1 at kAnsweredAtMs, as left by a server that stopped
        // before completing the request.
        store::RequestJournal(journal).add({serial, id, change, 1, kAnsweredAtMs});
    }
    Face f;
    app::Startup run = start(f);
    ASSERT_EQ(run.status, app::StartupStatus::Running);

    // One connect runs the engine after start replayed the journal.
    run.server->engine().connect();

    // The replayed request was completed without sending the code to the unit.
    EXPECT_TRUE(simulated.terminalCommands().empty());
    const std::vector<store::ChangeEntry> history =
        store::changesOfUnit(run.server->database(), serial, 0, 10);
    // The one change entry now holds the journaled reply and time as a completed outcome.
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].id, change);
    EXPECT_EQ(history[0].outcome, store::ChangeOutcome::Done);
    EXPECT_EQ(history[0].requestReply, 1);
    EXPECT_EQ(history[0].outcomeAtUtcMs, kAnsweredAtMs);
    // The journal file is removed once its entries are applied.
    EXPECT_FALSE(QFile::exists(journal));
    EXPECT_EQ(f.face.gridCell(0, 8), QStringLiteral("ΝΑΙ"));
}

// A journal that cannot be read might hold codes a unit has had: start-up refuses
// rather than send them again, and names the file.
TEST_F(Startup, RefusesAJournalItCannotReadAndNamesIt)
{
    folder.addUnit(unit("A1000001"), 1);
    const QString journal = QDir(folder.path()).filePath(QLatin1String(store::kRequestJournalFile));
    // A directory at the journal's path makes the journal unreadable.
    ASSERT_TRUE(QDir().mkpath(journal));
    Face f;
    const app::Startup run = start(f);

    EXPECT_EQ(run.status, app::StartupStatus::Failed);
    ASSERT_EQ(f.lines.size(), 1);
    EXPECT_TRUE(f.lines[0].contains(journal)) << f.lines[0].toStdString();
    // The directory is left in place for the operator to inspect.
    EXPECT_TRUE(QFileInfo(journal).isDir());
}

TEST_F(Startup, AutoConnectWithASoundDatabaseGoesOnLineWithoutAClick)
{
    const sim::UnitConfig cfg = unit("A1000001");
    folder.addUnit(cfg, 1);
    plant.bus.attach(1, cfg);
    // With a unit in use, sound rows and the option on, autoConnect connects without any click.
    app::writeAutoConnect(true);
    Face f;
    app::Startup run = start(f);
    ASSERT_EQ(run.status, app::StartupStatus::Running);

    EXPECT_TRUE(app::autoConnect(*run.server));

    schedule::Engine& engine = run.server->engine();
    EXPECT_EQ(f.face.connectText, QStringLiteral("Αποσύνδεση"));
    EXPECT_EQ(f.face.caption, QStringLiteral("VELTRANO Server plus v1.12 / Σε σύνδεση"));
    EXPECT_TRUE(engine.linkActive());
    // Connecting runs exactly one cycle right away, which marks the unit on line in column 8.
    EXPECT_EQ(engine.cyclesRun(), 1);
    EXPECT_EQ(f.face.gridCell(0, 8), QStringLiteral("ΝΑΙ"));
    // The system scan timer keeps the link running after the first cycle.
    EXPECT_TRUE(plant.timers.isActive(schedule::TimerId::SystemScan));
    EXPECT_FALSE(plant.bus.unit(1)->commandsReceived().empty());
}

TEST_F(Startup, AutoConnectOffLeavesTheServerOffLine)
{
    const sim::UnitConfig cfg = unit("A1000001");
    folder.addUnit(cfg, 1);
    plant.bus.attach(1, cfg);
    // No preference is written, so auto connect stays off.
    Face f;
    app::Startup run = start(f);
    ASSERT_EQ(run.status, app::StartupStatus::Running);

    // Returns false and leaves the connect button enabled for a manual click.
    EXPECT_FALSE(app::autoConnect(*run.server));
    EXPECT_TRUE(f.face.connectOn);
    EXPECT_FALSE(run.server->engine().linkActive());
    // The unit received no command at all.
    EXPECT_TRUE(plant.bus.unit(1)->commandsReceived().empty());
}

TEST_F(Startup, ShowsTheOptionAndTheWindowBeforeTheDatabaseIsTouched)
{
    folder.addUnit(unit("A1000001"), 1);
    app::writeAutoConnect(true);
    std::vector<QString> order;
    Face f;
    app::StartupHooks hooks;
    // Records the option shown and whether it was on.
    hooks.showAutoConnect = [&](bool on) {
        order.push_back(on ? QStringLiteral("option on") : QStringLiteral("option off"));
    };
    // Records the caption the window is shown with, and whether a backup file already exists at
    // that moment.
    hooks.showWindow = [&] {
        order.push_back(QStringLiteral("window ") + f.face.caption);
        // The backup of this start is not taken yet.
        order.push_back(QFile::exists(folder.backupPath()) ? QStringLiteral("backup")
                                                           : QStringLiteral("no backup"));
    };
    const app::Startup run = app::startServer(folder.path(), plant.parts(f.face), hooks);
    ASSERT_EQ(run.status, app::StartupStatus::Running);
    // The option is shown first, then the window with the base caption and before this start's
    // backup exists; the backup appears only afterwards.
    EXPECT_EQ(order, (std::vector<QString>{QStringLiteral("option on"),
                                           QStringLiteral("window VELTRANO Server plus v1.12"),
                                           QStringLiteral("no backup")}));
    EXPECT_TRUE(QFile::exists(folder.backupPath()));
}

} // namespace
