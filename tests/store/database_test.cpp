// The keyed connection as the server and the terminals meet it: a real encrypted
// file, a second connection, the sqlcipher tool, bound parameters, transactions.

#include "store/database.h"
#include "store/schema.h"
#include "store/systems.h"
#include "store_test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace store {
namespace {

using test::fileBytes;
using test::runTool;
using test::writeBytes;

// Each test gets its own temporary folder, and path() puts the kDatabaseFile name inside it, so no
// two tests ever touch the same file.
class DatabaseTest : public ::testing::Test {
  protected:
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QLatin1String(kDatabaseFile)); }

    // Builds a unit with every field filled for the given serial. The name is non-ASCII, so round
    // trips through the file and the tool also check text encoding. used is true, so unitsInUse
    // counts it.
    static RegisteredUnit unit(const QString& serial)
    {
        RegisteredUnit s;
        s.serialNumber = serial;
        s.model = QStringLiteral("VELTRANO-1C");
        s.softwareVersion = QStringLiteral("1.22");
        s.hardwareVersion = QStringLiteral("2.0");
        s.commPort = 3;
        s.baudRate = 76800;
        s.locationNumber = 7;
        s.name = QStringLiteral("Ψυκτικός θάλαμος");
        s.used = true;
        return s;
    }
};

// The server keeps its connection open throughout, while a second connection and the command-line
// tool both read and write the same file.
TEST_F(DatabaseTest, SharedWithASecondConnectionAndTheToolWhileTheServerStaysOpen)
{
    ASSERT_TRUE(dir.isValid());
    Database server = Database::open(path());
    createSchema(server);
    writeRegisteredUnit(server, unit(QStringLiteral("VT0001")));

    Database second = Database::open(path());
    EXPECT_EQ(second.scalar("SELECT COUNT(*) FROM Systems_Info"), 1);

    const auto read = runTool(
        path(),
        QStringLiteral(
            "PRAGMA journal_mode; SELECT SyI_Serialnumber, SyI_Systemname FROM Systems_Info;"));
    ASSERT_EQ(read.exitCode, 0) << read.err.toStdString();
    // The tool prints one line per result row, with columns joined by '|'. First comes the journal
    // mode the tool found, then the single unit with its name intact.
    EXPECT_EQ(read.out, QStringLiteral("wal\nVT0001|Ψυκτικός θάλαμος"));

    // A terminal queues a ping while the server holds its connection.
    const auto insert =
        runTool(path(), QStringLiteral("INSERT INTO Terminal_Ping_Requests DEFAULT VALUES;"));
    ASSERT_EQ(insert.exitCode, 0) << insert.err.toStdString();
    // The server's still-open connection sees the tool's insert. The ping got a positive id,
    // Served starts at 0, and the second step() proves there is exactly one row.
    Statement pings =
        server.prepare("SELECT TrmPingReq_Id, TrmPingReq_Served FROM Terminal_Ping_Requests");
    ASSERT_TRUE(pings.step());
    EXPECT_GT(pings.integer(0), 0);
    EXPECT_EQ(pings.integer(1), 0);
    EXPECT_FALSE(pings.step());
}

// Every opened connection is expected in write-ahead-log mode with a 5000 ms busy timeout, so a
// connection meeting a lock waits up to that long instead of failing at once.
TEST_F(DatabaseTest, ConnectionUsesWriteAheadLogAndBusyTimeout)
{
    Database db = Database::open(path());
    EXPECT_EQ(db.scalarText("PRAGMA journal_mode"), QStringLiteral("wal"));
    EXPECT_EQ(db.scalar("PRAGMA busy_timeout"), 5000);
}

// Checkpoints copy the log into the file, so the file grows with them and only with them.
TEST_F(DatabaseTest, CheckpointsCanBeSwitchedOff)
{
    Database db = Database::open(path());
    db.exec("CREATE TABLE Filler (Data BLOB)");
    const auto fill = [&db] { db.exec("INSERT INTO Filler VALUES (randomblob(200000))"); };
    const auto fileSize = [this] { return QFileInfo(path()).size(); };

    // With checkpoints off, the 200000-byte blob stays in the -wal log, so the test expects even
    // an explicit passive checkpoint to leave the main file's size unchanged.
    db.setCheckpoints(false);
    fill();
    const qint64 before = fileSize();
    checkpointPassive(db);
    EXPECT_EQ(fileSize(), before);

    // Switched back on, the same passive checkpoint copies the logged pages into the file, which
    // must then grow by more than the blob.
    db.setCheckpoints(true);
    checkpointPassive(db);
    EXPECT_GT(fileSize(), before + 200000);
}

TEST_F(DatabaseTest, FileAndLogHoldNoReadableText)
{
    const QByteArray serial = "VTPLAIN123";
    {
        Database db = Database::open(path());
        createSchema(db);
        writeRegisteredUnit(db, unit(QString::fromLatin1(serial)));
        // The log is read while the connection is still open, because SQLite normally removes the
        // -wal file when the last connection closes.
        const QByteArray log = fileBytes(path() + QStringLiteral("-wal"));
        ASSERT_FALSE(log.isEmpty());
        EXPECT_FALSE(log.contains(serial));
        EXPECT_FALSE(log.contains("Systems_Info"));
    }
    // After closing, the file must be larger than 1000 bytes, yet hold no plain SQLite header, no
    // schema names and none of the unit's text.
    const QByteArray bytes = fileBytes(path());
    ASSERT_GT(bytes.size(), 1000);
    for (const QByteArray& plain :
         {QByteArray("SQLite format 3"), QByteArray("Systems_Info"), QByteArray("SyI_Serialnumber"),
          serial, QByteArray("VELTRANO-1C")})
        EXPECT_FALSE(bytes.contains(plain)) << plain.constData();
}

// Three files that the default key cannot open: one made with another key, one of plain repeated
// text, and one written by the tool.
TEST_F(DatabaseTest, UnreadableFilesAreRefusedAndLeftByteIdentical)
{
    {
        Database other = Database::open(dir.filePath(QStringLiteral("other.db")), "some other key");
        createSchema(other);
    }
    writeBytes(dir.filePath(QStringLiteral("notes.db")),
               QByteArray("Not a database at all, just text.\n").repeated(200));
    {
        // Unlike the other runTool calls, this one passes an explicit empty third argument.
        const auto made = runTool(dir.filePath(QStringLiteral("plain.db")),
                                  QStringLiteral("CREATE TABLE t(a);"), QString());
        ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    }

    for (const char* name : {"other.db", "notes.db", "plain.db"}) {
        SCOPED_TRACE(name);
        const QString file = dir.filePath(QLatin1String(name));
        // The bytes are taken before the open attempt, so the final comparison shows the refused
        // open changed nothing. No -wal or -shm companion may be left behind either.
        const QByteArray before = fileBytes(file);
        ASSERT_FALSE(before.isEmpty());
        try {
            Database db = Database::open(file);
            ADD_FAILURE() << "opened";
        } catch (const StoreError& e) {
            // The message must name both the file and the cause, so the operator can tell which
            // file was refused and why.
            const std::string message = e.what();
            EXPECT_NE(message.find("cannot read " + file.toStdString()), std::string::npos)
                << message;
            EXPECT_NE(message.find("wrong key or not a database"), std::string::npos) << message;
        }
        EXPECT_EQ(fileBytes(file), before);
        EXPECT_FALSE(QFile::exists(file + QStringLiteral("-wal")));
        EXPECT_FALSE(QFile::exists(file + QStringLiteral("-shm")));
    }
}

TEST_F(DatabaseTest, InMemoryDatabaseTakesTheSchema)
{
    // ":memory:" is SQLite's name for a database that lives only in memory; the schema and unit
    // functions work on it as on a file.
    Database db = Database::open(QStringLiteral(":memory:"));
    createSchema(db);
    writeRegisteredUnit(db, unit(QStringLiteral("M1")));
    EXPECT_EQ(unitsInUse(db).size(), 1u);
}

TEST_F(DatabaseTest, OpenInAMissingFolderThrows)
{
    // Open does not create missing folders; it throws StoreError instead.
    EXPECT_THROW(Database::open(dir.filePath(QStringLiteral("no/such/folder/vtdb.db"))),
                 StoreError);
}

TEST_F(DatabaseTest, BoundParametersKeepHostileTextIntact)
{
    Database db = Database::open(path());
    createSchema(db);
    // The serials hold quotes, SQL comments, placeholder-like text, Greek letters and a null
    // QString. Each must be stored and found again unchanged.
    const QStringList serials = {
        QStringLiteral("A1'; DROP TABLE Systems_Info;--"),
        QStringLiteral("O'Brien"),
        QStringLiteral("\"quoted\" ; --"),
        QStringLiteral("?1 ?2 :name"),
        QStringLiteral("ΣΥΣΤΗΜΑ-Ω"),
        QString(),
    };
    for (const QString& serial : serials)
        writeRegisteredUnit(db, unit(serial));
    // A count of 6 means no serial overwrote another. The null string is its own distinct key.
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM Systems_Info"), serials.size());
    for (const QString& serial : serials) {
        const auto row = findRegisteredUnit(db, serial);
        ASSERT_TRUE(row.has_value()) << serial.toStdString();
        EXPECT_EQ(row->serialNumber, serial);
    }
}

TEST_F(DatabaseTest, ValuesComeBackAsBound)
{
    Database db = Database::open(path());
    db.exec("CREATE TABLE t (v)");
    // One of each Value kind: null, an int64 beyond 32 bits, a double, non-ASCII text, empty text,
    // a blob with an embedded zero byte, and an empty blob. Each must read back equal.
    const std::vector<Value> values = {Value{},
                                       Value{std::int64_t{-5'000'000'000}},
                                       Value{2.5},
                                       Value{QStringLiteral("Θερμοκρασία")},
                                       Value{QString()},
                                       Value{QByteArray("\0\x01\xff", 3)},
                                       Value{QByteArray()}};
    Statement insert = db.prepare("INSERT INTO t (v) VALUES (?)");
    for (const Value& v : values) {
        insert.bind(1, v).run();
        // One prepared statement is reused. reset() rewinds it after each run, so the next bind
        // and run start afresh.
        insert.reset();
    }
    Statement select = db.prepare("SELECT v FROM t ORDER BY rowid");
    for (const Value& v : values) {
        ASSERT_TRUE(select.step());
        EXPECT_EQ(select.value(0), v);
    }
    EXPECT_FALSE(select.step());
}

TEST_F(DatabaseTest, EveryIntegerTypeAndBooleanBindsAsAnInteger)
{
    Database db = Database::open(path());
    db.exec("CREATE TABLE t (a, b, c, d, e)");
    // Each integral bind overload stores a 64-bit integer. quint8 255 stays 255 rather than -1,
    // true becomes 1, and 2147483648u (one past INT32_MAX) keeps its value instead of wrapping
    // negative.
    db.prepare("INSERT INTO t VALUES (?, ?, ?, ?, ?)")
        .bind(1, qint64{1} << 40)
        .bind(2, quint8{255})
        .bind(3, short{-7})
        .bind(4, true)
        .bind(5, 2'147'483'648u)
        .run();
    Statement s = db.prepare("SELECT a, b, c, d, e FROM t");
    ASSERT_TRUE(s.step());
    EXPECT_EQ(s.value(0), Value{std::int64_t{1} << 40});
    EXPECT_EQ(s.value(1), Value{std::int64_t{255}});
    EXPECT_EQ(s.value(2), Value{std::int64_t{-7}});
    EXPECT_EQ(s.value(3), Value{std::int64_t{1}});
    EXPECT_EQ(s.value(4), Value{std::int64_t{2'147'483'648}});
}

// Stored times are read in place, not by QDateTime::fromString: the same result for
// every text, the edges of the calendar and the clock included.
TEST_F(DatabaseTest, StoredTimesReadAsTheGeneralParserReadsThem)
{
    // Covers a leap day, a non-leap 29 February, 31 April, hour 24, minute and second 60, month 0,
    // years 0, 1 and 9999, unpadded fields, trailing junk, a trailing space and slashes.
    for (const char* text : {"2024-02-29 23:59:59", "2023-02-29 12:00:00", "2024-04-31 00:00:00",
                             "2024-12-31 24:00:00", "2024-06-15 12:60:00", "2024-06-15 12:00:60",
                             "2024-00-10 10:00:00", "0000-01-01 00:00:00", "0001-01-01 00:00:00",
                             "9999-12-31 23:59:59", "2024-1-5 10:00:00", "2024-06-15 12:00:0x",
                             "2024-06-15 12:00:00 ", "2024/06/15 12:00:00",
                             // skipped by the clocks of Europe and repeated by them
                             "2025-03-30 03:30:00", "2025-03-30 02:30:00", "2025-10-26 03:30:00"}) {
        // Qt's parser with the stored format is the reference. fromDbDateTime must match it in
        // validity, value and time spec, and readStoredTime must match it in the date and time
        // parts.
        const QDateTime general =
            QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        const QDateTime read = fromDbDateTime(QString::fromLatin1(text));
        EXPECT_EQ(read.isValid(), general.isValid()) << text;
        if (general.isValid()) {
            EXPECT_EQ(read, general) << text;
            EXPECT_EQ(read.timeSpec(), general.timeSpec()) << text;
            const StoredTime stored = readStoredTime(QString::fromLatin1(text));
            EXPECT_EQ(stored.date, general.date()) << text;
            EXPECT_EQ(stored.time, general.time()) << text;
        }
    }
    // The date and the time as written, whatever the computer's own zone skips.
    const StoredTime skipped = readStoredTime(QStringLiteral("2025-03-30 03:30:00"));
    EXPECT_EQ(skipped.date, QDate(2025, 3, 30));
    EXPECT_EQ(skipped.time, QTime(3, 30));
    // Any text that fails leaves both the date and the time parts invalid.
    for (const char* bad : {"", "2024-13-01 00:00:00", "2024-03-05 25:00:00", "garbage"}) {
        EXPECT_FALSE(readStoredTime(QString::fromLatin1(bad)).date.isValid()) << bad;
        EXPECT_FALSE(readStoredTime(QString::fromLatin1(bad)).time.isValid()) << bad;
    }
}

TEST_F(DatabaseTest, DateTimesAreLocalTextToTheSecond)
{
    // The 450 ms are dropped because the stored text holds whole seconds; a null QDateTime gives a
    // null string.
    const QDateTime t(QDate(2024, 3, 5), QTime(7, 8, 9, 450));
    EXPECT_EQ(toDbDateTime(t), QStringLiteral("2024-03-05 07:08:09"));
    EXPECT_EQ(fromDbDateTime(QStringLiteral("2024-03-05 07:08:09")),
              QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9)));
    EXPECT_EQ(fromDbDateTime(QStringLiteral("2024-03-05 07:08:09")).timeSpec(), Qt::LocalTime);
    EXPECT_TRUE(toDbDateTime(QDateTime()).isNull());

    // A 'T' separator and a bare date are rejected as well, so only the exact stored form parses.
    for (const char* bad : {"", "garbage", "2024-13-01 00:00:00", "2024-03-05T07:08:09",
                            "2024-03-05 25:00:00", "2024-03-05"})
        EXPECT_FALSE(fromDbDateTime(QString::fromLatin1(bad)).isValid()) << bad;

    Database db = Database::open(path());
    db.exec("CREATE TABLE t (d TEXT)");
    // Binding a QDateTime stores the same text as toDbDateTime; a null one stores SQL NULL.
    db.prepare("INSERT INTO t (d) VALUES (?)").bind(1, t).run();
    db.prepare("INSERT INTO t (d) VALUES (?)").bind(1, QDateTime()).run();
    Statement s = db.prepare("SELECT d FROM t ORDER BY rowid");
    ASSERT_TRUE(s.step());
    EXPECT_EQ(s.text(0), QStringLiteral("2024-03-05 07:08:09"));
    ASSERT_TRUE(s.step());
    EXPECT_TRUE(s.isNull(0));
}

TEST_F(DatabaseTest, TransactionRollsBackUnlessCommitted)
{
    Database db = Database::open(path());
    db.exec("CREATE TABLE t (v INTEGER)");
    {
        // Leaving scope without commit() rolls back, and the connection is no longer in a
        // transaction afterwards.
        Transaction tx(db);
        db.exec("INSERT INTO t VALUES (1)");
    }
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM t"), 0);
    EXPECT_FALSE(db.inTransaction());
    {
        Transaction tx(db);
        db.exec("INSERT INTO t VALUES (2)");
        tx.commit();
    }
    EXPECT_EQ(db.scalar("SELECT SUM(v) FROM t"), 2);
}

// The first inner transaction, dropped uncommitted, undoes only its 10. The committed inner 100
// and the outer 1 remain, so the sum is 1 + 100 = 101.
TEST_F(DatabaseTest, NestedTransactionUndoesOnlyItsOwnWork)
{
    Database db = Database::open(path());
    db.exec("CREATE TABLE t (v INTEGER)");
    {
        Transaction outer(db);
        db.exec("INSERT INTO t VALUES (1)");
        {
            Transaction inner(db);
            db.exec("INSERT INTO t VALUES (10)");
        }
        {
            Transaction inner(db);
            db.exec("INSERT INTO t VALUES (100)");
            inner.commit();
        }
        outer.commit();
    }
    EXPECT_EQ(db.scalar("SELECT SUM(v) FROM t"), 101);
    EXPECT_FALSE(db.inTransaction());
}

TEST_F(DatabaseTest, TransactionIsVisibleToOthersOnlyAfterCommit)
{
    Database server = Database::open(path());
    server.exec("CREATE TABLE t (v INTEGER)");
    Database terminal = Database::open(path());
    // Until commit, the terminal's connection sees the table empty; right after commit it sees the
    // row.
    Transaction tx(server);
    server.exec("INSERT INTO t VALUES (1)");
    EXPECT_EQ(terminal.scalar("SELECT COUNT(*) FROM t"), 0);
    tx.commit();
    EXPECT_EQ(terminal.scalar("SELECT COUNT(*) FROM t"), 1);
}

TEST_F(DatabaseTest, SqlErrorsThrowWithTheStatement)
{
    Database db = Database::open(path());
    createSchema(db);
    // Prepare errors carry the statement text, checked here through the table name "Nowhere".
    try {
        (void)db.prepare("SELECT nothing FROM Nowhere");
        ADD_FAILURE() << "prepared";
    } catch (const StoreError& e) {
        EXPECT_NE(std::string(e.what()).find("Nowhere"), std::string::npos) << e.what();
    }
    EXPECT_THROW(db.exec("NOT SQL"), StoreError);
    // The serial number is unique.
    writeRegisteredUnit(db, unit(QStringLiteral("VT1")));
    // A second insert of the same serial must throw and leave the single row in place.
    Statement dup = db.prepare("INSERT INTO Systems_Info (SyI_Serialnumber) VALUES (?)");
    dup.bind(1, QStringLiteral("VT1"));
    EXPECT_THROW(dup.run(), StoreError);
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM Systems_Info"), 1);
}

} // namespace
} // namespace store
