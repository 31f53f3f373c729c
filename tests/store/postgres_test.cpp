// The store on PostgreSQL: what terminals rely on (names without quotes, the text of
// timestamps and flags), one server per database, a connection lost and made again
// without half-done writes, and the announcements of the terminals' queues.

#include "store/logs.h"
#include "store/postgres_backend.h"
#include "store/queue_listener.h"
#include "store/schema.h"
#include "store/systems.h"
#include "store/terminal_queues.h"
#include "support/rows.h"
#include "support/test_backend.h"
#include "support/test_database.h"
#include "support/wait.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <mutex>

namespace {

using store::Database;
using store::Statement;

TEST(Placeholders, AreNumberedOutsideQuotesAndComments)
{
    const struct {
        const char* sql;
        const char* numbered;
        int count;
    } cases[] = {
        {"SELECT 1", "SELECT 1", 0},
        {"UPDATE t SET a = ? WHERE b = ? AND c = ?", "UPDATE t SET a = $1 WHERE b = $2 AND c = $3",
         3},
        {"SELECT '?', \"a?\" FROM t WHERE x = ?", "SELECT '?', \"a?\" FROM t WHERE x = $1", 1},
        {"SELECT 'it''s ?' WHERE y = ?", "SELECT 'it''s ?' WHERE y = $1", 1},
        {"SELECT ? -- why?\n, ?", "SELECT $1 -- why?\n, $2", 2},
    };
    for (const auto& c : cases) {
        int count = -1;
        EXPECT_EQ(store::backend::numberPlaceholders(c.sql, count), QByteArray(c.numbered))
            << c.sql;
        EXPECT_EQ(count, c.count) << c.sql;
    }
}

TEST(ConnectionString, APasswordOrAnUnreadableStringIsRefused)
{
    EXPECT_EQ(store::connectionStringProblem(QStringLiteral("postgresql://veltrano@db1:5433/site")),
              QString());
    EXPECT_EQ(store::connectionStringProblem(QStringLiteral("host=db1 dbname=site user=veltrano")),
              QString());
    for (const char* bad : {"postgresql://veltrano:secret@db1/site", "host=db1 password=secret",
                            "host=db1 dbname", "", "postgresql://db1/site?nonsense=1"}) {
        EXPECT_FALSE(store::connectionStringProblem(QString::fromUtf8(bad)).isEmpty()) << bad;
    }
    EXPECT_TRUE(store::connectionStringProblem(QStringLiteral("host=db1 password=secret"))
                    .contains(QLatin1String("PGPASSWORD")));
}

TEST(ConnectionString, TheOperatorsStringComesLastSoItOverridesTheDefaults)
{
    const auto p = store::backend::connectParameters(QStringLiteral("connect_timeout=30 host=x"));
    ASSERT_FALSE(p.keywords.empty());
    EXPECT_EQ(p.keywords.back(), QByteArray("dbname"));
    EXPECT_EQ(p.values.back(), QByteArray("connect_timeout=30 host=x"));
    EXPECT_NE(std::find(p.keywords.begin(), p.keywords.end(), QByteArray("connect_timeout")),
              p.keywords.end());
}

TEST(ConnectionString, AServerThatIsNotThereIsAStoreError)
{
    EXPECT_THROW(Database::connect(QStringLiteral("host=/nonexistent-folder port=1 dbname=x "
                                                  "connect_timeout=2")),
                 store::StoreError);
}

class OnPostgres : public ::testing::Test {
  protected:
    void SetUp() override
    {
        if (!testsupport::onPostgres())
            GTEST_SKIP() << "needs the PostgreSQL cluster of the test run";
        t = std::make_unique<testsupport::TestDatabase>();
    }
    // Tries `act` until it stops throwing ConnectionLostError; false when it never did.
    template <typename Act> bool whenBack(Act act)
    {
        return testsupport::waitUntil(
            [&act] {
                try {
                    act();
                    return true;
                } catch (const store::ConnectionLostError&) {
                    return false;
                }
            },
            100);
    }

    std::unique_ptr<testsupport::TestDatabase> t;
};

TEST_F(OnPostgres, TerminalsUseTheSchemasNamesWithoutQuotesAndReadTheFilesTextForms)
{
    Database terminal = t->another();
    terminal.exec("INSERT INTO Records (Rec_SyI_Serialnumber, Rec_SeI_Sensornumber, Rec_Datetime, "
                  "Rec_Value, Rec_Sensortype, Rec_SensRecSN) "
                  "VALUES ('A1', 3, '2024-03-01 10:15:00', 21.5, 0, 7)");
    EXPECT_EQ(terminal.scalarText("select rec_datetime from records"),
              QStringLiteral("2024-03-01 10:15:00"));
    EXPECT_EQ(terminal.scalarText("SELECT Rec_Value FROM Records"), QStringLiteral("21.5"));
    EXPECT_EQ(terminal.scalar("SELECT TrmReq_Id FROM Terminal_Requests"), 0);
    const auto id = [&terminal] {
        terminal.exec("INSERT INTO Terminal_Requests (TrmReq_SyI_Serialnumber, "
                      "TrmReq_Requesttype, TrmReq_Attributes) VALUES ('A1', 3, 'Όνομα')");
        return terminal.lastInsertRowId();
    };
    const std::int64_t first = id();
    EXPECT_EQ(id(), first + 1);
    EXPECT_EQ(terminal.scalar("SELECT COUNT(*) FROM Terminal_Requests WHERE "
                              "TrmReq_Requestcompleted = 0"),
              2)
        << "a new request starts as not completed, a number as in the file";
    EXPECT_EQ(store::missingTables(t->db), QStringList());
}

TEST_F(OnPostgres, TheSchemaIsMadeOnceAndANewerOneIsRefused)
{
    store::createSchema(t->db);
    EXPECT_EQ(t->db.scalar("SELECT COUNT(*) FROM Schema_Version"), 1);
    t->db.exec("UPDATE Schema_Version SET Version = Version + 1");
    EXPECT_THROW(store::createSchema(t->db), store::StoreError);
}

TEST_F(OnPostgres, OneServerPerDatabase)
{
    ASSERT_TRUE(t->db.takeServerLock());
    {
        Database second = t->another();
        EXPECT_FALSE(second.takeServerLock());
    }
    Database third = t->another();
    t->db.close();
    // The lock goes with the session, which the database server ends a moment later.
    EXPECT_TRUE(testsupport::waitUntil([&] { return third.takeServerLock(); }));
}

TEST_F(OnPostgres, ALostConnectionKeepsNothingHalfDoneAndIsMadeAgainWithTheLock)
{
    ASSERT_TRUE(t->db.takeServerLock());
    store::RegisteredUnit unit;
    unit.serialNumber = QStringLiteral("A1");
    {
        store::Transaction transaction(t->db);
        store::writeRegisteredUnit(t->db, unit);
        testsupport::endSession(t->db);
        EXPECT_THROW(transaction.commit(), store::ConnectionLostError);
    }
    // At once again: the pause before the next attempt has not passed.
    EXPECT_THROW(store::servePings(t->db), store::ConnectionLostError);
    EXPECT_TRUE(whenBack([&] { store::servePings(t->db); }));
    EXPECT_EQ(store::findRegisteredUnit(t->db, unit.serialNumber), std::nullopt);
    Database second = t->another();
    EXPECT_FALSE(second.takeServerLock()) << "the lock is taken again with the connection";
}

TEST_F(OnPostgres, AHalfPageWhoseBatchMeetsALostConnectionIsStoredOnceWhenItIsBack)
{
    const QString serial = QStringLiteral("A1");
    testsupport::addSensor(t->db, serial, 1, true, 0, 0);
    std::vector<store::RecordRow> rows;
    for (int i = 1; i <= 102; ++i)
        rows.push_back({QDateTime(QDate(2024, 3, 1), QTime(0, 0)).addSecs(60 * i), 0.5f * i, i});
    const auto store = [&] { store::storeRecords(t->db, serial, 1, 0, rows, {{9, 0}, 102}); };
    // The session is gone before the batch reaches it: its answers never come.
    testsupport::endSession(t->db);
    EXPECT_THROW(store(), store::ConnectionLostError);
    EXPECT_FALSE(t->db.inTransaction());
    EXPECT_TRUE(whenBack(store));
    EXPECT_EQ(t->db.scalar("SELECT COUNT(*) FROM Records"), 102);
    EXPECT_EQ(t->db.scalar("SELECT COUNT(DISTINCT Rec_SensRecSN) FROM Records"), 102);
    EXPECT_EQ(store::unitOnRecord(t->db, serial).recordsFiles.at(0).cursor.lastNumber, 102);
}

TEST_F(OnPostgres, InsertsIntoTheQueuesAreAnnounced)
{
    // The list never leaves the mutex: a copy handed out shares its data with the
    // listener's thread, whose next append would detach it unordered with this
    // thread's release of the copy (Qt checks sharing with a relaxed load).
    std::mutex mutex;
    QStringList heard;
    const auto wasHeard = [&](const QString& table) {
        std::lock_guard lock(mutex);
        return heard.contains(table);
    };
    store::QueueListener listener(t->schema->conninfo(), [&](const QString& table) {
        std::lock_guard lock(mutex);
        heard << table;
    });
    Database terminal = t->another();
    // The listener connects on its own thread: queue until it hears.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            terminal.exec("INSERT INTO Terminal_Ping_Requests (TrmPingReq_Served) VALUES (0)");
            return wasHeard(QStringLiteral("terminal_ping_requests"));
        },
        50));
    terminal.exec("INSERT INTO Terminal_Requests (TrmReq_SyI_Serialnumber, TrmReq_Requesttype) "
                  "VALUES ('A1', 1)");
    EXPECT_TRUE(
        testsupport::waitUntil([&] { return wasHeard(QStringLiteral("terminal_requests")); }));
}

} // namespace
