// The headless server on PostgreSQL as an installation with terminals on other
// computers runs it: one server per database, whatever its data folder.

#include "support/headless_server.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using testsupport::simulatedConfig;

// One simulated unit on COM1 at 115200; no connection string is passed, so unlike a private
// cluster this fixture uses the PostgreSQL cluster the whole run shares.
class PostgresServer : public testsupport::HeadlessServerTest {
  protected:
    PostgresServer()
        : HeadlessServerTest({{1, simulatedConfig("A1000001", "VELTRANO-1C", 115200), {20, 4}, {}}})
    {
    }
    void SetUp() override
    {
        // Skipping before the base SetUp means no server or connection is made on other back ends.
        if (!testsupport::onPostgres())
            GTEST_SKIP() << "needs the PostgreSQL cluster of the test run";
        HeadlessServerTest::SetUp();
    }
};

TEST_F(PostgresServer, ASecondServerOnTheSameDatabaseEndsSilentlyWhateverItsFolder)
{
    ASSERT_NO_FATAL_FAILURE(startServer({}));
    ASSERT_TRUE(waitFor([&] {
        // The first server must hold the database, with the unit on line, before the second one
        // starts.
        return terminal->scalar("SELECT SyI_Online FROM Systems_Info") == 1;
    })) << serverOutput().toStdString();

    // The second server gets a fresh, empty data folder, so its refusal can come only from the
    // database it shares with the first.
    QTemporaryDir otherFolder;
    QProcess second;
    // Same environment as the first server, so both reach the same database the same way.
    second.setProcessEnvironment(server.processEnvironment());
    second.start(testsupport::kServerProgram,
                 QStringList{"--headless", "--data-dir", otherFolder.path(), "--connect"}
                     + folder.databaseArguments());
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    // Ending silently means an empty standard error as well as exit code 0.
    EXPECT_EQ(second.readAllStandardError(), QByteArray());
    // The second server's end must not have stopped the first.
    EXPECT_EQ(server.state(), QProcess::Running);

    // The first goes on serving the terminals.
    terminal->exec("INSERT INTO Terminal_Ping_Requests (TrmPingReq_Served) VALUES (0)");
    // A request inserted with TrmPingReq_Served 0 turns to 1 only if the running server handles
    // it.
    EXPECT_TRUE(waitFor([&] {
        return terminal->scalar("SELECT COUNT(*) FROM Terminal_Ping_Requests WHERE "
                                "TrmPingReq_Served = 1")
               == 1;
    })) << serverOutput().toStdString();
}

} // namespace
