// The start-up backup and compaction on real files: the backup holds the
// previous run's database exactly, a damaged database never replaces it, the
// database is compacted when enough of it is free, and whatever fails or was
// interrupted, a whole database stays under vtdb.db.

#include "store/backup.h"
#include "store/schema.h"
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
using Verdict = StartupFiles::Verdict;

class BackupTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString live() const { return dir.filePath(QLatin1String(kDatabaseFile)); }
    QString backup() const { return dir.filePath(QLatin1String(kBackupFile)); }

    QStringList files() const
    {
        return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }

    static QStringList rowsOf(const QString& path)
    {
        Database db = Database::open(path);
        return dumpRows(db);
    }

    // A database as a run leaves it: registrations, logs, live rows, and free
    // pages from deleted records for the compaction to take back.
    static void fill(Database& db, const QString& serial, int records)
    {
        createSchema(db);
        RegisteredUnit unit;
        unit.serialNumber = serial;
        unit.model = QStringLiteral("VELTRANO-1C");
        unit.used = true;
        Transaction tx(db);
        writeRegisteredUnit(db, unit);
        Statement rec = db.prepare("INSERT INTO Records (Rec_SyI_Serialnumber, "
                                   "Rec_SeI_Sensornumber, Rec_Datetime, Rec_Value, Rec_Sensortype,"
                                   " Rec_SensRecSN) VALUES (?, ?, ?, ?, ?, ?)");
        for (int i = 1; i <= records; ++i) {
            rec.bind(1, serial)
                .bind(2, 1 + i % 20)
                .bind(3, QStringLiteral("2024-01-01 00:00:00"))
                .bind(4, i / 10.0)
                .bind(5, 0)
                .bind(6, i)
                .run();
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

    void makeDatabase(int records = 300, int deleted = 0)
    {
        Database db = Database::open(live());
        fill(db, QStringLiteral("VT0001"), records);
        if (deleted > 0)
            db.prepare("DELETE FROM Records WHERE Rec_SensRecSN <= ?").bind(1, deleted).run();
    }

    // Runs the start-up's part and expects the database ready for the open.
    void startReady()
    {
        const StartupFiles result = backupAndCompact(dir.path());
        ASSERT_EQ(result.verdict, Verdict::Ready) << result.detail.toStdString();
        ASSERT_TRUE(result.compactionOK) << result.detail.toStdString();
    }

    QTemporaryDir dir;
};

TEST_F(BackupTest, MissingDatabaseIsFineAndCreatesNothing)
{
    const StartupFiles result = backupAndCompact(dir.path());
    EXPECT_EQ(result.verdict, Verdict::Ready);
    EXPECT_TRUE(result.compactionOK);
    EXPECT_TRUE(result.detail.isEmpty());
    EXPECT_TRUE(files().isEmpty()) << files().join(QLatin1Char(' ')).toStdString();
}

TEST_F(BackupTest, MissingDatabaseIsRestoredFromTheBackup)
{
    makeDatabase(50, 10);
    const QStringList rows = rowsOf(live());
    startReady();
    ASSERT_TRUE(QFile::remove(live()));
    // A log left without its database must not be read into the restored one.
    writeBytes(live() + QStringLiteral("-wal"), QByteArray(8192, '\x07'));

    // Two starts: the second must not replace the only copy by an empty database.
    startReady();
    startReady();
    EXPECT_EQ(rowsOf(live()), rows);
    EXPECT_EQ(rowsOf(backup()), rows);
}

TEST_F(BackupTest, GoodStartKeepsTheExactBackupAndCompactsTheDatabase)
{
    makeDatabase(6000, 5000);
    const QByteArray before = fileBytes(live());
    const QStringList rows = rowsOf(live());

    startReady();

    EXPECT_EQ(files(), QStringList({"vtdb.bak", "vtdb.db"}));
    EXPECT_EQ(fileBytes(backup()), before);
    const QByteArray after = fileBytes(live());
    EXPECT_LT(after.size(), before.size() / 2);
    EXPECT_FALSE(after.contains("SQLite format 3"));

    // As a terminal finds it: same key, write-ahead log, schema version, page size, sound.
    const auto tool = runTool(live(), QStringLiteral("PRAGMA journal_mode; PRAGMA user_version; "
                                                     "PRAGMA page_size; PRAGMA quick_check;"));
    ASSERT_EQ(tool.exitCode, 0) << tool.err.toStdString();
    EXPECT_EQ(tool.out, QStringLiteral("wal\n%1\n1024\nok").arg(kSchemaVersion));
    EXPECT_EQ(rowsOf(live()), rows);
}

TEST_F(BackupTest, CompactsOnlyWhenEnoughOfTheFileIsFree)
{
    struct Case {
        int records;
        int deleted;
        bool compacted;
    };
    // 3000 records fill about 150 pages of about 190; deleting the first 500 frees
    // about 25 of them, 2500 about 125.
    const Case cases[] = {{3000, 0, false}, {3000, 500, false}, {3000, 2500, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.deleted);
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
        makeDatabase(c.records, c.deleted);
        double freeShare = 0;
        {
            Database db = Database::open(live());
            freeShare =
                double(db.scalar("PRAGMA freelist_count")) / double(db.scalar("PRAGMA page_count"));
        }
        ASSERT_EQ(freeShare > kCompactionFreeShare, c.compacted) << freeShare;
        const QByteArray before = fileBytes(live());
        const QStringList rows = rowsOf(live());

        startReady();
        EXPECT_EQ(fileBytes(backup()), before);
        if (c.compacted)
            EXPECT_LT(fileBytes(live()).size(), before.size());
        else
            EXPECT_EQ(fileBytes(live()), before);
        EXPECT_EQ(rowsOf(live()), rows);
    }
}

TEST_F(BackupTest, TwoStartsInARowLeaveTheFirstStartsDatabaseInTheBackup)
{
    makeDatabase();
    startReady();
    const QByteArray firstLeft = fileBytes(live());
    const QStringList firstRows = rowsOf(live());

    startReady();
    EXPECT_EQ(fileBytes(backup()), firstLeft);
    EXPECT_EQ(rowsOf(backup()), firstRows);
    EXPECT_EQ(rowsOf(live()), firstRows);

    // A run between two starts: its rows are in the next backup.
    {
        Database db = Database::open(live());
        db.exec("INSERT INTO Events (Event_SyI_Serialnumber, Event_SystemEventSN) VALUES "
                "('VT0001', 2)");
    }
    const QStringList runRows = rowsOf(live());
    ASSERT_NE(runRows, firstRows);
    startReady();
    EXPECT_EQ(rowsOf(backup()), runRows);
    EXPECT_EQ(rowsOf(live()), runRows);
}

TEST_F(BackupTest, RowsOfARunThatEndedWithoutClosingReachTheBackup)
{
    // The image a crash leaves: the file and a log holding committed rows.
    QTemporaryDir crashed;
    {
        Database db = Database::open(live());
        fill(db, QStringLiteral("VTCRASH"), 50);
        const QString log = live() + QStringLiteral("-wal");
        ASSERT_GT(fileBytes(log).size(), 0);
        writeBytes(crashed.filePath(QLatin1String(kDatabaseFile)), fileBytes(live()));
        writeBytes(crashed.filePath(QStringLiteral("vtdb.db-wal")), fileBytes(log));
    }
    const QStringList rows = rowsOf(live());

    const StartupFiles result = backupAndCompact(crashed.path());
    ASSERT_EQ(result.verdict, Verdict::Ready) << result.detail.toStdString();
    EXPECT_EQ(rowsOf(crashed.filePath(QLatin1String(kBackupFile))), rows);
    EXPECT_EQ(rowsOf(crashed.filePath(QLatin1String(kDatabaseFile))), rows);
}

// A database that cannot prove itself whole never replaces the backup; both files
// stay exactly as they were, and nothing is left beside them.
struct Refused {
    const char* name;
    std::function<void(const QString& path)> make;
    Verdict verdict;
    const char* said;
};

class RefusedDatabase : public BackupTest, public ::testing::WithParamInterface<Refused> {};

TEST_P(RefusedDatabase, LeavesBothFilesExactlyAsTheyWere)
{
    makeDatabase(3000);
    const QByteArray good = fileBytes(live());
    writeBytes(backup(), good);
    GetParam().make(live());
    const QByteArray before = fileBytes(live());
    const QStringList entries = files();

    for (int start = 0; start < 2; ++start) {
        const StartupFiles result = backupAndCompact(dir.path());
        EXPECT_EQ(result.verdict, GetParam().verdict);
        EXPECT_TRUE(result.detail.contains(QString::fromUtf8(GetParam().said)))
            << result.detail.toStdString();
        EXPECT_TRUE(result.detail.contains(live())) << result.detail.toStdString();
        EXPECT_EQ(fileBytes(live()), before);
        EXPECT_EQ(fileBytes(backup()), good);
        EXPECT_EQ(files(), entries);
    }
}

// One byte changed in a data page, the way a bad sector or a torn write leaves it.
void flipByte(const QString& path, qsizetype offset)
{
    QByteArray bytes = fileBytes(path);
    ASSERT_GT(bytes.size(), offset);
    bytes[offset] = char(bytes[offset] ^ 0x01);
    writeBytes(path, bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RefusedDatabase,
    ::testing::Values(
        Refused{"empty file", [](const QString& path) { writeBytes(path, QByteArray()); },
                Verdict::Damaged, "empty"},
        Refused{"one byte of a data page", [](const QString& path) { flipByte(path, 2248); },
                Verdict::Damaged, "fails its check"},
        Refused{"a records page late in the file",
                [](const QString& path) { flipByte(path, fileBytes(path).size() - 600); },
                Verdict::Damaged, "fails its check"},
        Refused{"cut short",
                [](const QString& path) {
                    writeBytes(path, fileBytes(path).left(fileBytes(path).size() / 2));
                },
                Verdict::Damaged, "fails its check"},
        Refused{"no tables",
                [](const QString& path) {
                    QFile::remove(path);
                    Database db = Database::open(path);
                    db.exec("CREATE TABLE Other (x)");
                },
                Verdict::Damaged, "missing tables: Systems_Info, Sensors_Info"},
        Refused{"wrong key",
                [](const QString& path) {
                    QFile::remove(path);
                    Database db = Database::open(path, "another key");
                    createSchema(db);
                },
                Verdict::Unusable, "wrong key or not a database"},
        Refused{"not a database",
                [](const QString& path) { writeBytes(path, QByteArray(5000, 'x')); },
                Verdict::Unusable, "wrong key or not a database"}),
    [](const auto& p) {
        QString name = QString::fromUtf8(p.param.name);
        name.replace(QLatin1Char(' '), QLatin1Char('_'));
        return name.toStdString();
    });

TEST_F(BackupTest, DamagedDatabaseWithoutABackupCreatesNone)
{
    makeDatabase(3000);
    flipByte(live(), 2248);
    const QByteArray before = fileBytes(live());

    const StartupFiles result = backupAndCompact(dir.path());
    EXPECT_EQ(result.verdict, Verdict::Damaged);
    EXPECT_EQ(fileBytes(live()), before);
    EXPECT_EQ(files(), QStringList({"vtdb.db"}));
}

// A terminal that keeps the file open: the backup is taken anyway, as the snapshot
// its check saw, and only the compaction waits for a start without terminals.
TEST_F(BackupTest, BackupIsTakenBesideATerminalThatHoldsTheDatabase)
{
    makeDatabase(6000, 5000);
    Database terminal = Database::open(live());
    terminal.exec("INSERT INTO Events (Event_SyI_Serialnumber, Event_SystemEventSN) VALUES "
                  "('VT0001', 9)");
    terminal.exec("BEGIN");
    const QStringList rows = dumpRows(terminal);
    const std::int64_t pages = terminal.scalar("PRAGMA page_count");

    startReady();

    EXPECT_EQ(rowsOf(backup()), rows);
    const auto tool = runTool(backup(), QStringLiteral("PRAGMA journal_mode; PRAGMA user_version; "
                                                       "PRAGMA quick_check;"));
    ASSERT_EQ(tool.exitCode, 0) << tool.err.toStdString();
    EXPECT_EQ(tool.out, QStringLiteral("wal\n%1\nok").arg(kSchemaVersion));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("vtdb.bak.part"))));

    // The terminal works on as before, on the same file, not compacted.
    terminal.exec("COMMIT");
    terminal.exec("INSERT INTO Terminal_Ping_Requests DEFAULT VALUES");
    EXPECT_EQ(terminal.scalar("SELECT COUNT(*) FROM Terminal_Ping_Requests"), 2);
    EXPECT_EQ(terminal.scalar("PRAGMA page_count"), pages);
    Database server = Database::open(live());
    EXPECT_EQ(server.scalar("SELECT COUNT(*) FROM Records"), 1000);
}

// The check and the copy hold the file alone: an exclusive open is refused at once
// beside any other connection, idle or not, and leaves the file to it.
TEST_F(BackupTest, ExclusiveOpenIsRefusedBesideAnyOtherConnection)
{
    makeDatabase();
    {
        Database alone = Database::open(live(), kDatabasePassword, Sharing::Exclusive);
        EXPECT_THROW(Database::open(live(), kDatabasePassword, Sharing::Exclusive), InUseError);
    }
    Database idle = Database::open(live());
    EXPECT_THROW(Database::open(live(), kDatabasePassword, Sharing::Exclusive), InUseError);
    EXPECT_EQ(idle.scalar("SELECT COUNT(*) FROM Records"), 300);
    idle.close();
    EXPECT_NO_THROW(Database::open(live(), kDatabasePassword, Sharing::Exclusive));
}

TEST_F(BackupTest, LeftoversOfAnInterruptedRunDoNotDisturbTheNextStart)
{
    makeDatabase();
    const QStringList rows = rowsOf(live());
    writeBytes(dir.filePath(QStringLiteral("vtdb.bak.part")), "half a copy");
    writeBytes(dir.filePath(QStringLiteral("vtdb.bak.part-journal")), QByteArray(4096, '\x01'));
    writeBytes(dir.filePath(QStringLiteral("vtdb.db.part")), "half a restore");
    writeBytes(backup(), "an older backup");
    writeBytes(dir.filePath(QStringLiteral("vtdb.bak-wal")), QByteArray(4096, '\x03'));
    writeBytes(dir.filePath(QStringLiteral("vtdb.bak-shm")), QByteArray(4096, '\x04'));

    startReady();
    EXPECT_EQ(files(), QStringList({"vtdb.bak", "vtdb.db"}));
    EXPECT_EQ(rowsOf(backup()), rows);
    EXPECT_EQ(rowsOf(live()), rows);
}

TEST_F(BackupTest, QueueNumbersAreNotReusedAfterCompaction)
{
    makeDatabase(3000, 2900);
    std::int64_t lastId = 0;
    {
        Database db = Database::open(live());
        lastId = db.scalar("SELECT MAX(TrmReq_Id) FROM Terminal_Requests");
        emptyLiveTables(db);
    }
    startReady();
    Database db = Database::open(live());
    db.exec("INSERT INTO Terminal_Requests (TrmReq_SyI_Serialnumber) VALUES ('VT0001')");
    EXPECT_GT(db.lastInsertRowId(), lastId);
}

} // namespace
} // namespace store
