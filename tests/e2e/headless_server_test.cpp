// The headless server as it is deployed: simulated units on real pseudo-terminals
// (veltrano-sim), a real encrypted database in a data folder, and a terminal that
// reads and queues rows in that database while the server runs.

#include "store/database.h"
#include "support/download_rows.h"
#include "support/headless_server.h"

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

using testsupport::simulatedConfig;
using testsupport::SimulatedUnit;

// Two units that answer as registered, at two speeds, and one whose identity reply
// carries another serial number (a unit swapped behind the server's back).
std::vector<SimulatedUnit> plant()
{
    return {{1, simulatedConfig("A1000001", "VELTRANO-1C", 115200), {20, 4}, {}},
            {2, simulatedConfig("B2000002", "VELTRANO-2D", 57600), {8, 2}, {}},
            {3,
             simulatedConfig("B3000003", "VELTRANO-1B", 38400),
             {20, 4},
             QStringLiteral("Z9999999")}};
}

// What a terminal sees in one look at the database.
struct Look {
    std::map<QString, int> online; // SyI_Online by serial number
    int pings = 0;
    int pingsServed = 0;
};

class HeadlessServer : public testsupport::HeadlessServerTest {
  protected:
    HeadlessServer() : HeadlessServerTest(plant()) {}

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

    void queuePings(int count)
    {
        store::Statement insert =
            terminal->prepare("INSERT INTO Terminal_Ping_Requests (TrmPingReq_Served) VALUES (?)");
        for (int i = 0; i < count; ++i) {
            insert.bind(1, 0).run();
            insert.reset();
        }
    }

    // Waits for the end, looking at the database meanwhile.
    int finish()
    {
        return HeadlessServerTest::finish([this] { look(); });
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

    std::map<QString, std::vector<int>> seen;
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
    const std::vector<SimulatedUnit> answering = {units[0], units[1]};
    ASSERT_TRUE(waitFor([&] {
        return std::all_of(answering.begin(), answering.end(),
                           [&](const SimulatedUnit& u) { return copiedEverything(u); });
    })) << "the units' memory was not copied\n"
        << serverOutput().toStdString();

    ::kill(static_cast<pid_t>(server.processId()), SIGINT);
    EXPECT_EQ(finish(), 0) << serverOutput().toStdString();

    for (const SimulatedUnit& u : answering)
        expectMemoryCopied(u);
    EXPECT_TRUE(testsupport::eventRows(*terminal, QStringLiteral("B3000003")).empty());
}

} // namespace
