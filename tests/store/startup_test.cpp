// The start-up backup and compaction on real files: the backup holds the
// previous run's database exactly, the database is compacted, and whatever
// fails or was interrupted, a whole database stays under vtdb.db.

#include "store/schema.h"
#include "store/startup.h"
#include "store/systems.h"
#include "store_test_support.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace store {
namespace {

using test::dumpRows;
using test::fileBytes;
using test::runTool;
using test::writeBytes;

// Each test works in its own temporary directory, where live() and backup() name the database and
// backup files that backupAndCompact works on.
class StartupTest : public ::testing::Test {
  protected:
    // Fails the test early if the temporary directory could not be created.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString live() const { return dir.filePath(QLatin1String(kDatabaseFile)); }
    QString backup() const { return dir.filePath(QLatin1String(kBackupFile)); }

    QStringList files() const
    {
        // Includes hidden and system entries, so no leftover file escapes the listing. Names are
        // sorted, so an expected list like {"vtdb.bak", "vtdb.db"} compares directly.
        return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }

    static QStringList rowsOf(const QString& path)
    {
        // The connection is closed when db leaves scope, so the file is free again for the next
        // start.
        Database db = Database::open(path);
        return dumpRows(db);
    }

    // A database as a run leaves it: registrations, logs, live rows, and free
    // pages from deleted records for the compaction to take back.
    static void fill(Database& db, const QString& serial, int records)
    {
        createSchema(db);
        SystemInfo unit;
        unit.SyI_Serialnumber = serial;
        unit.SyI_Model = QStringLiteral("VELTRANO-1C");
        unit.SyI_Used = true;
        // All rows go in under one transaction that is committed at the end of fill.
        Transaction tx(db);
        writeSystem(db, unit);
        Statement rec = db.prepare("INSERT INTO Records (Rec_SyI_Serialnumber, "
                                   "Rec_SeI_Sensornumber, Rec_Datetime, Rec_Value, Rec_Sensortype,"
                                   " Rec_SensRecSN) VALUES (?, ?, ?, ?, ?, ?)");
        for (int i = 1; i <= records; ++i) {
            // Sensor numbers cycle through 1 to 20 (i = 1 gives 2, i = 20 gives 1), and
            // Rec_SensRecSN runs from 1 to records.
            rec.bind(1, serial)
                .bind(2, 1 + i % 20)
                .bind(3, QStringLiteral("2024-01-01 00:00:00"))
                .bind(4, i / 10.0)
                .bind(5, 0)
                .bind(6, i)
                .run();
            // Reset after each run so the statement can be bound and executed again.
            rec.reset();
        }
        db.prepare("INSERT INTO Events (Event_SyI_Serialnumber, Event_EventSource, "
                   "Event_SystemEventSN) VALUES (?, 21, 1)")
            .bind(1, serial)
            .run();
        db.prepare("INSERT INTO Terminal_Requests (TrmReq_SyI_Serialnumber, TrmReq_Requesttype) "
                   "VALUES (?, 4)")
            .bind(1, serial)
            .run();
        db.exec("INSERT INTO Terminal_Ping_Requests DEFAULT VALUES");
        tx.commit();
    }

    // Deleting the first `deleted` record numbers leaves free pages behind. For example, 6000
    // records with 5000 deleted keeps 1000 rows.
    void makeDatabase(int records = 300, int deleted = 0)
    {
        Database db = Database::open(live());
        fill(db, QStringLiteral("VT0001"), records);
        if (deleted > 0)
            db.prepare("DELETE FROM Records WHERE Rec_SensRecSN <= ?").bind(1, deleted).run();
    }

    QTemporaryDir dir;
};

TEST_F(StartupTest, MissingDatabaseIsFineAndCreatesNothing)
{
    // Pre-set so the test can show that a successful call clears it.
    QString error = QStringLiteral("stale");
    EXPECT_TRUE(backupAndCompact(dir.path(), &error));
    EXPECT_TRUE(error.isEmpty());
    EXPECT_TRUE(files().isEmpty()) << files().join(QLatin1Char(' ')).toStdString();
}

TEST_F(StartupTest, MissingDatabaseIsRestoredFromTheBackup)
{
    // Fifty records with ten deleted, leaving 40.
    makeDatabase(50, 10);
    const QStringList rows = rowsOf(live());
    ASSERT_TRUE(backupAndCompact(dir.path()));
    // From here on the backup holds the only copy of the rows.
    ASSERT_TRUE(QFile::remove(live()));

    // Two starts: the second must not replace the only copy by an empty database.
    ASSERT_TRUE(backupAndCompact(dir.path()));
    ASSERT_TRUE(backupAndCompact(dir.path()));
    EXPECT_EQ(rowsOf(live()), rows);
    EXPECT_EQ(rowsOf(backup()), rows);
}

TEST_F(StartupTest, GoodStartKeepsTheExactBackupAndCompactsTheDatabase)
{
    // Five of every six records are deleted, which leaves plenty of free space to take back.
    makeDatabase(6000, 5000);
    const QByteArray before = fileBytes(live());
    const QStringList rows = rowsOf(live());

    QString error;
    ASSERT_TRUE(backupAndCompact(dir.path(), &error)) << error.toStdString();

    // The backup and the compacted database are the only files left behind.
    EXPECT_EQ(files(), QStringList({"vtdb.bak", "vtdb.db"}));
    // The backup must be byte for byte the file as it was before the start.
    EXPECT_EQ(fileBytes(backup()), before);
    const QByteArray after = fileBytes(live());
    // With most records deleted, the compacted file must come out smaller than half the original.
    EXPECT_LT(after.size(), before.size() / 2);
    // The standard header of an unencrypted SQLite file must not appear, so the compacted file is
    // still keyed.
    EXPECT_FALSE(after.contains("SQLite format 3"));

    // As a terminal finds it: same key, write-ahead log, schema version, sound.
    const auto tool = runTool(
        live(), QStringLiteral("PRAGMA journal_mode; PRAGMA user_version; PRAGMA quick_check;"));
    ASSERT_EQ(tool.exitCode, 0) << tool.err.toStdString();
    // The tool must print the journal mode, the schema version and the integrity result on three
    // lines.
    EXPECT_EQ(tool.out, QStringLiteral("wal\n%1\nok").arg(kSchemaVersion));
    EXPECT_EQ(rowsOf(live()), rows);
}

TEST_F(StartupTest, TwoStartsInARowLeaveTheFirstStartsDatabaseInTheBackup)
{
    makeDatabase();
    ASSERT_TRUE(backupAndCompact(dir.path()));
    // The first start's output, which the second start must back up unchanged.
    const QByteArray firstLeft = fileBytes(live());
    const QStringList firstRows = rowsOf(live());

    ASSERT_TRUE(backupAndCompact(dir.path()));
    EXPECT_EQ(fileBytes(backup()), firstLeft);
    EXPECT_EQ(rowsOf(backup()), firstRows);
    EXPECT_EQ(rowsOf(live()), firstRows);

    // A run between two starts: its rows are in the next backup.
    {
        // The connection closes at the end of the block, before the next start touches the file.
        Database db = Database::open(live());
        db.exec("INSERT INTO Events (Event_SyI_Serialnumber, Event_SystemEventSN) VALUES "
                "('VT0001', 2)");
    }
    const QStringList runRows = rowsOf(live());
    // Checks that the new event really changed the rows, so the checks below prove something.
    ASSERT_NE(runRows, firstRows);
    ASSERT_TRUE(backupAndCompact(dir.path()));
    EXPECT_EQ(rowsOf(backup()), runRows);
    EXPECT_EQ(rowsOf(live()), runRows);
}

TEST_F(StartupTest, RowsOfARunThatEndedWithoutClosingReachTheBackup)
{
    // The image a crash leaves: the file and a log holding committed rows.
    QTemporaryDir crashed;
    {
        // The connection stays open while both files are copied, so committed rows still sit in
        // the -wal log, just as after a crash.
        Database db = Database::open(live());
        fill(db, QStringLiteral("VTCRASH"), 50);
        const QString log = live() + QStringLiteral("-wal");
        // The log must hold data, otherwise the test would not exercise recovery from the log.
        ASSERT_GT(fileBytes(log).size(), 0);
        writeBytes(crashed.filePath(QLatin1String(kDatabaseFile)), fileBytes(live()));
        writeBytes(crashed.filePath(QStringLiteral("vtdb.db-wal")), fileBytes(log));
    }
    const QStringList rows = rowsOf(live());

    // The start runs on the copied crash image, not on the original.
    ASSERT_TRUE(backupAndCompact(crashed.path()));
    EXPECT_EQ(rowsOf(crashed.filePath(QLatin1String(kBackupFile))), rows);
    EXPECT_EQ(rowsOf(crashed.filePath(QLatin1String(kDatabaseFile))), rows);
}

TEST_F(StartupTest, UnreadableDatabaseIsLeftExactlyAsItIs)
{
    const std::pair<const char*, std::function<void(const QString&)>> cases[] = {
        {"wrong key",
         [](const QString& path) {
             // Created under a different key, so opening it with the default key fails.
             Database db = Database::open(path, "another key");
             createSchema(db);
         }},
        {"not a database", [](const QString& path) { writeBytes(path, QByteArray(5000, 'x')); }},
    };
    for (const auto& [name, make] : cases) {
        SCOPED_TRACE(name);
        QTemporaryDir d;
        const QString db = d.filePath(QLatin1String(kDatabaseFile));
        const QString bak = d.filePath(QLatin1String(kBackupFile));
        make(db);
        writeBytes(bak, "an older backup");
        const QByteArray before = fileBytes(db);
        const QStringList entries =
            QDir(d.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);

        QString error;
        // The start must fail and report why, leaving the database, the backup and the directory
        // listing as they were.
        EXPECT_FALSE(backupAndCompact(d.path(), &error));
        EXPECT_TRUE(error.contains(QLatin1String("wrong key or not a database")))
            << error.toStdString();
        EXPECT_EQ(fileBytes(db), before);
        EXPECT_EQ(fileBytes(bak), QByteArray("an older backup"));
        EXPECT_EQ(QDir(d.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), entries);
    }
}

TEST_F(StartupTest, DatabaseHeldByAnotherProgramIsNotReplaced)
{
    makeDatabase();
    // This open connection plays the other program holding the file.
    Database terminal = Database::open(live());
    const QStringList rows = dumpRows(terminal);

    QString error;
    EXPECT_FALSE(backupAndCompact(dir.path(), &error));
    EXPECT_TRUE(error.contains(QLatin1String("in use"))) << error.toStdString();

    // The other program still works on the same file, and nothing was lost.
    terminal.exec("INSERT INTO Terminal_Ping_Requests DEFAULT VALUES");
    // Two rows: the one fill inserted plus the one just added.
    EXPECT_EQ(terminal.scalar("SELECT COUNT(*) FROM Terminal_Ping_Requests"), 2);
    Database server = Database::open(live());
    // All 300 records from makeDatabase are still there.
    EXPECT_EQ(server.scalar("SELECT COUNT(*) FROM Records"), 300);
    EXPECT_EQ(dumpRows(terminal).size(), rows.size() + 1);
}

TEST_F(StartupTest, FailedCompactionKeepsThePreviousDatabase)
{
    // A damaged page of the records table: the database opens, the copy cannot be made.
    makeDatabase(3000);
    QByteArray damaged = fileBytes(live());
    ASSERT_GT(damaged.size(), 20000);
    // Sixteen bytes near the end of the file are overwritten; the check below confirms the schema
    // still reads.
    damaged.replace(damaged.size() - 600, 16, QByteArray(16, 'X'));
    writeBytes(live(), damaged);
    {
        Database db = Database::open(live());
        ASSERT_EQ(db.scalar("SELECT COUNT(*) FROM Systems_Info"), 1)
            << "the damage must spare the schema";
    }

    QString error;
    EXPECT_FALSE(backupAndCompact(dir.path(), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(fileBytes(live()), damaged);
    // The backup is still taken before the compaction fails, so it holds the damaged file byte for
    // byte.
    EXPECT_EQ(fileBytes(backup()), damaged);
    EXPECT_EQ(files(), QStringList({"vtdb.bak", "vtdb.db"}));
}

TEST_F(StartupTest, LeftoversOfAnInterruptedRunDoNotDisturbTheNextStart)
{
    makeDatabase();
    const QStringList rows = rowsOf(live());
    // These files imitate what an interrupted run could leave; the start must clear them all.
    writeBytes(dir.filePath(QStringLiteral("vtdb.bak.part")), "half a copy");
    writeBytes(dir.filePath(QStringLiteral("vtdb.db.compact")), "half an export");
    writeBytes(dir.filePath(QStringLiteral("vtdb.db.compact-journal")), QByteArray(4096, '\x01'));
    writeBytes(dir.filePath(QStringLiteral("vtdb.db.compact-wal")), QByteArray(4096, '\x02'));
    writeBytes(backup(), "an older backup");
    writeBytes(dir.filePath(QStringLiteral("vtdb.bak-wal")), QByteArray(4096, '\x03'));
    writeBytes(dir.filePath(QStringLiteral("vtdb.bak-shm")), QByteArray(4096, '\x04'));

    QString error;
    ASSERT_TRUE(backupAndCompact(dir.path(), &error)) << error.toStdString();
    // Only the two real files may remain.
    EXPECT_EQ(files(), QStringList({"vtdb.bak", "vtdb.db"}));
    EXPECT_EQ(rowsOf(backup()), rows);
    EXPECT_EQ(rowsOf(live()), rows);
}

TEST_F(StartupTest, QueueNumbersAreNotReusedAfterCompaction)
{
    makeDatabase(10);
    std::int64_t lastId = 0;
    {
        Database db = Database::open(live());
        // The highest request number handed out before the live tables are emptied.
        lastId = db.scalar("SELECT MAX(TrmReq_Id) FROM Terminal_Requests");
        emptyLiveTables(db);
    }
    ASSERT_TRUE(backupAndCompact(dir.path()));
    Database db = Database::open(live());
    db.exec("INSERT INTO Terminal_Requests (TrmReq_SyI_Serialnumber) VALUES ('VT0001')");
    // Even with the table emptied and the file compacted, a new request must get a number above
    // every earlier one.
    EXPECT_GT(db.lastInsertRowId(), lastId);
}

} // namespace
} // namespace store
