// The headless server on PostgreSQL while the database server restarts in the middle
// of a drain, with a half page's rows inserted and its cursor not yet moved: every
// connection is cut, the server reports it once, keeps the unit on line, connects
// again and goes on, and the copy ends with every record of the unit's memory exactly
// once. The cluster is the test's own: the shared one serves other tests meanwhile.

#include "support/headless_server.h"
#include "support/test_backend.h"

#include <csignal>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace {

using testsupport::SimulatedUnit;

// A week of records every five minutes on two inputs: some twenty half pages an
// input, so the drain takes many cycles.
std::vector<SimulatedUnit> plant()
{
    sim::UnitConfig cfg = testsupport::simulatedConfig("A1000001", "VELTRANO-1C", 115200);
    cfg.historyDays = 7;
    cfg.loggingMinutes = 5;
    return {{1, cfg, {20, 4}, {}}};
}

// A base before the fixture, so that the cluster runs before the data folder makes
// its schema there and after the server has ended.
struct OwnCluster {
    OwnCluster()
    {
        if (testsupport::onPostgres())
            cluster.emplace();
    }
    [[nodiscard]] QString conninfo() const { return cluster ? cluster->conninfo() : QString(); }

    std::optional<testsupport::PrivateCluster> cluster;
};

class PostgresRestart : private OwnCluster, public testsupport::HeadlessServerTest {
  protected:
    PostgresRestart() : HeadlessServerTest(plant(), conninfo()) {}

    void SetUp() override
    {
        if (!testsupport::onPostgres())
            GTEST_SKIP() << "a database server restart needs PostgreSQL";
        HeadlessServerTest::SetUp();
    }

    std::int64_t recordsCopied() { return terminal->scalar("SELECT COUNT(*) FROM Records"); }

    // True once the server waits for a cursor row that a terminal holds: the rows of
    // the half page are inserted, the transaction is open.
    bool serverWaitsToMoveACursor()
    {
        return terminal->scalar("SELECT count(*) FROM pg_stat_activity "
                                "WHERE wait_event_type = 'Lock' "
                                "AND query LIKE '%UPDATE Sensors_Info SET SeI_RecordsTable%'")
               > 0;
    }

    void restartDatabaseServer()
    {
        cluster->restart();
        // The terminal's own connection went with the server.
        terminal = folder.connect();
    }
};

// Keeps the cursor row of input 1 in a transaction of this connection until the
// connection ends.
void holdCursorRow(store::Database& db, const QString& serial)
{
    db.exec("BEGIN");
    store::Statement hold = db.prepare("SELECT SeI_Sensornumber FROM Sensors_Info "
                                       "WHERE SeI_SyI_Serialnumber = ? AND SeI_Sensornumber = 1 "
                                       "FOR UPDATE");
    hold.bind(1, serial);
    ASSERT_TRUE(hold.step());
}

TEST_F(PostgresRestart, ARestartDuringADrainLosesAndDuplicatesNoRecord)
{
    const SimulatedUnit& u = units[0];
    ASSERT_NO_FATAL_FAILURE(startServer({}));
    ASSERT_TRUE(waitFor([&] { return recordsCopied() > 0; })) << "no record was copied\n"
                                                              << serverOutput().toStdString();
    store::Database holder = folder.connect();
    ASSERT_NO_FATAL_FAILURE(holdCursorRow(holder, u.cfg.serial));
    ASSERT_TRUE(waitFor([&] { return serverWaitsToMoveACursor(); }))
        << "the server did not come to move input 1's cursor\n"
        << serverOutput().toStdString();
    ASSERT_FALSE(copiedEverything(u)) << "the drain ended before the restart";

    ASSERT_NO_THROW(restartDatabaseServer());

    ASSERT_TRUE(waitFor([&] { return copiedEverything(u); }))
        << "the unit's memory was not copied after the restart\n"
        << serverOutput().toStdString();
    ::kill(static_cast<pid_t>(server.processId()), SIGINT);
    EXPECT_EQ(finish(), 0) << serverOutput().toStdString();

    expectMemoryCopied(u);
    const QString printed = serverOutput();
    EXPECT_EQ(printed.count(QStringLiteral("is lost; it is tried again")), 1)
        << printed.toStdString();
    EXPECT_TRUE(printed.contains(QStringLiteral("connected again to the database")))
        << printed.toStdString();
    // The unit answered all along: off line only at the stop.
    EXPECT_EQ(printed.count(u.cfg.serial + QStringLiteral(" (COM1): ΟΧΙ")), 1)
        << printed.toStdString();
}

} // namespace
