// The headless server as it is deployed: simulated units on real pseudo-terminals
// (veltrano-sim), a real encrypted database in a data folder, and a terminal that
// reads and queues rows in that database while the server runs.

#include "store/database.h"
#include "store/systems.h"
#include "support/download_rows.h"
#include "support/private_home.h"
#include "support/qt_app.h"
#include "support/server_fixture.h"
#include "support/sim_process.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <csignal>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <vector>

namespace {

const QString kServer = QStringLiteral(VELTRANO_BIN_DIR "/veltrano-server");
const QString kSim = QStringLiteral(VELTRANO_BIN_DIR "/veltrano-sim");
constexpr int kPollMs = 100;
constexpr int kWaitMs = 20000;

struct SimulatedUnit {
    int com;
    sim::UnitConfig cfg;
    testsupport::InputRows rows;
    QString reportedSerial; // empty: the identity reply carries cfg.serial
};

sim::UnitConfig config(const char* serial, const char* model, int baud)
{
    sim::UnitConfig cfg =
        testsupport::unit(QString::fromLatin1(serial), QString::fromLatin1(model));
    cfg.baud = baud;
    return cfg;
}

// Two units that answer as registered, at two speeds, and one whose identity reply
// carries another serial number (a unit swapped behind the server's back).
std::vector<SimulatedUnit> plant()
{
    return {{1, config("A1000001", "VELTRANO-1C", 115200), {20, 4}, {}},
            {2, config("B2000002", "VELTRANO-2D", 57600), {8, 2}, {}},
            {3, config("B3000003", "VELTRANO-1B", 38400), {20, 4}, QStringLiteral("Z9999999")}};
}

QString simArgument(const SimulatedUnit& u)
{
    QString arg = QStringLiteral("com=%1,serial=%2,model=%3,softver=%4,baud=%5")
                      .arg(u.com)
                      .arg(u.cfg.serial, u.cfg.model, u.cfg.softver)
                      .arg(u.cfg.baud);
    if (!u.reportedSerial.isEmpty())
        arg += QStringLiteral(",reported=") + u.reportedSerial;
    return arg;
}

// veltrano-sim's units log inputs 1 and 2 every 15 minutes from two days before they
// start, with a value that follows the minute of the unit's standard time, and log an
// event every 4 hours from then on: three of every four of the inputs in use, going
// on and off in turn, the fourth of the unit itself.
constexpr int kLoggedInputs = 2;
constexpr int kLogMinutes = 15;
constexpr int kEventMinutes = 240;
constexpr int kHistoryDays = 2;

QDateTime shownTime(const QString& dbText)
{
    const QDateTime t = QDateTime::fromString(dbText, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return QDateTime(t.date(), t.time(), Qt::UTC);
}

// The standard time of a unit's first record: its history began then.
QDateTime historyStart(const std::vector<testsupport::RecordRowText>& rows)
{
    return rows.empty() ? QDateTime() : sim::standardFromShown(shownTime(rows.front().at));
}

void expectSimulatedRecords(const std::vector<testsupport::RecordRowText>& rows,
                            const QDateTime& start, const QString& what)
{
    ASSERT_GE(rows.size(), std::size_t(kHistoryDays * 24 * 60 / kLogMinutes)) << what.toStdString();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const QDateTime standard = start.addSecs(60LL * kLogMinutes * std::int64_t(i));
        const double value = 20.0 + double((standard.toSecsSinceEpoch() / 60) % 50) / 10.0;
        EXPECT_EQ(rows[i].number, std::int64_t(i) + 1) << what.toStdString();
        EXPECT_EQ(rows[i].at, testsupport::dbText(sim::showTime(standard).shown))
            << what.toStdString() << " #" << i + 1;
        EXPECT_NEAR(rows[i].value, value, 1e-4) << what.toStdString() << " #" << i + 1;
    }
}

void expectSimulatedEvents(const std::vector<testsupport::EventRowText>& rows,
                           const QDateTime& start, const QString& what)
{
    ASSERT_GE(rows.size(), std::size_t(kHistoryDays * 24 * 60 / kEventMinutes))
        << what.toStdString();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const int k = static_cast<int>(i);
        const QDateTime standard = start.addSecs(60LL * kEventMinutes * (k + 1));
        const bool ofTheUnit = k % 4 == 3;
        const testsupport::EventRowText expected{ofTheUnit ? 21 : k % kLoggedInputs + 1,
                                                 testsupport::dbText(sim::showTime(standard).shown),
                                                 ofTheUnit ? 0.0 : sim::SensorInput{}.value,
                                                 ofTheUnit ? k % 2
                                                           : ((k / kLoggedInputs) % 2 == 0 ? 1 : 0),
                                                 0,
                                                 k + 1};
        EXPECT_EQ(rows[i], expected) << what.toStdString();
    }
}

// What a terminal sees in one look at the database.
struct Look {
    std::map<QString, int> online; // SyI_Online by serial number
    int pings = 0;
    int pingsServed = 0;
};

class HeadlessServer : public ::testing::Test, private testsupport::WithApplication {
  protected:
    void SetUp() override
    {
        QStringList simUnits;
        for (const SimulatedUnit& u : units) {
            folder.addUnit(u.cfg, u.com, u.rows);
            simUnits << simArgument(u);
        }
        {
            // A fresh registration: nobody has been on line yet.
            store::Database db = folder.open();
            store::setAllUsedOffline(db);
        }
        QString error;
        ASSERT_TRUE(simulator.start(kSim, simUnits, &error)) << error.toStdString();

        testsupport::usePrivateHome(server, home.path());
    }

    void TearDown() override
    {
        if (server.state() != QProcess::NotRunning) {
            server.kill();
            server.waitForFinished(5000);
        }
    }

    void startServer(const QStringList& extra)
    {
        QStringList args = {"--headless", "--data-dir", folder.path(), "--connect"};
        for (const SimulatedUnit& u : units)
            args << "--port" << QStringLiteral("COM%1=%2").arg(u.com).arg(simulator.path(u.com));
        const QString backup = QDir(folder.path()).filePath(QStringLiteral("vtdb.bak"));
        QFile::remove(backup);
        server.start(kServer, args + extra);
        ASSERT_TRUE(server.waitForStarted(5000)) << server.errorString().toStdString();
        // The terminal connects once the start-up has taken its backup, as it would to a
        // running server.
        ASSERT_TRUE(waitFor([&] { return QFile::exists(backup); }))
            << "no backup taken by the start-up\n"
            << serverOutput().toStdString();
        terminal = store::Database::open(folder.databasePath());
    }

    // Polls every kPollMs until `done` holds, the server has ended or kWaitMs passed.
    template <typename Done> bool waitFor(Done done)
    {
        const QDeadlineTimer deadline(kWaitMs);
        while (!done()) {
            if (deadline.hasExpired() || server.state() == QProcess::NotRunning)
                return false;
            server.waitForFinished(kPollMs); // a pause that ends early if the server does
        }
        return true;
    }

    // One look through the terminal's connection; keeps every SyI_Online value seen.
    Look look()
    {
        Look l;
        store::Statement systems =
            terminal->prepare("SELECT SyI_Serialnumber, SyI_Online FROM Systems_Info");
        while (systems.step()) {
            const int online = static_cast<int>(systems.integer(1));
            l.online[systems.text(0)] = online;
            seen[systems.text(0)].push_back(online);
        }
        l.pings = static_cast<int>(terminal->scalar("SELECT count(*) FROM Terminal_Ping_Requests"));
        l.pingsServed = static_cast<int>(terminal->scalar(
            "SELECT count(*) FROM Terminal_Ping_Requests WHERE TrmPingReq_Served = 1"));
        return l;
    }

    bool goodUnitsOnline()
    {
        const Look l = look();
        return l.online.at(QStringLiteral("A1000001")) == 1
               && l.online.at(QStringLiteral("B2000002")) == 1;
    }

    // Every cursor of the unit stands where the unit writes: its event log and the
    // records of its inputs in use are copied.
    bool copiedEverything(const QString& serial)
    {
        store::Statement events = terminal->prepare(
            "SELECT COUNT(*) FROM Systems_Info INNER JOIN Systems_Current_Condition "
            "ON SyCC_SyI_Serialnumber = SyI_Serialnumber WHERE SyI_Serialnumber = ? "
            "AND SyI_EventsTable_Lastpagesn = SyCC_EventsFile_Lastpagesn "
            "AND SyI_EventsTable_Pagebyteswritten = SyCC_EventsFile_Pagebyteswritten");
        events.bind(1, serial);
        store::Statement records = terminal->prepare(
            "SELECT COUNT(*) FROM Sensors_Info INNER JOIN Sensors_Current_Condition "
            "ON SeCC_SyI_Serialnumber = SeI_SyI_Serialnumber "
            "AND SeCC_Sensornumber = SeI_Sensornumber WHERE SeI_SyI_Serialnumber = ? "
            "AND SeI_Used = 1 AND SeI_RecordsTable_Lastpagesn = SeCC_Lastpagesn "
            "AND SeI_RecordsTable_Pagebyteswritten = SeCC_Pagebyteswritten");
        records.bind(1, serial);
        return events.step() && events.integer(0) == 1 && records.step()
               && records.integer(0) == kLoggedInputs;
    }

    void queuePings(int count)
    {
        store::Statement insert =
            terminal->prepare("INSERT INTO Terminal_Ping_Requests (TrmPingReq_Served) VALUES (?)");
        for (int i = 0; i < count; ++i) {
            insert.bind(1, 0).run();
            insert.reset();
        }
    }

    // Waits for the end, looking at the database meanwhile; the exit status, or -1
    // for a crash or a server that did not end.
    int finish()
    {
        const QDeadlineTimer deadline(30000);
        while (server.state() != QProcess::NotRunning && !deadline.hasExpired()) {
            look();
            server.waitForFinished(kPollMs);
        }
        if (server.state() != QProcess::NotRunning || server.exitStatus() != QProcess::NormalExit)
            return -1;
        return server.exitCode();
    }

    QString serverOutput()
    {
        output += QString::fromUtf8(server.readAllStandardError());
        return output;
    }

    void expectEveryUnitOffline()
    {
        for (const auto& [serial, online] : look().online)
            EXPECT_EQ(online, 0) << serial.toStdString();
    }

    void expectOtherSerialNeverOnline()
    {
        const std::vector<int>& states = seen[QStringLiteral("B3000003")];
        EXPECT_FALSE(states.empty());
        EXPECT_EQ(std::count(states.begin(), states.end(), 0), std::ssize(states))
            << "the unit that reports another serial number left SyI_Online 0 in only some of "
            << states.size() << " looks";
    }

    const std::vector<SimulatedUnit> units = plant();
    QTemporaryDir home;
    testsupport::DataFolder folder;
    testsupport::SimProcess simulator;
    QProcess server;
    std::optional<store::Database> terminal;
    std::map<QString, std::vector<int>> seen;
    QString output;
};

TEST_F(HeadlessServer, PollsTheUnitsServesPingsAndLeavesEveryUnitOffline)
{
    ASSERT_NO_FATAL_FAILURE(startServer({"--cycles", "3"}));

    ASSERT_TRUE(waitFor([&] { return goodUnitsOnline(); }))
        << "the answering units were not marked on line\n"
        << serverOutput().toStdString();

    queuePings(3);
    ASSERT_TRUE(waitFor([&] {
        const Look l = look();
        return l.pings == 3 && l.pingsServed == 3;
    })) << "the pings were not served\n"
        << serverOutput().toStdString();

    EXPECT_EQ(finish(), 0) << serverOutput().toStdString();
    expectEveryUnitOffline();
    expectOtherSerialNeverOnline();
}

TEST_F(HeadlessServer, SigintWhileOnLineEndsWithEveryUnitOffline)
{
    ASSERT_NO_FATAL_FAILURE(startServer({}));
    ASSERT_TRUE(waitFor([&] { return goodUnitsOnline(); }))
        << "the answering units were not marked on line\n"
        << serverOutput().toStdString();

    ::kill(static_cast<pid_t>(server.processId()), SIGINT);

    EXPECT_EQ(finish(), 0) << serverOutput().toStdString();
    expectEveryUnitOffline();
    expectOtherSerialNeverOnline();
    EXPECT_FALSE(QFile::exists(folder.path() + QStringLiteral("/veltrano-server.lock")));
}

TEST_F(HeadlessServer, CopiesEveryEventAndRecordOfTheSimulatedMemoryOnce)
{
    ASSERT_NO_FATAL_FAILURE(startServer({}));
    const QStringList answering = {QStringLiteral("A1000001"), QStringLiteral("B2000002")};
    ASSERT_TRUE(waitFor([&] {
        return std::all_of(answering.begin(), answering.end(),
                           [&](const QString& serial) { return copiedEverything(serial); });
    })) << "the units' memory was not copied\n"
        << serverOutput().toStdString();

    ::kill(static_cast<pid_t>(server.processId()), SIGINT);
    EXPECT_EQ(finish(), 0) << serverOutput().toStdString();

    for (const QString& serial : answering) {
        const auto first = testsupport::recordRows(*terminal, serial, 1);
        const QDateTime start = historyStart(first);
        for (int input = 1; input <= kLoggedInputs; ++input)
            expectSimulatedRecords(testsupport::recordRows(*terminal, serial, input), start,
                                   QStringLiteral("%1 input %2").arg(serial).arg(input));
        expectSimulatedEvents(testsupport::eventRows(*terminal, serial), start, serial);
    }
    EXPECT_TRUE(testsupport::eventRows(*terminal, QStringLiteral("B3000003")).empty());
}

} // namespace
