// veltrano-server as users run it: exit statuses, what it prints, the data folder
// it leaves. Preferences and the default data folder live in a private home.

#include "support/qt_app.h"
#include "support/server_fixture.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <csignal>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using testsupport::DataFolder;
using testsupport::fileBytes;
using testsupport::unit;
using testsupport::writeFile;

// Path of the built program; runAsAnotherUser may swap in a copy of it.
const QString kServer = QStringLiteral(VELTRANO_BIN_DIR "/veltrano-server");
// Used as both the user id and the group id when the tests run as root.
constexpr uid_t kNobody = 65534;

// An ASSERT here only returns from this helper, so a failed chmod is reported but the calling test
// goes on.
void setMode(const QString& path, mode_t mode)
{
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
}

// Hidden and system entries are listed too, sorted by name, so a leftover file of any kind shows
// up when a test compares a folder's exact contents.
QStringList entries(const QString& dir)
{
    return QDir(dir).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Status stays -1 when the program did not exit normally, as after a signal or a crash.
struct Outcome {
    int status = -1;
    QString err;
};

class ServerProcess : public ::testing::Test, private testsupport::WithApplication {
  protected:
    void SetUp() override
    {
        // A private home, config folder and data folder keep preferences and the default data
        // folder apart from the user's; the offscreen platform lets the window face run without a
        // display.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(env);
    }

    void start(const QStringList& args)
    {
        process.start(program, args);
        ASSERT_TRUE(process.waitForStarted(5000)) << process.errorString().toStdString();
    }

    Outcome finish()
    {
        // EXPECT rather than ASSERT, so a program that is still running still yields an outcome;
        // standard error already read by waitForError is not returned again.
        EXPECT_TRUE(process.waitForFinished(30000)) << "still running";
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                QString::fromUtf8(process.readAllStandardError())};
    }

    Outcome run(const QStringList& args)
    {
        start(args);
        return finish();
    }

    // File permissions bind the server as they bind an operator: root writes any
    // file, so under root the server runs as nobody. Nobody may not enter every
    // folder a build can be in (root's home is 0700), so it runs a copy of the
    // program from a folder anyone may enter.
    void runAsAnotherUser()
    {
        // Only root bypasses file permissions; for any other user the permission tests already
        // hold, so nothing changes.
        if (::geteuid() != 0)
            return;
        // The other user must be able to enter the private home, where preferences live.
        setMode(home.path(), 0755);
        ASSERT_TRUE(programCopy.emplace().isValid());
        setMode(programCopy->path(), 0755);
        program = programCopy->filePath(QFileInfo(kServer).fileName());
        ASSERT_TRUE(QFile::copy(kServer, program)) << program.toStdString();
        setMode(program, 0755);
        // Runs in the child before the program starts: supplementary groups go first, then the
        // group, then the user, since setgid would fail once root is dropped; any failure exits
        // with 126 so the program never runs as root.
        process.setChildProcessModifier([] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
                ::_exit(126);
        });
    }

    // The message of COM1 failing to open at `path`; the start-up line names the path too.
    static QString portUnavailable(const QString& path)
    {
        // The text stops at the colon after the path, leaving the system's error text that follows
        // unmatched.
        return QStringLiteral("δεν είναι διαθέσιμη: COM1: %1:").arg(path);
    }
    // One polling cycle against a device that is not there: exit 0 once start-up let it connect.
    static QStringList oneCycle(const DataFolder& data)
    {
        // --port overrides COM1 with a path that does not exist, so the one cycle fails to open it
        // and the run ends.
        return {"--data-dir", data.path(), "--headless", "--connect",
                "--cycles",   "1",         "--port",     "COM1=" + data.path() + "/no-such-device"};
    }

    // Waits (bounded) until the running server has taken its start-up backup; a server
    // that ends early ends the wait at once.
    bool startedUp()
    {
        // Polls every 10 ms for up to 20 seconds; waitForFinished returning true ends the wait
        // when the program exits, and the result is true only if the backup exists and the program
        // is still running.
        const QDeadlineTimer deadline(20000);
        while (!QFile::exists(folder.backupPath()) && !deadline.hasExpired()
               && !process.waitForFinished(10)) {
        }
        return QFile::exists(folder.backupPath()) && process.state() == QProcess::Running;
    }

    // Waits (bounded) until the running server has printed `text` on standard error.
    QString waitForError(const QString& text)
    {
        const QDeadlineTimer deadline(20000);
        while (!err.contains(text) && !deadline.hasExpired()
               && process.state() == QProcess::Running) {
            // Output is gathered in err across calls, so finish later returns only what arrives
            // after the match.
            process.waitForReadyRead(100);
            err += QString::fromUtf8(process.readAllStandardError());
        }
        return err;
    }

    QTemporaryDir home;
    DataFolder folder;
    // Replaced by a copy in an enterable folder when running as root; programCopy owns that folder
    // and removes it together with the fixture.
    QString program = kServer;
    std::optional<QTemporaryDir> programCopy;
    QProcess process;
    QString err;
};

struct UsageCase {
    QStringList args;
    const char* said;
};

class BadUsage : public ServerProcess, public ::testing::WithParamInterface<UsageCase> {};

// Besides status 2 and the reason, bad usage must be rejected before any database file is created.
TEST_P(BadUsage, EndsWithStatusTwoAndSaysWhy)
{
    const UsageCase c = GetParam();
    const Outcome o = run(c.args);
    EXPECT_EQ(o.status, 2);
    EXPECT_TRUE(o.err.contains(QString::fromUtf8(c.said))) << o.err.toStdString();
    EXPECT_FALSE(QFile::exists(folder.databasePath()));
}

// For example, --headless alone lacks --search or --connect, --cycles without --headless is
// refused by name, and a count beyond what fits is reported as too large.
INSTANTIATE_TEST_SUITE_P(
    Table, BadUsage,
    ::testing::Values(UsageCase{{"--frobnicate"}, "usage: veltrano-server"},
                      UsageCase{{"--headless"}, "--search or --connect"},
                      UsageCase{{"--headless", "--connect", "--cycles", "0"}, "positive"},
                      UsageCase{{"--cycles", "3"}, "--cycles"},
                      UsageCase{{"--headless", "--connect", "--cycles", "99999999999"},
                                "too large"},
                      UsageCase{{"--port", ""}, "COMn=PATH"},
                      UsageCase{{"--port", "COM99=/dev/null"}, "1 to 20"}));

TEST_F(ServerProcess, HelpPrintsTheUsageAndTouchesNothing)
{
    // -h is honoured even after options that would otherwise start a run; the usage text goes to
    // standard output.
    for (const QStringList& args :
         {QStringList{"--help"}, QStringList{"--help", "--headless"},
          QStringList{"--data-dir", folder.path(), "--headless", "--connect", "-h"}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        start(args);
        const Outcome o = finish();
        EXPECT_EQ(o.status, 0);
        EXPECT_TRUE(QString::fromUtf8(process.readAllStandardOutput()).startsWith("usage:"));
        EXPECT_FALSE(QFile::exists(folder.databasePath()));
    }
}

// COM1 would be this machine's /dev/ttyS0; the others have no device at all.
TEST_F(ServerProcess, SearchOverPortsWithoutDevicesEndsAtOnceAndTellsNothingWasFound)
{
    folder.addUnit(unit(QStringLiteral("A1000001")), 1);
    // COM1 is pointed at a path that does not exist in the private home.
    const Outcome o = run({"--data-dir", folder.path(), "--headless", "--search", "--port",
                           QStringLiteral("COM1=%1/absent").arg(home.path())});
    EXPECT_EQ(o.status, 0);
    // The search reaches COM20 at 115200 bps, never reports the 76800 rate, and its last line is
    // the nothing-found message.
    EXPECT_TRUE(o.err.contains(QStringLiteral("status: Παρακαλώ περιμένετε (COM20, 115200 bps)")))
        << o.err.toStdString();
    EXPECT_FALSE(o.err.contains(QStringLiteral("76800"))) << o.err.toStdString();
    EXPECT_TRUE(o.err.endsWith(
        QStringLiteral("VELTRANO Server plus: ΔΕΝ ΕΝΤΟΠΙΣΤΗΚΑΝ ΣΥΝΔΕΔΕΜΕΝΑ ΣΥΣΤΗΜΑΤΑ\n")))
        << o.err.toStdString();
    store::Database db = folder.open();
    // The search found nothing, so the registered unit stays unused.
    EXPECT_FALSE(store::findRegisteredUnit(db, QStringLiteral("A1000001"))->used);
}

TEST_F(ServerProcess, RefusesToConnectWithoutUnitsAndCreatesTheDatabase)
{
    const Outcome o = run({"--data-dir", folder.path(), "--headless", "--connect"});
    // The refusal comes after the database is opened, so the file exists even though the run ends
    // with status 1.
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(o.err.contains(QStringLiteral("does not allow connecting"))) << o.err.toStdString();
    EXPECT_TRUE(QFile::exists(folder.databasePath()));
}

TEST_F(ServerProcess, UsesTheApplicationDataFolderByDefault)
{
    const Outcome o = run({"--headless", "--connect"});
    EXPECT_EQ(o.status, 1);
    // Without --data-dir the database goes under XDG_DATA_HOME, here the private data folder.
    EXPECT_TRUE(
        QFile::exists(home.path() + QStringLiteral("/data/VELTRANO/VELTRANO Server plus/vtdb.db")));
}

TEST_F(ServerProcess, PrintsTheDatabaseProblemAndRefuses)
{
    folder.addUnit(unit("A1000001"), 1, {19, 4});
    const Outcome o = run({"--data-dir", folder.path(), "--headless", "--connect"});
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(o.err.contains(QStringLiteral(
        "VELTRANO Server plus: Εντοπίστικαν προβλήματα στη βάση δεδομένων της εφαρμογής. "
        "Παρακαλώ εκτελέστε την <<Αναζήτηση συστημάτων>>\n")))
        << o.err.toStdString();
}

TEST_F(ServerProcess, DatabaseThatCannotBeOpenedEndsWithStatusOne)
{
    {
        QFile file(folder.databasePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // 4096 bytes that are not a database; the later read checks that they were left byte for
        // byte.
        file.write(QByteArray(4096, '\x5a'));
    }
    const Outcome o = run({"--data-dir", folder.path(), "--headless", "--connect"});
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(o.err.contains(QStringLiteral(
        "VELTRANO Server plus: Δεν είναι δυνατό να ανοίξει η βάση δεδομένων της εφαρμογής.\n")))
        << o.err.toStdString();
    QFile file(folder.databasePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray(4096, '\x5a'));
}

TEST_F(ServerProcess, DatabaseServerThatCannotBeReachedEndsWithStatusOne)
{
    // A host given as a folder that does not exist makes the connection fail, and connect_timeout
    // bounds the wait otherwise.
    const Outcome o = run({"--data-dir", folder.path(), "--headless", "--connect", "--database",
                           "host=/nonexistent-folder port=1 dbname=site connect_timeout=2"});
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(o.err.contains(QStringLiteral(
        "VELTRANO Server plus: Δεν είναι δυνατό να ανοίξει η βάση δεδομένων της εφαρμογής.\n")))
        << o.err.toStdString();
    EXPECT_TRUE(o.err.contains(QLatin1String("cannot connect to the database server")))
        << o.err.toStdString();
    EXPECT_FALSE(QFile::exists(folder.databasePath())) << "no file database instead";
}

TEST_F(ServerProcess, SecondCopyEndsSilentlyAndTheFirstEndsOnSigterm)
{
    folder.addUnit(unit("A1000001"), 1);
    // The window face, off line, on the offscreen platform.
    start({"--data-dir", folder.path()});
    // The backup appears once start-up is done, so the second copy meets a first one that is
    // already running.
    ASSERT_TRUE(startedUp()) << "no backup taken";

    QProcess second;
    second.setProcessEnvironment(process.processEnvironment());
    second.start(kServer, {"--data-dir", folder.path(), "--headless", "--connect"});
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(second.readAllStandardError(), QByteArray());
    EXPECT_EQ(process.state(), QProcess::Running);

    // The system asks the window to close: no question, off line it ends at once.
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    const Outcome o = finish();
    EXPECT_EQ(o.status, 0) << o.err.toStdString();
}

TEST_F(ServerProcess, LockOfACrashedRunDoesNotKeepTheNextOneOut)
{
    folder.addUnit(unit("A1000001"), 1);
    start({"--data-dir", folder.path()});
    ASSERT_TRUE(startedUp()) << "no backup taken";
    // Kill leaves the lock file behind; the next one-cycle run must still reach the port, which
    // the unavailable-port message shows.
    process.kill(); // SIGKILL: nothing is cleaned up
    ASSERT_TRUE(process.waitForFinished(10000));

    const Outcome o = run({"--data-dir", folder.path(), "--headless", "--connect", "--port",
                           "COM1=" + folder.path() + "/no-such-device", "--cycles", "1"});
    EXPECT_EQ(o.status, 0) << o.err.toStdString();
    EXPECT_TRUE(o.err.contains(portUnavailable(folder.path() + "/no-such-device")))
        << o.err.toStdString();
}

// A database that a full disk emptied or a bad sector damaged, beside the backup of
// the previous run: start-up refuses, both files stay, and the copy the README
// gives brings the installation back.
TEST_F(ServerProcess, DamagedDatabaseIsRefusedAndTheBackupRestoresIt)
{
    // Each kind of damage gets a fresh data folder holding the damaged database beside a good
    // backup.
    for (const testsupport::Damage& damage : testsupport::kDamages) {
        SCOPED_TRACE(damage.what);
        DataFolder data;
        const testsupport::DamagedFiles files = testsupport::damageDatabase(data, damage);

        const Outcome o = run(oneCycle(data));
        EXPECT_EQ(o.status, 1);
        EXPECT_TRUE(o.err.contains(
            QStringLiteral("VELTRANO Server plus: Η βάση δεδομένων της εφαρμογής είναι "
                           "κατεστραμμένη.\nΤο αντίγραφο ασφαλείας της προηγούμενης εκτέλεσης "
                           "διατηρείται αμετάβλητο.\nΒάση δεδομένων: %1\nΑντίγραφο ασφαλείας: %2\n")
                .arg(data.databasePath(), data.backupPath())))
            << o.err.toStdString();
        EXPECT_EQ(fileBytes(data.databasePath()), files.damaged);
        EXPECT_EQ(fileBytes(data.backupPath()), files.good);
        // No other file is left in the folder.
        EXPECT_EQ(entries(data.path()), QStringList({"vtdb.bak", "vtdb.db"}));

        // Copying the backup over the database, as a user would, lets the next run succeed.
        ASSERT_TRUE(QFile::remove(data.databasePath()));
        ASSERT_TRUE(QFile::copy(data.backupPath(), data.databasePath()));
        const Outcome restored = run(oneCycle(data));
        EXPECT_EQ(restored.status, 0) << restored.err.toStdString();
    }
}

TEST_F(ServerProcess, LockFileThatNoCopyHoldsIsTakenOver)
{
    folder.addUnit(unit("A1000001"), 1);
    const QString lockPath = folder.path() + QStringLiteral("/veltrano-server.lock");
    // An empty lock file and one of unreadable bytes are both taken over, and the lock is gone
    // once the run ends.
    for (const QByteArray& content : {QByteArray(), QByteArray("\xff\xfe garbage\n\n\n")}) {
        writeFile(lockPath, content);
        const Outcome o = run(oneCycle(folder));
        EXPECT_EQ(o.status, 0) << o.err.toStdString();
        EXPECT_TRUE(o.err.contains(portUnavailable(folder.path() + "/no-such-device")))
            << o.err.toStdString();
        EXPECT_FALSE(QFile::exists(lockPath));
    }
}

TEST_F(ServerProcess, FolderInPlaceOfTheLockFileIsNamed)
{
    folder.addUnit(unit("A1000001"), 1);
    const QString lockPath = folder.path() + QStringLiteral("/veltrano-server.lock");
    // A folder where the lock file belongs ends start-up with status 1, and the folder is left in
    // place.
    ASSERT_TRUE(QDir().mkdir(lockPath));
    const Outcome o = run(oneCycle(folder));
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(
        o.err.contains(QStringLiteral("VELTRANO Server plus: Δεν είναι δυνατή η χρήση του "
                                      "αρχείου κλειδώματος της εφαρμογής.\n%1 is in the way")
                           .arg(lockPath)))
        << o.err.toStdString();
    EXPECT_TRUE(QFileInfo(lockPath).isDir());
}

// A folder the server cannot write: with a stale lock in it or none, start-up names
// the lock file and touches nothing.
TEST_F(ServerProcess, LockInAFolderTheServerCannotWriteIsNamed)
{
    folder.addUnit(unit("A1000001"), 1);
    const QString lockPath = folder.path() + QStringLiteral("/veltrano-server.lock");
    const QByteArray before = fileBytes(folder.databasePath());
    // The database itself is writable by anyone, so only the folder's mode decides whether the
    // lock can be made or removed.
    setMode(folder.databasePath(), 0666);
    runAsAnotherUser();
    struct Case {
        bool staleLock;
        QString said;
    };
    // With a stale lock the server fails to remove it; with none it fails to create one.
    const Case cases[] = {
        {true, QStringLiteral("cannot remove the stale lock file %1: Permission denied")},
        {false, QStringLiteral("cannot create %1: permission denied")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.staleLock);
        if (c.staleLock) {
            writeFile(lockPath, "12345\nveltrano-server\nelsewhere\n");
            setMode(lockPath, 0644);
        }
        // The folder is read-only only for the run and writable again at once, so the lock can be
        // removed and the next case starts clean.
        setMode(folder.path(), 0555);
        const Outcome o = run(oneCycle(folder));
        setMode(folder.path(), 0755);

        EXPECT_EQ(o.status, 1);
        EXPECT_TRUE(o.err.contains(QStringLiteral("VELTRANO Server plus: Δεν είναι δυνατή η χρήση "
                                                  "του αρχείου κλειδώματος της εφαρμογής.\n")
                                   + c.said.arg(lockPath)))
            << o.err.toStdString();
        EXPECT_EQ(fileBytes(folder.databasePath()), before);
        QFile::remove(lockPath);
        // Only the database remains: no lock, backup or other file was created.
        EXPECT_EQ(entries(folder.path()), QStringList({"vtdb.db"}));
    }
}

// Another user's database: start-up says it is not writable, and leaves no log or
// index behind that would break the start once the permission is fixed.
TEST_F(ServerProcess, ReadOnlyDatabaseIsReportedAndLeavesNothingBehind)
{
    folder.addUnit(unit("A1000001"), 1);
    const QByteArray before = fileBytes(folder.databasePath());
    // The folder is open to all, so it is the server itself, not a permission, that must leave no
    // file behind.
    setMode(folder.path(), 0777);
    setMode(folder.databasePath(), 0444);
    runAsAnotherUser();

    const Outcome o = run(oneCycle(folder));
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(o.err.contains(QStringLiteral("VELTRANO Server plus: Δεν επιτρέπεται η εγγραφή στη "
                                              "βάση δεδομένων της εφαρμογής.\n%1 is not writable")
                                   .arg(folder.databasePath())))
        << o.err.toStdString();
    EXPECT_EQ(entries(folder.path()), QStringList({"vtdb.db"}));
    EXPECT_EQ(fileBytes(folder.databasePath()), before);

    // Once the database is writable, a run succeeds and takes its backup.
    setMode(folder.databasePath(), 0666);
    const Outcome fixed = run(oneCycle(folder));
    EXPECT_EQ(fixed.status, 0) << fixed.err.toStdString();
    EXPECT_EQ(entries(folder.path()), QStringList({"vtdb.bak", "vtdb.db"}));
}

// A terminal that holds the database with an open read transaction through the start.
TEST_F(ServerProcess, BackupIsTakenWhileATerminalHoldsTheDatabase)
{
    folder.addUnit(unit("A1000001"), 1);
    {
        store::Database db = folder.open();
        // A known value set before start-up lets the backup be checked against it.
        db.exec("UPDATE Systems_Info SET SyI_Systemname = 'before the start'");
    }
    QProcess terminal;
    terminal.start(QStringLiteral("sqlcipher"), {folder.databasePath()});
    ASSERT_TRUE(terminal.waitForStarted(5000));
    // BEGIN then SELECT leaves a read transaction open in the sqlcipher session for as long as its
    // input stays open.
    terminal.write(QStringLiteral("PRAGMA key='%1';\nBEGIN;\nSELECT SyI_Systemname FROM "
                                  "Systems_Info;\n")
                       .arg(QLatin1String(store::kDatabasePassword))
                       .toUtf8());
    QByteArray seen;
    const QDeadlineTimer deadline(10000);
    // Waiting for the value shows the read has run, so the transaction holds the database before
    // the server starts.
    while (!seen.contains("before the start")
           && terminal.waitForReadyRead(deadline.remainingTime()))
        seen += terminal.readAllStandardOutput();
    ASSERT_TRUE(seen.contains("before the start")) << seen.toStdString();

    const Outcome o = run(oneCycle(folder));
    EXPECT_EQ(o.status, 0) << o.err.toStdString();
    // Closing its input ends the sqlcipher session.
    terminal.closeWriteChannel();
    ASSERT_TRUE(terminal.waitForFinished(10000));

    QTemporaryDir inspect;
    const QString copy = inspect.filePath(QStringLiteral("bak.db"));
    // The backup is inspected through a copy, so opening it leaves the data folder untouched.
    ASSERT_TRUE(QFile::copy(folder.backupPath(), copy));
    store::Database backup = store::Database::open(copy);
    EXPECT_EQ(backup.scalarText("PRAGMA quick_check"), QStringLiteral("ok"));
    EXPECT_EQ(store::findRegisteredUnit(backup, "A1000001")->name,
              QStringLiteral("before the start"));
}

// A unit whose port cannot be opened: the cycle reports it and goes on.
class HeadlessOnLine : public ServerProcess {
  protected:
    void SetUp() override
    {
        ServerProcess::SetUp();
        // Every test here starts with one registered unit.
        folder.addUnit(unit("A1000001"), 1);
    }
    QStringList args() const
    {
        return {"--data-dir", folder.path(), "--port", "COM1=" + folder.path() + "/no-such-device",
                "--headless", "--connect"};
    }
    int online()
    {
        store::Database db = folder.open();
        // Reads the unit's online field straight from the database after the run.
        return store::findRegisteredUnit(db, "A1000001")->online;
    }
};

TEST_F(HeadlessOnLine, EndsAfterTheGivenNumberOfCycles)
{
    const Outcome o = run(args() << "--cycles"
                                 << "1");
    EXPECT_EQ(o.status, 0) << o.err.toStdString();
    EXPECT_TRUE(o.err.contains(QStringLiteral("VELTRANO Server plus: Η θύρα COM1")))
        << o.err.toStdString();
    // A unit whose port failed to open is recorded as not online.
    EXPECT_EQ(online(), 0);
}

TEST_F(HeadlessOnLine, TakesPortsFromThePreferencesUnlessTheCommandLineNamesThem)
{
    const QString kept = folder.path() + QStringLiteral("/kept-device");
    const QString given = folder.path() + QStringLiteral("/given-device");
    // Writes the preferences file under the private config folder, where the program reads its
    // settings, mapping COM1 to a kept path.
    ASSERT_TRUE(QDir().mkpath(home.path() + QStringLiteral("/config/VELTRANO")));
    QFile conf(home.path() + QStringLiteral("/config/VELTRANO/VELTRANO Server plus.conf"));
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    conf.write(QStringLiteral("[Ports]\nCOM1=%1\n").arg(kept).toUtf8());
    conf.close();
    const QStringList base = {"--data-dir", folder.path(), "--headless",
                              "--connect",  "--cycles",    "1"};

    // Without --port, the kept path from the preferences is used.
    const Outcome fromPreferences = run(base);
    EXPECT_EQ(fromPreferences.status, 0);
    EXPECT_TRUE(fromPreferences.err.contains(portUnavailable(kept)))
        << fromPreferences.err.toStdString();

    const Outcome fromLine = run(QStringList(base) << "--port"
                                                   << "COM1=" + given);
    EXPECT_EQ(fromLine.status, 0);
    EXPECT_TRUE(fromLine.err.contains(portUnavailable(given))) << fromLine.err.toStdString();
    // A port named on the command line replaces the preference; the kept path is not mentioned at
    // all.
    EXPECT_FALSE(fromLine.err.contains(kept)) << fromLine.err.toStdString();
}

TEST_F(HeadlessOnLine, SigtermFinishesTheRunAndEndsWithStatusZero)
{
    start(args());
    // The first cycle has met the missing port: the server is on line, between cycles.
    waitForError(QStringLiteral("VELTRANO Server plus: Η θύρα COM1"));
    ASSERT_EQ(process.state(), QProcess::Running) << err.toStdString();
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    const Outcome o = finish();
    // Part of standard error was already read into err by waitForError, so both parts are shown on
    // failure.
    EXPECT_EQ(o.status, 0) << (err + o.err).toStdString();
    EXPECT_EQ(online(), 0);
    // Ending on SIGTERM leaves the unit off line and removes the lock file.
    EXPECT_FALSE(QFile::exists(folder.path() + QStringLiteral("/veltrano-server.lock")));
}

} // namespace
