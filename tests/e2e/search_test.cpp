// The headless search as it is deployed: simulated units of three models, speeds
// and firmware versions on real pseudo-terminals (veltrano-sim), a real encrypted
// database, then the service put on line with what the search registered.

#include "store/database.h"
#include "store/systems.h"
#include "support/private_home.h"
#include "support/qt_app.h"
#include "support/server_fixture.h"
#include "support/sim_process.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>

namespace {

// Both programs come from the build's binary folder, so the test runs what was just built.
const QString kServer = QStringLiteral(VELTRANO_BIN_DIR "/veltrano-server");
const QString kSim = QStringLiteral(VELTRANO_BIN_DIR "/veltrano-sim");
// Three attempts at speeds nobody answers cost the identification time limit of 9 s
// each, on real lines.
constexpr int kSearchMs = 120000;

class HeadlessSearch : public ::testing::Test, private testsupport::WithApplication {
  protected:
    void SetUp() override
    {
        QString error;
        // Three units of different models, firmware versions and speeds on COM1..COM3; the
        // second's inputs=3 is what the registration check later finds as three used inputs of its
        // eight.
        ASSERT_TRUE(simulator.start(
            kSim,
            {"com=1,serial=A1000001,model=VELTRANO-1C,softver=1.22,baud=115200",
             "com=2,serial=B2000002,model=VELTRANO-2D,softver=1.30,baud=57600,inputs=3",
             "com=3,serial=A3000003,model=VELTRANO-1A,softver=1.05,baud=38400"},
            &error))
            << error.toStdString();
        // The server's home is the test's temporary folder, apart from the home of the user
        // running the tests.
        testsupport::usePrivateHome(server, home.path());
    }

    void TearDown() override
    {
        // A server that a failed assertion left running is killed, so it does not outlive the
        // test.
        if (server.state() != QProcess::NotRunning) {
            server.kill();
            server.waitForFinished(5000);
        }
    }

    // COM1..COM3 lead to the simulated units; every other port to a device that
    // does not exist, so that the walk does not depend on this machine's ports.
    QStringList arguments(const QStringList& mode)
    {
        QStringList args =
            QStringList{"--headless", "--data-dir", folder.path()} + folder.databaseArguments();
        // Twenty ports are mapped; ports 4..20 all point at the same path in the home folder,
        // where no file is created.
        for (int com = 1; com <= 20; ++com) {
            const QString path = com <= 3 ? simulator.path(com)
                                          : QDir(home.path()).filePath(QStringLiteral("no-tty"));
            args << "--port" << QStringLiteral("COM%1=%2").arg(com).arg(path);
        }
        // The mode arguments come last, after the data folder, database and port options.
        return args + mode;
    }

    void start(const QStringList& mode)
    {
        // Output of an earlier run is dropped, so finish and printed look at this run only.
        err.clear();
        server.start(kServer, arguments(mode));
        ASSERT_TRUE(server.waitForStarted(5000)) << server.errorString().toStdString();
    }

    // The exit status once the server has ended (-1 for a crash or no end in time).
    int finish()
    {
        // Standard error is read once the wait ends; kSearchMs bounds how long the search may
        // take.
        const bool ended = server.waitForFinished(kSearchMs);
        err += QString::fromUtf8(server.readAllStandardError());
        // A crash or a run past the limit gives -1, so a test expecting 0 fails on either.
        if (!ended || server.exitStatus() != QProcess::NormalExit)
            return -1;
        return server.exitCode();
    }

    bool printed(const QString& text)
    {
        const QDeadlineTimer deadline(kSearchMs);
        // The loop stops when the text appears, the deadline passes or the server ends; the last
        // check decides, so text printed just before the end still counts.
        while (!err.contains(text) && !deadline.hasExpired()
               && server.state() == QProcess::Running) {
            // Waits up to 100 ms for output, then takes whatever arrived.
            server.waitForReadyRead(100);
            err += QString::fromUtf8(server.readAllStandardError());
        }
        return err.contains(text);
    }

    QTemporaryDir home;
    testsupport::DataFolder folder;
    testsupport::SimProcess simulator;
    QProcess server;
    QString err;
};

TEST_F(HeadlessSearch, RegistersThreeModelsAtTheirSpeedsAndTheServicePutsThemOnLine)
{
    ASSERT_NO_FATAL_FAILURE(start({"--search"}));
    ASSERT_EQ(finish(), 0) << err.toStdString();
    // COM3's unit answers only at 38400, so this line shows that an attempt at a speed it does not
    // answer was made and reported.
    EXPECT_TRUE(err.contains(QStringLiteral("status: Παρακαλώ περιμένετε (COM3, 76800 bps)")))
        << err.toStdString();
    EXPECT_TRUE(
        err.contains(QStringLiteral("VELTRANO Server plus: Η ΔΙΑΔΙΚΑΣΙΑ ΕΝΤΟΠΙΣΜΟΥ ΟΛΟΚΛΗΡΩΘΗΚΕ")))
        << err.toStdString();

    {
        // Opened after the search server has ended, to read what it registered.
        store::Database db = folder.open();
        const std::vector<store::RegisteredUnit> units = store::unitsInUse(db);
        // The loop below matches units by index, so it expects unitsInUse to list them in the
        // order COM1, COM2, COM3.
        ASSERT_EQ(units.size(), 3u);
        struct Expected {
            const char* serial;
            const char* model;
            int port;
            int baud;
            int sensors;
            int mains;
        };
        // Eight sensor rows and two mains rows for the VELTRANO-2D, twenty and four for the other
        // two models, whatever their speeds.
        const Expected expected[] = {{"A1000001", "VELTRANO-1C", 1, 115200, 20, 4},
                                     {"B2000002", "VELTRANO-2D", 2, 57600, 8, 2},
                                     {"A3000003", "VELTRANO-1A", 3, 38400, 20, 4}};
        for (std::size_t i = 0; i < units.size(); ++i) {
            const Expected& e = expected[i];
            const QString serial = QString::fromLatin1(e.serial);
            EXPECT_EQ(units[i].serialNumber, serial);
            EXPECT_EQ(units[i].model, QString::fromLatin1(e.model)) << e.serial;
            EXPECT_EQ(units[i].commPort, e.port) << e.serial;
            EXPECT_EQ(units[i].baudRate, e.baud) << e.serial;
            EXPECT_EQ(store::sensorRowCount(db, serial), e.sensors) << e.serial;
            EXPECT_EQ(store::mainsRowCount(db, serial), e.mains) << e.serial;
        }
        // Only three of B2000002's eight inputs are used, as inputs=3 in its simulator line sets.
        EXPECT_EQ(db.scalar("SELECT SUM(SeI_Used) FROM Sensors_Info "
                            "WHERE SeI_SyI_Serialnumber = 'B2000002'"),
                  3);
        // Every one of A3000003's twenty sensor rows has SeI_Sensortype 0.
        EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM Sensors_Info "
                            "WHERE SeI_SyI_Serialnumber = 'A3000003' AND SeI_Sensortype = 0"),
                  20);
    }

    // A second run, connected for two cycles, must reach every unit the search registered.
    ASSERT_NO_FATAL_FAILURE(start({"--connect", "--cycles", "2"}));
    EXPECT_EQ(finish(), 0) << err.toStdString();
    // ΝΑΙ after a unit and its port is how the server reports that unit on line.
    for (const char* online :
         {"A1000001 (COM1): ΝΑΙ", "B2000002 (COM2): ΝΑΙ", "A3000003 (COM3): ΝΑΙ"})
        EXPECT_TRUE(err.contains(QString::fromUtf8(online))) << online << "\n" << err.toStdString();
}

TEST_F(HeadlessSearch, SigintStopsTheSearchAndWritesNothing)
{
    // The search tries COM2 at 115200 before its unit's 57600, so waiting for that line puts the
    // signal inside an attempt that gets no answer.
    ASSERT_NO_FATAL_FAILURE(start({"--search"}));
    // COM2 does not answer at 115200: the signal comes while that attempt waits.
    ASSERT_TRUE(printed(QStringLiteral("(COM2, 115200 bps)"))) << err.toStdString();

    ::kill(static_cast<pid_t>(server.processId()), SIGINT);

    // A stop by SIGINT is still a normal exit with status 0.
    EXPECT_EQ(finish(), 0) << err.toStdString();
    // No further attempt on COM2 was printed after the signal.
    EXPECT_FALSE(err.contains(QStringLiteral("(COM2, 76800 bps)"))) << err.toStdString();
    EXPECT_FALSE(err.contains(QStringLiteral("ΟΛΟΚΛΗΡΩΘΗΚΕ"))) << err.toStdString();
    store::Database db = folder.open();
    // Both tables are empty: a stopped search registers no unit and no sensor.
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM Systems_Info"), 0);
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM Sensors_Info"), 0);
}

} // namespace
