// A terminal learns that the server wrote something: the file's data version seen
// from the watch's own connection, or the announcements of the live tables on
// PostgreSQL.

#include "store/change_watch.h"

#include "store/live_state.h"
#include "store/logs.h"
#include "store/schema.h"
#include "store/terminal_queues.h"
#include "store/terminal_view.h"
#include "support/test_database.h"
#include "support/wait.h"

#include <QFileInfo>
#include <QThread>
#include <atomic>

#include <gtest/gtest.h>

namespace store {
namespace {

const QString kUnit = QStringLiteral("A1000001");
// How soon a terminal must hear of a commit.
constexpr int kPromptMs = 1000;
constexpr int kIntervalMs = 100;

DatabaseAddress addressOf(const testsupport::TestDatabase& t)
{
    if (t.schema)
        return {Backend::Postgres, t.schema->conninfo()};
    return {Backend::File, t.db.path()};
}

// Counts the calls of `changed`, from the watch's thread.
struct Changes {
    std::atomic<int> count{0};
    std::function<void()> callback()
    {
        return [this] { ++count; };
    }
    // True once a call comes after `before` calls, within `ms`.
    bool after(int before, int ms = kPromptMs)
    {
        return testsupport::waitUntil([&] { return count.load() > before; }, 10, ms);
    }
};

// The watch connects on its own thread: write until it tells, so that it is known to
// watch, then let the last announcement arrive.
void waitUntilWatching(Database& db, Changes& changes)
{
    int faults = 0;
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            mirrorFaults(db, kUnit, {{FaultType::System, ++faults % 9}});
            return changes.count.load() > 0;
        },
        50));
    QThread::msleep(3 * kIntervalMs);
}

TEST(ChangeWatch, TellsOfACommitOfAnotherConnectionAndOfNothingElse)
{
    testsupport::TestDatabase t;
    Changes changes;
    ChangeWatch watch(addressOf(t), changes.callback(), kIntervalMs);
    waitUntilWatching(t.db, changes);

    int before = changes.count.load();
    QThread::msleep(5 * kIntervalMs);
    (void)unitsView(t.db);
    Database terminal = t.another();
    (void)unitsView(terminal);
    QThread::msleep(5 * kIntervalMs);
    EXPECT_EQ(changes.count.load(), before) << "no commit, no change";

    writeSystemCondition(t.db, kUnit, {1, 0, false, QDateTime(), std::nullopt});
    EXPECT_TRUE(changes.after(before)) << "a commit of the server";
    const std::int64_t request = queueTerminalRequest(terminal, kUnit, 3, QString());
    QThread::msleep(3 * kIntervalMs);
    before = changes.count.load();
    ASSERT_TRUE(completeRequest(t.db, request, 1));
    EXPECT_TRUE(changes.after(before)) << "a request answered";
}

TEST(ChangeWatch, StopsWithoutWaitingForItsInterval)
{
    testsupport::TestDatabase t;
    Changes changes;
    {
        ChangeWatch watch(addressOf(t), changes.callback(), 60000);
    }
    EXPECT_EQ(changes.count.load(), 0);
}

TEST(ChangeWatch, NeverMakesAMissingFileAndTellsOnceItIsThere)
{
    testsupport::TestDatabase t(Backend::File);
    const QString path = t.dir.filePath(QStringLiteral("later.db"));
    Changes changes;
    ChangeWatch watch({Backend::File, path}, changes.callback(), kIntervalMs);
    QThread::msleep(3 * kIntervalMs);
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(changes.count.load(), 0);

    {
        Database server = Database::open(path);
        createSchema(server);
    }
    EXPECT_TRUE(changes.after(0, testsupport::kWaitDeadlineMs))
        << "the watch reads the new file after its pause";
}

// Statements on PostgreSQL and whether terminals hear of them on the live channel.
struct Announcement {
    const char* what;
    const char* sql;
    bool announced;
};

TEST(ChangeWatch, OnPostgresTheLiveAndRegistrationTablesAnnounceEachStatement)
{
    if (!testsupport::onPostgres())
        GTEST_SKIP() << "the file has no announcements";
    testsupport::TestDatabase t;
    Changes changes;
    ChangeWatch watch(addressOf(t), changes.callback(), kIntervalMs);
    waitUntilWatching(t.db, changes);

    const std::vector<Announcement> statements = {
        {"a record", "INSERT INTO Records (Rec_SyI_Serialnumber) VALUES ('A1000001')", false},
        {"a ping", "INSERT INTO Terminal_Ping_Requests (TrmPingReq_Served) VALUES (0)", false},
        {"a request queued",
         "INSERT INTO Terminal_Requests (TrmReq_SyI_Serialnumber) VALUES ('A1000001')", false},
        {"a sensor's condition",
         "INSERT INTO Sensors_Current_Condition (SeCC_SyI_Serialnumber, SeCC_Sensornumber) "
         "VALUES ('A1000001', 1)",
         true},
        {"a sensor's event deleted", "DELETE FROM Sensors_Events", true},
        {"mains", "INSERT INTO Powermonitoring_Events (PmE_SyI_Serialnumber) VALUES ('A1')", true},
        {"mains condition", "UPDATE Powermonitoring_Current_Condition SET PmCC_Powerfault = 1",
         true},
        {"a unit's condition", "DELETE FROM Systems_Current_Condition", true},
        {"a unit registered", "INSERT INTO Systems_Info (SyI_Serialnumber) VALUES ('A2')", true},
        {"a sensor renamed", "UPDATE Sensors_Info SET SeI_Sensorname = 'x'", true},
        {"a mains input renamed", "UPDATE Powermonitoring_Info SET PmI_Powername = 'x'", true},
        {"an event logged", "INSERT INTO Events (Event_SyI_Serialnumber) VALUES ('A1')", true},
        {"a request answered", "UPDATE Terminal_Requests SET TrmReq_Requestcompleted = 1", true},
    };
    Database terminal = t.another();
    for (const Announcement& s : statements) {
        const int before = changes.count.load();
        terminal.exec(s.sql);
        if (s.announced) {
            EXPECT_TRUE(changes.after(before)) << s.what;
            QThread::msleep(kIntervalMs);
        } else {
            QThread::msleep(3 * kIntervalMs);
            EXPECT_EQ(changes.count.load(), before) << s.what;
        }
    }
}

// Servers of several sites may keep their tables in schemas of one database, whose
// channels all share: a terminal hears of its own schema's tables only.
TEST(ChangeWatch, OnPostgresAnotherSchemasWritesAreNotHeard)
{
    if (!testsupport::onPostgres())
        GTEST_SKIP() << "the file has no announcements";
    testsupport::TestDatabase own;
    testsupport::TestDatabase other;
    Changes changes;
    ChangeWatch watch(addressOf(own), changes.callback(), kIntervalMs);
    waitUntilWatching(own.db, changes);

    const int before = changes.count.load();
    for (int fault = 0; fault < 3; ++fault)
        mirrorFaults(other.db, kUnit, {{FaultType::System, fault}});
    QThread::msleep(3 * kIntervalMs);
    EXPECT_EQ(changes.count.load(), before);
    mirrorFaults(own.db, kUnit, {});
    EXPECT_TRUE(changes.after(before));
}

} // namespace
} // namespace store
